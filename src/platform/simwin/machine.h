// A simulated Windows gaming PC on Linux.
//
// It lives in a folder of its own (its drive C:, registry, state) and answers the engine's
// Windows programs by name; every script or program it does not know fails loudly. Host
// programs with the same names are never run. CPU load and memory are the real host's.
//
// Its state persists in the folder, so a test (or a person) may change it while Vantrel runs:
// the engine's elevation, the consent prompt's answer and the number of prompts shown.
//
// The machine is organised by what Windows has, each area with its own state:
//   registry.h        the registry hives
//   processes.h       the process table, taskkill, priorities, the stand-ins started for real
//   powershell/       the `powershell` program and its wrappers (program.h), the script table
//                     (scripts.h), the CIM classes with the hardware profile (cim.h)
//   powercfg.h        power schemes
//   schtasks.h        scheduled tasks
//   system_restore.h  System Restore: protection per drive, restore points, the 24-hour throttle
//   users.h           the account, its SID, whoami
//   files.h           drive C:, known folders, access lists
//   drives.cpp        Windows paths into the drive folders, detached starts, file faults
//   gamefiles.h       the game's settings files in the players folder
//   programs.h        the program table, nvidia-smi, curl, installers and their signatures
//   network.h         the network: hosts table, trusted roots, the HTTP(S) client
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/host.h"
#include "platform/simwin/registry.h"

namespace vantrel::simwin {

namespace fs = std::filesystem;

enum class Consent { Accept, Refuse };

class SimMachine;

// A program of the simulated machine: its arguments in, its exit code and output out, or the
// failure of its start (a program the machine does not have at the moment).
using SimProgram =
    std::function<platform::RunOutcome(SimMachine&, const std::vector<std::string>&)>;
// A program the machine starts detached: the command-line tail in, none once started or the
// failure of its start.
using SimDetached =
    std::function<std::optional<platform::StartFailure>(SimMachine&, const std::string& tail)>;

// Faults of the machine's file operations, each for one path (state "file_faults"): a replace
// or a copy that fails with a message, or a replace that writes only the first half of the
// bytes and reports success.
enum class FileFault { ReplaceFails, ShortWrite, CopyFromFails, CopyToFails };

class SimMachine : public platform::HostPlatform {
  public:
    explicit SimMachine(fs::path dir);

    // VANTREL_SIM_DIR, else the user's local share folder ("vantrel/sim").
    static fs::path default_dir();

    const fs::path& dir() const { return dir_; }
    // The folder that stands for drive C:.
    fs::path drive() const { return dir_ / "C"; }
    std::string user_name() const { return user_; }

    // The engine's own process: whether it runs as administrator.
    bool elevated();
    void set_elevated(bool elevated);
    // What the user answers to the next consent prompts, and how many prompts were shown.
    Consent consent();
    void set_consent(Consent answer);
    int prompt_count();
    // The next `n` prompts are accepted whatever the answer set ("accept_next" of the state
    // file); the answer holds for those after them.
    void accept_next_prompts(int n);
    // Shows one consent prompt: counts it and answers the user's choice.
    Consent prompt();

    // The Windows environment: values rooted in the machine's folder unless the real
    // environment sets them; tests may set or unset any of them.
    void set_env(const std::string& name, std::optional<std::string> value);

    SimRegistry& registry() { return registry_; }

    // The program runs the engine asked for, in order (the newest ones), and how many runs of a
    // program there were in all (for tests).
    struct RunRecord {
        std::string program;
        std::vector<std::string> args;
    };
    std::vector<RunRecord> runs();
    int count_runs(const std::string& program_name);

    // Adds or replaces a program of the simulated machine (name in lower case, without
    // ".exe").
    void add_program(const std::string& name, SimProgram program);

    // Adds or replaces a program that `start_detached` can start (name as for `add_program`).
    // A path on the machine's drives names a program by its file name, when the file exists.
    void add_detached_program(const std::string& name, SimDetached program);

    // The folder that stands for a drive ("C", "D"): the machine folder's sub-folder of that
    // letter in upper case.
    fs::path drive_folder(char letter) const;

    // Whether a program file runs for real: a file on the machine's drives (a stand-in such as
    // PresentMon copied into the data folder) or in the running application's own folder.
    bool runs_for_real(const std::string& program);

    // Turns a file fault on or off for one path (files.cpp).
    void set_file_fault(FileFault fault, const fs::path& path, bool on);

    // Makes a program of the machine answer only after `delay` (none: never, a hang); a run
    // with a time limit shorter than that is ended at its limit. No value: answers at once.
    void set_program_delay(const std::string& name, std::optional<std::chrono::milliseconds> delay);
    void clear_program_delay(const std::string& name);

    // Platform. The registry operations are in registry.cpp, the process table in
    // processes.cpp, the folders and volumes in files.cpp.
    platform::RunOutcome run(const std::string& program, const std::vector<std::string>& args,
                             const platform::RunOptions& options = {}) override;
    std::variant<std::unique_ptr<platform::Child>, platform::StartFailure> spawn(
        const std::string& program, const std::vector<std::string>& args) override;
    std::string decode_console_output(std::string_view bytes) override;

    // The self-updater's needs (updates.cpp): the machine's network, its update settings and
    // its installers.
    Result<platform::HttpAnswer> http_get(const platform::HttpGet& request) override;
    Status start_installer(const fs::path& file, const std::vector<std::string>& args) override;
    Status start_again(const std::vector<std::string>& args) override;
    std::optional<platform::UpdateSource> update_source() override;

    std::optional<platform::RegValue> reg_get(platform::RegRoot root, const std::string& key,
                                              const std::string& name) override;
    platform::RegStatus reg_set(platform::RegRoot root, const std::string& key,
                                const std::string& name, const platform::RegValue& value) override;
    platform::RegStatus reg_delete_value(platform::RegRoot root, const std::string& key,
                                         const std::string& name) override;
    std::optional<std::vector<std::string>> reg_value_names(platform::RegRoot root,
                                                            const std::string& key) override;
    std::optional<std::vector<std::string>> reg_subkey_names(platform::RegRoot root,
                                                             const std::string& key) override;
    std::optional<std::vector<platform::RegEnumValue>> reg_enum_values(
        platform::RegRoot root, const std::string& key) override;

    // The process table is the machine's own (simulated Windows processes, the engine itself
    // and the stand-in programs the machine started); host processes are never listed,
    // ended or re-prioritised.
    std::vector<platform::ProcessInfo> processes() override;
    std::optional<platform::ProcessInfo> process(std::uint32_t pid) override;
    bool terminate_process(std::uint32_t pid) override;
    bool set_priority_class(std::uint32_t pid, platform::PriorityClass priority) override;

    std::vector<platform::VolumeInfo> volumes() override;
    std::optional<std::string> copy_file(const fs::path& from, const fs::path& to,
                                         bool fail_if_exists) override;
    std::optional<fs::path> windows_path(std::string_view text) override;
    std::optional<fs::path> drive_root(char letter) override;
    std::optional<platform::StartFailure> start_detached(const std::string& program,
                                                         const std::string& tail) override;
    std::optional<std::string> replace_file(const fs::path& path, std::string_view bytes) override;
    std::optional<std::string> env(const std::string& name) override;
    fs::path temp_dir() override;
    std::optional<fs::path> known_folder(platform::KnownFolder folder) override;

    // A file that a process of the machine holds open without sharing (open-files/ in its
    // folder: one record {"path", "share"} per holding process, written by the stand-in programs)
    // cannot be opened by anyone else: a sharing violation.
    std::optional<std::string> read_shared(const fs::path& file, std::uint64_t offset,
                                           std::size_t max, std::uint64_t& size,
                                           std::string& error) override;
    bool held_unshared(const fs::path& file);

    // Pins are the machine's too: while the engine pins a file, the machine's own writes and
    // deletions of it fail with a sharing violation.
    std::unique_ptr<platform::PinnedFile> pin_file(const fs::path& file,
                                                   std::string& error) override;
    bool is_pinned(const fs::path& file);
    // The machine's own change of a file (a test's tamper hook): its whole new bytes, or its
    // deletion. Empty answer on success, else the Windows message.
    std::optional<std::string> tamper_write(const fs::path& file, const std::string& bytes);
    std::optional<std::string> tamper_delete(const fs::path& file);

  private:
    friend class SimPinnedFile;
    void unpin(const fs::path& key);
    std::optional<SimProgram> find_program(const std::string& program);
    std::optional<platform::ProgramExit> delayed(const std::string& program,
                                                 const platform::RunOptions& options);
    bool is_own_file(const std::string& program);

    fs::path dir_;
    std::string user_;
    SimRegistry registry_;
    std::mutex mutex_;
    std::map<std::string, std::optional<std::string>> env_overrides_;
    std::map<std::string, std::string> env_defaults_;
    std::map<std::string, SimProgram> programs_;
    std::map<std::string, SimDetached> detached_;
    std::atomic<bool> installer_started_{false};  // an update installer waits for this process
    bool file_fault(FileFault fault, const fs::path& path);
    void remember_run(const std::string& program, const std::vector<std::string>& args);
    std::vector<RunRecord> runs_;
    std::map<std::string, int> older_runs_;
    std::map<fs::path, int> pinned_;
};

// The message and number Windows gives for a program that does not exist.
platform::StartFailure not_found_failure();

// The name the machine knows a program by: its file name in lower case, without ".exe"
// ("C:\\Windows\\PowerShell.exe" and "powershell" are both "powershell").
std::string program_key(const std::string& program);

// The environment a stand-in started by the machine receives: where the machine's folder is.
std::vector<std::string> standin_environment(SimMachine& m);

}  // namespace vantrel::simwin

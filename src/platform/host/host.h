// The real Linux machine: its programs, processes, CPU, memory, files and clock. What only
// Windows has (the registry) answers "not found" here; the simulated Windows machine builds on
// this class.
#pragma once

#include "platform/platform.h"

namespace vantrel::platform {

class HostPlatform : public Platform {
  public:
    RunOutcome run(const std::string& program, const std::vector<std::string>& args,
                   const RunOptions& options = {}) override;
    std::variant<std::unique_ptr<Child>, StartFailure> spawn(
        const std::string& program, const std::vector<std::string>& args) override;
    std::string decode_console_output(std::string_view bytes) override;

    std::optional<RegValue> reg_get(RegRoot, const std::string&, const std::string&) override;
    RegStatus reg_set(RegRoot, const std::string&, const std::string&, const RegValue&) override;
    RegStatus reg_delete_value(RegRoot, const std::string&, const std::string&) override;
    std::optional<std::vector<std::string>> reg_value_names(RegRoot, const std::string&) override;
    std::optional<std::vector<std::string>> reg_subkey_names(RegRoot, const std::string&) override;
    std::optional<std::vector<RegEnumValue>> reg_enum_values(RegRoot, const std::string&) override;

    std::vector<ProcessInfo> processes() override;
    std::optional<ProcessInfo> process(std::uint32_t pid) override;
    bool terminate_process(std::uint32_t pid) override;
    bool set_priority_class(std::uint32_t pid, PriorityClass priority) override;
    std::uint32_t current_pid() override;

    std::vector<CpuTimes> cpu_times() override;
    std::optional<std::uint32_t> cpu_frequency_mhz() override;
    MemoryInfo memory() override;
    std::vector<VolumeInfo> volumes() override;

    std::optional<std::string> env(const std::string& name) override;
    fs::path temp_dir() override;
    std::optional<fs::path> known_folder(KnownFolder folder) override;
    std::optional<fs::path> executable_dir() override;
    std::optional<std::string> copy_file(const fs::path& from, const fs::path& to,
                                         bool fail_if_exists) override;
    std::optional<fs::path> windows_path(std::string_view text) override;
    std::optional<fs::path> drive_root(char letter) override;
    std::optional<StartFailure> start_detached(const std::string& program,
                                               const std::string& tail) override;
    std::optional<std::string> replace_file(const fs::path& path, std::string_view bytes) override;

    bool entry_exists(const fs::path& path) override;
    bool is_link(const fs::path& path) override;
    std::optional<std::string> read_shared(const fs::path& file, std::uint64_t offset,
                                           std::size_t max, std::uint64_t& size,
                                           std::string& error) override;
    std::optional<std::chrono::system_clock::time_point> last_write_time(
        const fs::path& path) override;
    std::optional<std::string> set_last_write_time(
        const fs::path& path, std::chrono::system_clock::time_point at) override;
    std::optional<fs::path> final_path(const fs::path& path, std::string& error) override;
    std::unique_ptr<PinnedFile> pin_file(const fs::path& file, std::string& error) override;

    std::chrono::system_clock::time_point now() override;
    std::chrono::seconds utc_offset(std::chrono::system_clock::time_point at) override;

    InstanceClaim claim_single_instance(
        const fs::path& data_dir, std::string message,
        std::function<bool(std::string message)> on_second_start,
        std::chrono::milliseconds patience = kSecondStartPatience) override;

    // The self-updater's needs (host_update.cpp).
    Result<HttpAnswer> http_get(const HttpGet& request) override;
    Status start_installer(const fs::path& file, const std::vector<std::string>& args) override;
    Status start_again(const std::vector<std::string>& args) override;
};

// `HostPlatform::start_again`; with `after`, the start waits until that process has ended.
Status start_executable_again(const std::vector<std::string>& args,
                              std::optional<std::uint32_t> after);

// Starts a program with its standard output streamed, its environment this process's with
// `extra_env` ("NAME=value") added.
std::variant<std::unique_ptr<Child>, StartFailure> spawn_with_env(
    const std::string& program, const std::vector<std::string>& args,
    const std::vector<std::string>& extra_env);
// Starts a program in a session of its own, its output streams discarded, with `extra_env`
// added; answers its process id.
std::variant<std::uint32_t, StartFailure> start_detached_process(
    const std::string& program, const std::vector<std::string>& args,
    const std::vector<std::string>& extra_env);

}  // namespace vantrel::platform

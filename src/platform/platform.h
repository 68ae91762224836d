// The one seam between the engine and the operating system.
//
// Everything the engine needs from the machine goes through `Platform`: program runs, the
// registry, the process table, CPU and memory figures, known folders, the clock. The engine
// receives a `Platform&` and never reaches the operating system by any other road (plain file
// reading and writing through <filesystem>/<fstream> is portable and allowed above the seam).
//
// Implementations: `host` (real Linux), `simwin` (a simulated Windows gaming PC built on host),
// `windows` (real Win32).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/result.h"

namespace vantrel::platform {

namespace fs = std::filesystem;

// Paths and UTF-8 text. A path made from a plain std::string reads it in the ANSI code page on
// Windows, and `string()` writes it there ("José" would not survive); these two read and write
// UTF-8 on every system.
inline fs::path utf8_path(std::string_view utf8) {
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}
inline std::string path_utf8(const fs::path& p) {
    const std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
}

// ---------------------------------------------------------------------------------------------
// The process's heap

// Sets the heap up for a process of many threads that now and then serves one large request:
// called once at start, before any thread is started. With glibc it bounds the per-thread
// arenas and maps blocks of a megabyte and more on their own, so that they go back to the
// system when freed.
void tune_heap();
// Gives the free memory the heap still holds back to the system (after a large request).
void release_free_memory();

// ---------------------------------------------------------------------------------------------
// Program runs

// A program that could not be started: the system's message and its error number.
struct StartFailure {
    std::string message;  // e.g. "No such file or directory" / "El sistema no puede encontrar..."
    int code = 0;         // the OS error number (errno, GetLastError)
};

// A program that ran to its end (or was ended after its time limit).
struct ProgramExit {
    // The exit code as the system reports it; none when the process ended without one
    // (a POSIX signal). Windows exit codes are 32-bit unsigned; they are kept bit for bit.
    std::optional<std::uint32_t> exit_code;
    std::string out;  // standard output, raw bytes
    std::string err;  // standard error, raw bytes
    bool timed_out = false;
};

struct RunOptions {
    // Ends the child after this long and answers with `timed_out` set. None: wait for ever.
    std::optional<std::chrono::milliseconds> timeout;
};

using RunOutcome = std::variant<ProgramExit, StartFailure>;

// A running child with its standard output streamed to the caller.
class Child {
  public:
    virtual ~Child() = default;
    // Reads up to `max` bytes of the child's standard output; an empty answer means the
    // stream ended (the child closed it or exited).
    virtual std::string read_some(std::size_t max) = 0;
    // Ends the child (idempotent). False when it could not be ended.
    virtual bool kill() = 0;
    // Waits for the child's end and answers its exit code (none when killed by a signal).
    virtual std::optional<std::uint32_t> wait() = 0;
    virtual std::uint32_t pid() const = 0;
};

// ---------------------------------------------------------------------------------------------
// Registry

enum class RegRoot { CurrentUser, LocalMachine };

// Windows registry value types, with their Windows numbers.
enum class RegType : std::uint32_t {
    None = 0,
    Sz = 1,
    ExpandSz = 2,
    Binary = 3,
    Dword = 4,
    MultiSz = 7,
    Qword = 11,
};

// One value as the registry stores it: its type and its raw bytes (strings as UTF-16LE).
struct RegValue {
    RegType type = RegType::None;
    std::string data;
};

// A text value as the registry stores it: UTF-16LE with its final NUL (REG_SZ, or `type`, as
// REG_EXPAND_SZ).
RegValue reg_sz(std::string_view text, RegType type = RegType::Sz);
// A REG_DWORD: four bytes, least significant first.
RegValue reg_dword(std::uint32_t value);

// One value as the registry enumerates it: its name as UTF-16 code units (as stored, so not
// always valid UTF-16), its type number (any number, not only the types named above) and its
// raw bytes.
struct RegEnumValue {
    std::u16string name;
    std::uint32_t type = 0;
    std::string data;
};

// Answer of a registry operation that can fail: empty on success, else the Windows error
// number (2 ERROR_FILE_NOT_FOUND, 5 ERROR_ACCESS_DENIED, ...), the system's message for it and
// whether the failure came from opening or creating the key rather than from the value.
struct RegStatus {
    std::uint32_t error = 0;
    std::string message;  // "Access is denied."; empty on success
    bool at_key = false;
    bool ok() const { return error == 0; }
};

// ---------------------------------------------------------------------------------------------
// Processes, CPU, memory, volumes

struct ProcessInfo {
    std::uint32_t pid = 0;
    std::string name;               // executable name as the system reports it ("chrome.exe")
    std::uint64_t cpu_time_ns = 0;  // user + kernel time consumed so far
    std::uint64_t resident_bytes = 0;
};

// Cumulative CPU times of one processor (or of all of them together), in any fixed unit.
struct CpuTimes {
    std::uint64_t idle = 0;
    std::uint64_t total = 0;
};

struct MemoryInfo {
    std::uint64_t total_bytes = 0;
    std::uint64_t available_bytes = 0;
};

struct VolumeInfo {
    std::string mount_point;  // "C:\" on Windows
    std::uint64_t total_bytes = 0;
    std::uint64_t free_bytes = 0;
};

enum class PriorityClass { Idle, BelowNormal, Normal, AboveNormal, High, Realtime };

// ---------------------------------------------------------------------------------------------
// Folders and single instance

enum class KnownFolder {
    LocalAppData,  // %LOCALAPPDATA%
    ProgramData,   // %ProgramData%
    ProgramFiles,  // %ProgramFiles%
    Profile,       // %USERPROFILE%
    System,        // C:\Windows\System32
};

// Held by the first instance for as long as it runs: the exclusive lock on the data folder
// and the channel later starts hand their arguments through. Destroying it (at a clean exit)
// stops the channel, removes the guard's files and lets go of the lock; a process that ends
// any other way lets go of the lock with it.
class InstanceGuard {
  public:
    virtual ~InstanceGuard() = default;
};

struct SecondStart {
    std::vector<std::string> args;
    std::string cwd;
};

struct InstanceClaim {
    // Set when this process is the first instance (it holds the data folder's lock). `error`
    // may then say that later starts cannot hand over their arguments.
    std::unique_ptr<InstanceGuard> guard;
    // Set when another instance holds the lock and took our arguments.
    bool forwarded = false;
    // Neither: another instance holds the lock and did not take our arguments in time, or the
    // lock could not be tried. The process must not go on as an instance.
    std::string error;
};

// ---------------------------------------------------------------------------------------------
// Pinned files

// A file held open for reading, with writers and deleters shut out for as long as this lives
// (Windows: a handle that shares reading only, so nobody may write, rename or delete it; on
// Linux, which has no such sharing, an open descriptor with a read lock that writers honouring
// locks respect). What is read through it is the pinned file, whatever happens to the name
// meanwhile, and on Windows a program started from that path before the pin ends runs those
// bytes.
class PinnedFile {
  public:
    virtual ~PinnedFile() = default;
    // Reads up to `max` bytes into `buffer`: the count (0 at the end), or none after a read
    // error with the system's message in `error`.
    virtual std::optional<std::size_t> read(char* buffer, std::size_t max, std::string& error) = 0;
};

// How long a later start keeps trying to hand its arguments to the first instance.
inline constexpr std::chrono::milliseconds kSecondStartPatience{10'000};

// ---------------------------------------------------------------------------------------------
// Network

// One GET over HTTP or HTTPS (certificates checked against the system's trusted roots). Which
// schemes and hosts are acceptable is the caller's to decide, for the first address and for
// every redirect; the seam reads any http or https address.
struct HttpGet {
    std::string url;
    // Followed: the answer is the last address's. Not followed: a 3xx answer is the answer,
    // with its status and `location`, and no body is read.
    bool follow_redirects = false;
    // Where a 2xx body goes: this file (created or replaced) or, when empty, `HttpAnswer::body`.
    fs::path to_file;
    // The most body bytes accepted; a longer body (or one announced longer) fails the request.
    std::uint64_t max_bytes = 0;
    // The whole transfer.
    std::chrono::milliseconds timeout{60'000};
    // For every chunk of the body received: its length and the announced length (none when
    // the server gave none). Answering false ends the transfer as a failure.
    std::function<bool(std::size_t chunk, std::optional<std::uint64_t> content_length)> on_chunk;
};

struct HttpAnswer {
    int status = 0;
    std::string location;  // a redirect not followed: its target, as the server wrote it
    std::optional<std::uint64_t> content_length;
    std::uint64_t received = 0;  // body bytes taken
    std::string body;            // when `to_file` is empty
};

// ---------------------------------------------------------------------------------------------
// The self-updater

// Where updates come from, when the machine replaces the build's settings.
struct UpdateSource {
    std::string endpoint;
    std::string pubkey;
};

// ---------------------------------------------------------------------------------------------

class Platform {
  public:
    virtual ~Platform() = default;

    // Runs `program` (a bare name, found through the program search with ".exe", or a path)
    // with `args`, each passed as one argument, without a console window and with empty
    // standard input; both output streams are read whole and concurrently. An argument that
    // holds a NUL character fails the start.
    virtual RunOutcome run(const std::string& program, const std::vector<std::string>& args,
                           const RunOptions& options = {}) = 0;

    // Starts `program` with its standard output streamed (standard error discarded).
    virtual std::variant<std::unique_ptr<Child>, StartFailure> spawn(
        const std::string& program, const std::vector<std::string>& args) = 0;

    // Decodes output bytes of a native console program that are not valid UTF-8 (console
    // programs write the OEM code page when piped). Answers UTF-8.
    virtual std::string decode_console_output(std::string_view bytes) = 0;

    // Registry.
    virtual std::optional<RegValue> reg_get(RegRoot root, const std::string& key,
                                            const std::string& name) = 0;
    virtual RegStatus reg_set(RegRoot root, const std::string& key, const std::string& name,
                              const RegValue& value) = 0;
    virtual RegStatus reg_delete_value(RegRoot root, const std::string& key,
                                       const std::string& name) = 0;
    // Names of the values / sub-keys of `key`; none when the key does not exist.
    virtual std::optional<std::vector<std::string>> reg_value_names(RegRoot root,
                                                                    const std::string& key) = 0;
    virtual std::optional<std::vector<std::string>> reg_subkey_names(RegRoot root,
                                                                     const std::string& key) = 0;
    // Every value of `key` (opened for reading, KEY_READ, in the default view) in the
    // registry's enumeration order, each with its data whatever its length; a value whose
    // enumeration fails is left out. None when the key cannot be opened.
    virtual std::optional<std::vector<RegEnumValue>> reg_enum_values(RegRoot root,
                                                                     const std::string& key) = 0;

    // Processes.
    virtual std::vector<ProcessInfo> processes() = 0;
    virtual std::optional<ProcessInfo> process(std::uint32_t pid) = 0;
    virtual bool terminate_process(std::uint32_t pid) = 0;
    virtual bool set_priority_class(std::uint32_t pid, PriorityClass priority) = 0;
    virtual std::uint32_t current_pid() = 0;

    // CPU and memory. `cpu_times()` answers the whole machine first, then one entry per
    // logical processor.
    virtual std::vector<CpuTimes> cpu_times() = 0;
    virtual std::optional<std::uint32_t> cpu_frequency_mhz() = 0;
    virtual MemoryInfo memory() = 0;
    virtual std::vector<VolumeInfo> volumes() = 0;

    // Environment and folders.
    virtual std::optional<std::string> env(const std::string& name) = 0;
    virtual fs::path temp_dir() = 0;
    virtual std::optional<fs::path> known_folder(KnownFolder folder) = 0;
    // The folder that holds the running executable; none when it cannot be found.
    virtual std::optional<fs::path> executable_dir() = 0;

    // Copies `from` over `to` keeping the last-write time (as CopyFileExW does). With
    // `fail_if_exists` an existing target is left alone and the copy fails. Empty answer on
    // success, else the system's message.
    virtual std::optional<std::string> copy_file(const fs::path& from, const fs::path& to,
                                                 bool fail_if_exists) = 0;

    // Files named the Windows way and written whole.
    //
    // The file-system path of an absolute Windows path ("D:\Games\x"; the drive letter in any
    // case, the parts split at backslashes or slashes): the same text on Windows, that drive's
    // folder on the simulated machine; none when the text is not an absolute path (empty,
    // relative, "C:x", "\\x" with one backslash).
    virtual std::optional<fs::path> windows_path(std::string_view text) = 0;
    // The root folder of drive `letter` (any case) when that drive is present; none otherwise
    // (no prompt for a missing medium).
    virtual std::optional<fs::path> drive_root(char letter) = 0;
    // Starts `program` and lets it run on its own: `tail` is the rest of its command line, passed
    // verbatim; no handle of the child is kept and nothing is waited for. None once started.
    virtual std::optional<StartFailure> start_detached(const std::string& program,
                                                       const std::string& tail) = 0;
    // Replaces the whole content of `path` with `bytes`: written to a temporary file beside it,
    // then put in its place in one step, so that the file is never seen half written. Empty
    // answer on success, else the system's message (the file is then left as it was).
    virtual std::optional<std::string> replace_file(const fs::path& path,
                                                    std::string_view bytes) = 0;
    // Whether anything is at `path`: a file, a folder or a link (a dangling one too; a link is
    // never followed). Only the system's "not found" answers false.
    virtual bool entry_exists(const fs::path& path) = 0;
    // Whether `path` itself is a link of any kind, never followed (Windows: its attributes carry
    // FILE_ATTRIBUTE_REPARSE_POINT, which symbolic links, junctions and mount points all do).
    // False when nothing is there; a failure to ask answers true, so that a caller refusing
    // links refuses what it cannot look at.
    virtual bool is_link(const fs::path& path) = 0;
    // Reads up to `max` bytes of `file` from `offset`, the file opened for reading with every
    // sharing allowed (a writer may go on writing it, renaming or deleting it meanwhile); its
    // size when opened goes to `size`. None with the system's message when it cannot be opened
    // or read (a file held open by a writer that shares it with nobody cannot be opened).
    virtual std::optional<std::string> read_shared(const fs::path& file, std::uint64_t offset,
                                                   std::size_t max, std::uint64_t& size,
                                                   std::string& error) = 0;
    // The last-write time of the file at `path`; none when it cannot be read.
    virtual std::optional<std::chrono::system_clock::time_point> last_write_time(
        const fs::path& path) = 0;
    // Sets it (on Windows rounded up to the file system's 100 ns, never earlier than asked).
    // Empty answer on success, else the system's message.
    virtual std::optional<std::string> set_last_write_time(
        const fs::path& path, std::chrono::system_clock::time_point at) = 0;
    // The final path the system reports for an existing file or folder, links followed
    // (Windows: GetFinalPathNameByHandleW, "\\?\C:\..."); none with the system's message in
    // `error`.
    virtual std::optional<fs::path> final_path(const fs::path& path, std::string& error) = 0;
    // Opens a file for reading and pins it (see PinnedFile); none with the system's message.
    virtual std::unique_ptr<PinnedFile> pin_file(const fs::path& file, std::string& error) = 0;

    // Clock: the current time and the local time zone's offset from UTC at a given instant.
    virtual std::chrono::system_clock::time_point now() = 0;
    virtual std::chrono::seconds utc_offset(std::chrono::system_clock::time_point at) = 0;

    // One instance per data folder, decided by an exclusive lock on a file in `data_dir`
    // alone (no environment variable, no peer's answer): the process that holds it is the
    // first instance until it ends. A later start hands its arguments to the first, only to a
    // process of the same user, trying for up to `patience`; it is never the first while the
    // lock is held. `message` is what this start hands over (its text is the engine's, see
    // core/second_start.h). `on_second_start` runs on a thread of the guard, one call at a
    // time, with each message of a later start of the same user as it came (at most
    // `kSecondStartMaxMessage` bytes); it answers whether the instance took the start (one it
    // does not take gets no answer, and that start tries again).
    virtual InstanceClaim claim_single_instance(
        const fs::path& data_dir, std::string message,
        std::function<bool(std::string message)> on_second_start,
        std::chrono::milliseconds patience = kSecondStartPatience) = 0;

    // An HTTP(S) GET (see `HttpGet`). A failure (no connection, no trust, a status of 400 or
    // more, a body longer than allowed or shorter than announced, the time limit, a refusal of
    // `on_chunk`) answers the network's own words; a body file of a failed transfer is removed.
    virtual Result<HttpAnswer> http_get(const HttpGet& request) = 0;

    // Starts a downloaded installer with `args` as the shell starts a program, so that one that
    // needs administrator rights asks for them through the consent prompt, and does not wait
    // for it: this program lets go of its files and ends next, so that the installer can
    // replace them. Answers why it could not start (a refused prompt among them).
    virtual Status start_installer(const fs::path& file, const std::vector<std::string>& args) = 0;

    // Starts this program's executable again with `args`, as a process of its own that
    // outlives this one and writes to the same standard output and error; it inherits no
    // other handle. After `start_installer`, the start waits for that installer's end (a small
    // waiting step that outlives this process), so that it is the installed version that
    // starts. The caller ends right after.
    virtual Status start_again(const std::vector<std::string>& args) = 0;

    // The update settings that replace the build's (the simulated machine's own, for tests);
    // none on a real machine.
    virtual std::optional<UpdateSource> update_source() { return std::nullopt; }
};

// Whether `path` is a regular file whose own entry is no link (what every "never through a
// link" check asks: the standard library's symlink_status does not see links on Windows).
inline bool is_plain_file(Platform& os, const fs::path& path) {
    std::error_code ec;
    return !path.empty() && !os.is_link(path) &&
           fs::symlink_status(path, ec).type() == fs::file_type::regular;
}

}  // namespace vantrel::platform

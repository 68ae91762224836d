// Windows-named paths, detached starts and whole-file replacement on Linux.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/host/host.h"

extern char** environ;

namespace vantrel::platform {

namespace {

// The arguments of a Windows command-line tail, split as the C runtime splits them: blanks
// outside quotes separate; 2n backslashes before a quote give n and the quote opens or closes,
// 2n+1 give n and a literal quote; other backslashes are literal.
std::vector<std::string> split_command_tail(std::string_view tail) {
    std::vector<std::string> args;
    std::string cur;
    bool in_arg = false;
    bool quoted = false;
    for (std::size_t i = 0; i < tail.size();) {
        const char c = tail[i];
        if (c == '\\') {
            std::size_t n = 0;
            while (i < tail.size() && tail[i] == '\\') ++n, ++i;
            if (i < tail.size() && tail[i] == '"') {
                cur.append(n / 2, '\\');
                if (n % 2 == 1) {
                    cur.push_back('"');
                    ++i;
                }
            } else {
                cur.append(n, '\\');
            }
            in_arg = true;
            continue;
        }
        if (c == '"') {
            quoted = !quoted;
            in_arg = true;
            ++i;
            continue;
        }
        if ((c == ' ' || c == '\t') && !quoted) {
            if (in_arg) args.push_back(std::move(cur));
            cur.clear();
            in_arg = false;
            ++i;
            continue;
        }
        cur.push_back(c);
        in_arg = true;
        ++i;
    }
    if (in_arg) args.push_back(std::move(cur));
    return args;
}

}  // namespace

// Linux has no drives: only its own absolute paths name files.
std::optional<fs::path> HostPlatform::windows_path(std::string_view text) {
    if (text.empty() || text.front() != '/' || text.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    return fs::path(std::string(text));
}

std::optional<fs::path> HostPlatform::drive_root(char) {
    return std::nullopt;
}

std::optional<StartFailure> HostPlatform::start_detached(const std::string& program,
                                                         const std::string& tail) {
    std::vector<std::string> args = split_command_tail(tail);
    args.insert(args.begin(), program);
    std::vector<char*> argv;
    for (auto& a : args) {
        if (a.find('\0') != std::string::npos) return StartFailure{"Invalid argument", EINVAL};
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&fa, 3);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, program.c_str(), &fa, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return StartFailure{std::strerror(rc), rc};
    // Nothing waits for the child; a thread of its own collects its end so that it leaves no
    // zombie behind.
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return std::nullopt;
}

std::optional<std::string> HostPlatform::replace_file(const fs::path& path,
                                                      std::string_view bytes) {
    static std::atomic<unsigned> counter{0};
    fs::path tmp = path;
    tmp += ".vantrel-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".tmp";
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return std::string(std::strerror(errno));
    const auto give_up = [&](int err) -> std::optional<std::string> {
        ::close(fd);
        ::unlink(tmp.c_str());
        return std::string(std::strerror(err));
    };
    // The new file takes the old one's permissions.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) ::fchmod(fd, st.st_mode & 07777);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return give_up(errno);
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) return give_up(errno);
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(tmp.c_str());
        return std::string(std::strerror(err));
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        const int err = errno;
        ::unlink(tmp.c_str());
        return std::string(std::strerror(err));
    }
    return std::nullopt;
}

bool HostPlatform::entry_exists(const fs::path& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found;
}

bool HostPlatform::is_link(const fs::path& path) {
    std::error_code ec;
    const auto type = fs::symlink_status(path, ec).type();
    if (type == fs::file_type::not_found) return false;
    return ec || type == fs::file_type::symlink;
}

std::optional<std::string> HostPlatform::read_shared(const fs::path& file, std::uint64_t offset,
                                                     std::size_t max, std::uint64_t& size,
                                                     std::string& error) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        error = std::strerror(errno);
        ::close(fd);
        return std::nullopt;
    }
    size = static_cast<std::uint64_t>(st.st_size);
    std::string bytes;
    if (size > offset)
        bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(size - offset, max)));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pread(fd, bytes.data() + done, bytes.size() - done,
                                  static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = std::strerror(errno);
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    bytes.resize(done);
    return bytes;
}

std::optional<std::chrono::system_clock::time_point> HostPlatform::last_write_time(
    const fs::path& path) {
    std::error_code ec;
    const auto t = fs::last_write_time(path, ec);
    if (ec) return std::nullopt;
    return std::chrono::file_clock::to_sys(t);
}

std::optional<std::string> HostPlatform::set_last_write_time(
    const fs::path& path, std::chrono::system_clock::time_point at) {
    std::error_code ec;
    fs::last_write_time(path, std::chrono::file_clock::from_sys(at), ec);
    if (ec) return ec.message();
    return std::nullopt;
}

}  // namespace vantrel::platform

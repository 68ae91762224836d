// Program runs on Linux: posix_spawn with standard input from /dev/null and both output
// streams read concurrently through poll, so a child that fills one pipe never blocks.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "core/text.h"
#include "platform/host/host.h"

extern char** environ;

namespace vantrel::platform {

namespace {

StartFailure errno_failure(int err) {
    return StartFailure{std::strerror(err), err};
}

bool has_nul(const std::string& s) {
    return s.find('\0') != std::string::npos;
}

struct Pipe {
    int r = -1, w = -1;
    bool open() {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return false;
        r = fds[0];
        w = fds[1];
        return true;
    }
    static void close_fd(int& fd) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    ~Pipe() {
        close_fd(r);
        close_fd(w);
    }
};

std::optional<std::uint32_t> decode_status(int status) {
    if (WIFEXITED(status)) return static_cast<std::uint32_t>(WEXITSTATUS(status));
    return std::nullopt;  // ended by a signal: no exit code
}

// Starts the program with stdin from /dev/null, stdout to `out_w`, stderr to `err_w` (or
// /dev/null when -1). Answers the pid or the start failure.
std::variant<pid_t, StartFailure> start(const std::string& program,
                                        const std::vector<std::string>& args, int out_w, int err_w,
                                        char** envp = environ, bool new_session = false) {
    if (has_nul(program)) return errno_failure(EINVAL);
    for (const auto& a : args) {
        if (has_nul(a)) return errno_failure(EINVAL);
    }
    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, out_w, 1);
    if (err_w >= 0) {
        posix_spawn_file_actions_adddup2(&fa, err_w, 2);
    } else {
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addclosefrom_np(&fa, 3);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // The child starts with default signal handling (the HTTP server ignores SIGPIPE).
    sigset_t def;
    sigemptyset(&def);
    sigaddset(&def, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &def);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr,
                             static_cast<short>(POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK |
                                                (new_session ? POSIX_SPAWN_SETSID : 0)));

    pid_t pid = 0;
    const bool path_search = program.find('/') == std::string::npos;
    const int rc = path_search ? posix_spawnp(&pid, program.c_str(), &fa, &attr, argv.data(), envp)
                               : posix_spawn(&pid, program.c_str(), &fa, &attr, argv.data(), envp);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return errno_failure(rc);
    return pid;
}

class HostChild final : public Child {
  public:
    HostChild(pid_t pid, int out) : pid_(pid), out_(out) {}
    ~HostChild() override {
        if (out_ >= 0) ::close(out_);
        if (!reaped_) {
            // The process goes on by itself; reap it when it ends so it leaves no zombie.
            const pid_t pid = pid_;
            std::thread([pid] {
                int st;
                while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
                }
            }).detach();
        }
    }
    std::string read_some(std::size_t max) override {
        std::string buf(max, '\0');
        for (;;) {
            const ssize_t n = ::read(out_, buf.data(), max);
            if (n < 0 && errno == EINTR) continue;
            buf.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
            return buf;
        }
    }
    bool kill() override {
        if (reaped_) return true;
        return ::kill(pid_, SIGKILL) == 0 || errno == ESRCH;
    }
    std::optional<std::uint32_t> wait() override {
        if (!reaped_) {
            int st = 0;
            while (waitpid(pid_, &st, 0) < 0) {
                if (errno != EINTR) return std::nullopt;
            }
            reaped_ = true;
            status_ = decode_status(st);
        }
        return status_;
    }
    std::uint32_t pid() const override { return static_cast<std::uint32_t>(pid_); }

  private:
    pid_t pid_;
    int out_;
    bool reaped_ = false;
    std::optional<std::uint32_t> status_;
};

}  // namespace

RunOutcome HostPlatform::run(const std::string& program, const std::vector<std::string>& args,
                             const RunOptions& options) {
    Pipe out, err;
    if (!out.open() || !err.open()) return errno_failure(errno);
    auto started = start(program, args, out.w, err.w);
    if (auto* f = std::get_if<StartFailure>(&started)) return *f;
    const pid_t pid = std::get<pid_t>(started);
    Pipe::close_fd(out.w);
    Pipe::close_fd(err.w);

    ProgramExit result;
    const auto deadline = options.timeout
                              ? std::optional(std::chrono::steady_clock::now() + *options.timeout)
                              : std::nullopt;
    pollfd fds[2] = {{out.r, POLLIN, 0}, {err.r, POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open_streams = 2;
    char buf[65536];
    while (open_streams > 0) {
        int wait_ms = -1;
        if (deadline) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                *deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                result.timed_out = true;
                break;
            }
            wait_ms = static_cast<int>(std::min<long long>(left.count(), 1 << 30));
        }
        const int n = ::poll(fds, 2, wait_ms);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
            if (got > 0) {
                sinks[i]->append(buf, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                fds[i].fd = -1;
                --open_streams;
            }
        }
    }
    if (result.timed_out) ::kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exit_code = result.timed_out ? std::nullopt : decode_status(status);
    return result;
}

namespace {

// This process's environment with `extra` ("NAME=value") put in front of it (a name given
// there wins over the inherited one).
struct Environment {
    std::vector<std::string> owned;
    std::vector<char*> ptrs;
    explicit Environment(const std::vector<std::string>& extra) : owned(extra) {
        for (char** e = environ; *e; ++e) {
            const std::string_view entry(*e);
            const auto name = entry.substr(0, entry.find('=') + 1);
            bool replaced = false;
            for (const auto& x : extra) replaced = replaced || x.starts_with(name);
            if (!replaced) owned.emplace_back(entry);
        }
        for (auto& o : owned) ptrs.push_back(o.data());
        ptrs.push_back(nullptr);
    }
};

// Starts the program in the environment `envp`, its standard output streamed to the Child.
std::variant<std::unique_ptr<Child>, StartFailure> spawn_streamed(
    const std::string& program, const std::vector<std::string>& args, char** envp) {
    Pipe out;
    if (!out.open()) return errno_failure(errno);
    auto started = start(program, args, out.w, -1, envp);
    if (auto* f = std::get_if<StartFailure>(&started)) return *f;
    Pipe::close_fd(out.w);
    auto child = std::make_unique<HostChild>(std::get<pid_t>(started), out.r);
    out.r = -1;
    return std::unique_ptr<Child>(std::move(child));
}

}  // namespace

std::variant<std::unique_ptr<Child>, StartFailure> HostPlatform::spawn(
    const std::string& program, const std::vector<std::string>& args) {
    return spawn_streamed(program, args, environ);
}

std::variant<std::unique_ptr<Child>, StartFailure> spawn_with_env(
    const std::string& program, const std::vector<std::string>& args,
    const std::vector<std::string>& extra_env) {
    Environment env(extra_env);
    return spawn_streamed(program, args, env.ptrs.data());
}

std::variant<std::uint32_t, StartFailure> start_detached_process(
    const std::string& program, const std::vector<std::string>& args,
    const std::vector<std::string>& extra_env) {
    Environment env(extra_env);
    const int devnull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (devnull < 0) return errno_failure(errno);
    auto started = start(program, args, devnull, -1, env.ptrs.data(), /*new_session=*/true);
    ::close(devnull);
    if (auto* f = std::get_if<StartFailure>(&started)) return *f;
    const pid_t pid = std::get<pid_t>(started);
    // Reaped as soon as it ends, so that its id is gone from the table at once.
    std::thread([pid] {
        int st;
        while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return static_cast<std::uint32_t>(pid);
}

std::string HostPlatform::decode_console_output(std::string_view bytes) {
    return text::utf8_lossy(bytes);
}

}  // namespace vantrel::platform

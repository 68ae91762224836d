// `vantrel --serve` as a child of a benchmark: started with its standard output on a pipe and
// its errors in a file, its launch address read from that pipe, and ended.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace vantrel::bench {

inline std::string read_text(const std::filesystem::path& p) {
    std::ifstream in(p);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct ServedProcess {
    pid_t pid = -1;
    int out = -1;  // its standard output
};

// Starts `exe --serve` with standard input empty and standard error into `log`; says why on
// standard error, naming `who`, when it cannot start.
inline std::optional<ServedProcess> start_serve(const std::string& exe,
                                                const std::filesystem::path& log, const char* who) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addopen(&fa, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv{const_cast<char*>(exe.c_str()), const_cast<char*>("--serve"), nullptr};
    ServedProcess p;
    const int rc = posix_spawn(&p.pid, exe.c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    if (rc != 0) {
        close(out[0]);
        std::fprintf(stderr, "%s: %s: %s\n", who, exe.c_str(), std::strerror(rc));
        return std::nullopt;
    }
    p.out = out[0];
    return p;
}

// The launch address the engine prints on `fd`, or empty when it ends or 60 s pass first.
inline std::string read_launch_url(int fd) {
    using Clock = std::chrono::steady_clock;
    std::string got;
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (true) {
        const auto at = got.find("VANTREL_URL=");
        if (at != std::string::npos) {
            const auto eol = got.find('\n', at);
            if (eol != std::string::npos) return got.substr(at + 12, eol - at - 12);
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return {};
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char buf[512];
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) return {};
        got.append(buf, static_cast<std::size_t>(n));
    }
}

// A new folder `/tmp/<name>-XXXXXX` for a served engine, with the simulated machine and the data
// folder of the processes started after it inside (VANTREL_SIM_DIR, LOCALAPPDATA), so nothing
// of an earlier run is reused; says why on standard error, naming `who`, when it cannot be made.
inline std::optional<std::filesystem::path> fresh_serve_folder(const std::string& name,
                                                               const char* who) {
    std::string tmpl = "/tmp/" + name + "-XXXXXX";
    if (!mkdtemp(tmpl.data())) {
        std::fprintf(stderr, "%s: mkdtemp: %s\n", who, std::strerror(errno));
        return std::nullopt;
    }
    const std::filesystem::path dir = tmpl;
    setenv("VANTREL_SIM_DIR", (dir / "sim").c_str(), 1);
    setenv("LOCALAPPDATA", (dir / "local").c_str(), 1);
    return dir;
}

// Asks the process to end, and ends it after 5 s.
inline void end_process(pid_t pid) {
    kill(pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 100 && waitpid(pid, &status, WNOHANG) == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (waitpid(pid, &status, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
}

}  // namespace vantrel::bench

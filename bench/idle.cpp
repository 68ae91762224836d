// What the engine costs while nobody uses it: starts `vantrel --serve` on a fresh simulated
// machine in a temporary folder, connects no page, and prints once a minute its threads, its
// resident memory and the CPU it used over that minute (from /proc).
//
//   bench_idle [--minutes N] [--exe PATH]
//
// N minutes (default 2) of the executable of this build (or PATH).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "served_process.h"

namespace {

namespace fs = std::filesystem;
using vantrel::bench::read_text;
using Clock = std::chrono::steady_clock;

struct Options {
    int minutes = 2;
    std::string exe = VANTREL_BINARY_DIR "/vantrel";
};

std::optional<Options> parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--minutes" && i + 1 < argc) {
            char* end = nullptr;
            const long m = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || m < 1 || m > 24 * 60) return std::nullopt;
            o.minutes = static_cast<int>(m);
        } else if (a == "--exe" && i + 1 < argc) {
            o.exe = argv[++i];
        } else {
            return std::nullopt;
        }
    }
    return o;
}

struct Sample {
    long threads = 0;
    long resident_kib = 0;
    double cpu_seconds = 0;  // user and system time since the start
    Clock::time_point at;
};

// The process's figures, or none once it has ended.
std::optional<Sample> sample(pid_t pid) {
    const fs::path proc = "/proc/" + std::to_string(pid);
    std::istringstream status(read_text(proc / "status"));
    Sample s;
    s.at = Clock::now();
    bool seen = false;
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("Threads:")) {
            s.threads = std::atol(line.c_str() + 8);
            seen = true;
        } else if (line.starts_with("VmRSS:")) {
            s.resident_kib = std::atol(line.c_str() + 6);
        } else if (line.starts_with("State:") && line.find("zombie") != std::string::npos) {
            return std::nullopt;
        }
    }
    if (!seen) return std::nullopt;
    // Fields 14 and 15 of stat, counted after the command name's closing parenthesis.
    const std::string stat = read_text(proc / "stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream rest(stat.substr(close + 2));
    std::vector<std::string> fields{std::istream_iterator<std::string>(rest), {}};
    if (fields.size() < 13) return std::nullopt;
    const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
    s.cpu_seconds = (std::stod(fields[11]) + std::stod(fields[12])) / ticks;
    return s;
}

void print(const char* when, const Sample& s, const Sample* before) {
    std::printf("%-8s %8ld %12.1f", when, s.threads, static_cast<double>(s.resident_kib) / 1024.0);
    if (before) {
        const double wall = std::chrono::duration<double>(s.at - before->at).count();
        std::printf(" %16.3f", 100.0 * (s.cpu_seconds - before->cpu_seconds) / wall);
    }
    std::printf("\n");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const auto options = parse(argc, argv);
    if (!options) {
        std::fputs("Usage: bench_idle [--minutes N] [--exe PATH]\n", stderr);
        return 2;
    }
    const auto folder = vantrel::bench::fresh_serve_folder("vantrel-idle", "bench_idle");
    if (!folder) return 1;
    const fs::path dir = *folder;
    const fs::path log = dir / "stderr.txt";

    int code = 1;
    if (auto child = vantrel::bench::start_serve(options->exe, log, "bench_idle")) {
        const auto [pid, out] = *child;
        if (vantrel::bench::read_launch_url(out).empty()) {
            std::fprintf(stderr, "bench_idle: %s did not print its address; its errors:\n%s",
                         options->exe.c_str(), read_text(log).c_str());
        } else if (auto first = sample(pid)) {
            std::printf("vantrel --serve, no page connected (%s)\n", options->exe.c_str());
            std::printf("%-8s %8s %12s %16s\n", "minute", "threads", "RSS (MiB)",
                        "CPU (% of core)");
            print("ready", *first, nullptr);
            Sample last = *first;
            code = 0;
            for (int m = 1; m <= options->minutes; ++m) {
                std::this_thread::sleep_until(first->at + std::chrono::minutes(m));
                const auto now = sample(pid);
                if (!now) {
                    std::fprintf(stderr, "bench_idle: the engine ended; its errors:\n%s",
                                 read_text(log).c_str());
                    code = 1;
                    break;
                }
                print(std::to_string(m).c_str(), *now, &last);
                last = *now;
            }
        }
        vantrel::bench::end_process(pid);
        close(out);
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    return code;
}

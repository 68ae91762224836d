// The Linux machine's process table, CPU and memory figures, folders, file copy and clock.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

#include "platform/host/host.h"

namespace vantrel::platform {

namespace {

std::optional<std::string> read_small_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string out;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

// One /proc/<pid>/stat line: the name between the first "(" and the last ")", then fields.
std::optional<ProcessInfo> read_proc_stat(std::uint32_t pid) {
    static const long ticks = sysconf(_SC_CLK_TCK);
    static const long page = sysconf(_SC_PAGESIZE);
    auto text = read_small_file("/proc/" + std::to_string(pid) + "/stat");
    if (!text) return std::nullopt;
    const auto open = text->find('(');
    const auto close = text->rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return std::nullopt;
    ProcessInfo p;
    p.pid = pid;
    p.name = text->substr(open + 1, close - open - 1);
    // Fields after the name, starting with field 3 (state).
    std::istringstream rest(text->substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0, rss = 0;
    for (int i = 3; i <= 24 && rest >> field; ++i) {
        if (i == 14) utime = std::strtoull(field.c_str(), nullptr, 10);
        if (i == 15) stime = std::strtoull(field.c_str(), nullptr, 10);
        if (i == 24) rss = std::strtoull(field.c_str(), nullptr, 10);
    }
    p.cpu_time_ns = (utime + stime) * 1'000'000'000ull / static_cast<unsigned long long>(ticks);
    p.resident_bytes = rss * static_cast<unsigned long long>(page);
    return p;
}

}  // namespace

std::vector<ProcessInfo> HostPlatform::processes() {
    std::vector<ProcessInfo> out;
    DIR* d = ::opendir("/proc");
    if (!d) return out;
    while (dirent* e = ::readdir(d)) {
        char* end = nullptr;
        const unsigned long pid = std::strtoul(e->d_name, &end, 10);
        if (!end || *end != '\0' || pid == 0) continue;
        if (auto p = read_proc_stat(static_cast<std::uint32_t>(pid))) out.push_back(std::move(*p));
    }
    ::closedir(d);
    return out;
}

std::optional<ProcessInfo> HostPlatform::process(std::uint32_t pid) {
    return read_proc_stat(pid);
}

bool HostPlatform::terminate_process(std::uint32_t pid) {
    return ::kill(static_cast<pid_t>(pid), SIGKILL) == 0;
}

bool HostPlatform::set_priority_class(std::uint32_t pid, PriorityClass priority) {
    int nice = 0;
    switch (priority) {
        case PriorityClass::Idle:
            nice = 19;
            break;
        case PriorityClass::BelowNormal:
            nice = 10;
            break;
        case PriorityClass::Normal:
            nice = 0;
            break;
        case PriorityClass::AboveNormal:
            nice = -5;
            break;
        case PriorityClass::High:
            nice = -10;
            break;
        case PriorityClass::Realtime:
            nice = -20;
            break;
    }
    return ::setpriority(PRIO_PROCESS, static_cast<id_t>(pid), nice) == 0;
}

std::uint32_t HostPlatform::current_pid() {
    return static_cast<std::uint32_t>(::getpid());
}

std::vector<CpuTimes> HostPlatform::cpu_times() {
    std::vector<CpuTimes> out;
    auto text = read_small_file("/proc/stat");
    if (!text) return out;
    std::istringstream in(*text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.starts_with("cpu")) break;
        std::istringstream fields(line);
        std::string label;
        fields >> label;
        unsigned long long v[8] = {};
        for (auto& x : v) fields >> x;
        CpuTimes t;
        t.idle = v[3] + v[4];
        for (auto x : v) t.total += x;
        out.push_back(t);
    }
    return out;
}

std::optional<std::uint32_t> HostPlatform::cpu_frequency_mhz() {
    if (auto khz = read_small_file("/sys/devices/system/cpu/cpu0/cpufreq/scaling_cur_freq")) {
        const unsigned long v = std::strtoul(khz->c_str(), nullptr, 10);
        if (v > 0) return static_cast<std::uint32_t>(v / 1000);
    }
    if (auto info = read_small_file("/proc/cpuinfo")) {
        const auto at = info->find("cpu MHz");
        if (at != std::string::npos) {
            const auto colon = info->find(':', at);
            if (colon != std::string::npos) {
                const double mhz = std::strtod(info->c_str() + colon + 1, nullptr);
                if (mhz > 0) return static_cast<std::uint32_t>(mhz);
            }
        }
    }
    return std::nullopt;
}

MemoryInfo HostPlatform::memory() {
    MemoryInfo m;
    auto text = read_small_file("/proc/meminfo");
    if (!text) return m;
    std::istringstream in(*text);
    std::string key;
    unsigned long long kb = 0;
    std::string unit;
    while (in >> key >> kb) {
        std::getline(in, unit);
        if (key == "MemTotal:") m.total_bytes = kb * 1024;
        if (key == "MemAvailable:") m.available_bytes = kb * 1024;
    }
    return m;
}

std::vector<VolumeInfo> HostPlatform::volumes() {
    struct statvfs s {};
    if (::statvfs("/", &s) != 0) return {};
    return {VolumeInfo{"/", static_cast<std::uint64_t>(s.f_blocks) * s.f_frsize,
                       static_cast<std::uint64_t>(s.f_bavail) * s.f_frsize}};
}

std::optional<std::string> HostPlatform::env(const std::string& name) {
    const char* v = std::getenv(name.c_str());
    if (!v) return std::nullopt;
    return std::string(v);
}

fs::path HostPlatform::temp_dir() {
    if (auto t = env("TMPDIR"); t && !t->empty()) return *t;
    return "/tmp";
}

std::optional<fs::path> HostPlatform::known_folder(KnownFolder folder) {
    const auto home = env("HOME");
    switch (folder) {
        case KnownFolder::Profile:
            if (home) return fs::path(*home);
            return std::nullopt;
        case KnownFolder::LocalAppData:
            if (auto x = env("XDG_DATA_HOME"); x && !x->empty()) return fs::path(*x);
            if (home) return fs::path(*home) / ".local" / "share";
            return std::nullopt;
        default:
            return std::nullopt;
    }
}

std::optional<fs::path> HostPlatform::executable_dir() {
    std::error_code ec;
    const auto exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    return exe.parent_path();
}

std::optional<std::string> HostPlatform::copy_file(const fs::path& from, const fs::path& to,
                                                   bool fail_if_exists) {
    std::error_code ec;
    const auto mtime = fs::last_write_time(from, ec);
    if (ec) return ec.message();
    if (fail_if_exists) {
        // Claim the name first, so that a file that appears meanwhile is never replaced.
        const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) return std::string(std::strerror(errno));
        ::close(fd);
    }
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    if (ec) return ec.message();
    fs::last_write_time(to, mtime, ec);
    if (ec) return ec.message();
    return std::nullopt;
}

namespace {

class HostPinnedFile : public PinnedFile {
  public:
    explicit HostPinnedFile(int fd) : fd_(fd) {}
    ~HostPinnedFile() override { ::close(fd_); }
    std::optional<std::size_t> read(char* buffer, std::size_t max, std::string& error) override {
        for (;;) {
            const ssize_t n = ::read(fd_, buffer, max);
            if (n >= 0) return static_cast<std::size_t>(n);
            if (errno == EINTR) continue;
            error = std::strerror(errno);
            return std::nullopt;
        }
    }

  private:
    int fd_;
};

}  // namespace

std::optional<fs::path> HostPlatform::final_path(const fs::path& path, std::string& error) {
    std::error_code ec;
    auto p = fs::canonical(path, ec);
    if (ec) {
        error = ec.message();
        return std::nullopt;
    }
    return p;
}

std::unique_ptr<PinnedFile> HostPlatform::pin_file(const fs::path& file, std::string& error) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return nullptr;
    }
    struct flock lock {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
        error = std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<HostPinnedFile>(fd);
}

std::chrono::system_clock::time_point HostPlatform::now() {
    return std::chrono::system_clock::now();
}

std::chrono::seconds HostPlatform::utc_offset(std::chrono::system_clock::time_point at) {
    const std::time_t t = std::chrono::system_clock::to_time_t(at);
    std::tm local{};
    if (!::localtime_r(&t, &local)) return std::chrono::seconds(0);
    return std::chrono::seconds(local.tm_gmtoff);
}

// The registry exists only on Windows (and on the simulated machine).
std::optional<RegValue> HostPlatform::reg_get(RegRoot, const std::string&, const std::string&) {
    return std::nullopt;
}
// No key exists: every write fails at its key, as a write below a missing root would.
RegStatus HostPlatform::reg_set(RegRoot, const std::string&, const std::string&, const RegValue&) {
    return RegStatus{2, std::strerror(ENOENT), true};
}
RegStatus HostPlatform::reg_delete_value(RegRoot, const std::string&, const std::string&) {
    return RegStatus{2, std::strerror(ENOENT), true};
}
std::optional<std::vector<std::string>> HostPlatform::reg_value_names(RegRoot, const std::string&) {
    return std::nullopt;
}
std::optional<std::vector<std::string>> HostPlatform::reg_subkey_names(RegRoot,
                                                                       const std::string&) {
    return std::nullopt;
}
std::optional<std::vector<RegEnumValue>> HostPlatform::reg_enum_values(RegRoot,
                                                                       const std::string&) {
    return std::nullopt;
}

}  // namespace vantrel::platform

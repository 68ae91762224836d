// The Windows machine's process table, CPU and memory figures, volumes, folders, file copy
// and clock.
#include <windows.h>
// clang-format off
#include <winternl.h>
#include <powrprof.h>
#include <psapi.h>
#include <shlobj.h>
#include <tlhelp32.h>
// clang-format on

#include <algorithm>

#include "platform/windows/win_platform.h"
#include "platform/windows/win_util.h"

namespace vantrel::platform {

using win::Handle;

namespace {

std::uint64_t filetime_100ns(const FILETIME& ft) {
    return (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

// CPU time and resident memory of one process; zeros where the process cannot be opened
// (protected system processes).
void fill_usage(ProcessInfo& p) {
    Handle h(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, p.pid));
    if (!h) return;
    FILETIME created, ended, kernel, user;
    if (GetProcessTimes(h.get(), &created, &ended, &kernel, &user)) {
        p.cpu_time_ns = (filetime_100ns(kernel) + filetime_100ns(user)) * 100;
    }
    PROCESS_MEMORY_COUNTERS mem{};
    mem.cb = sizeof mem;
    if (GetProcessMemoryInfo(h.get(), &mem, sizeof mem)) p.resident_bytes = mem.WorkingSetSize;
}

// A process that has ended but whose handle someone still holds can be opened; it is not running.
bool running(HANDLE h) {
    DWORD code = 0;
    return GetExitCodeProcess(h, &code) && code == STILL_ACTIVE;
}

std::wstring file_name_of(const std::wstring& path) {
    const auto slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

std::optional<fs::path> known(const KNOWNFOLDERID& id) {
    PWSTR path = nullptr;
    const HRESULT hr = SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path);
    std::optional<fs::path> out;
    if (SUCCEEDED(hr) && path) out = fs::path(std::wstring(path));
    CoTaskMemFree(path);
    return out;
}

// Converts a Windows time to the clock's time point and back (100 ns since 1601).
constexpr std::int64_t kEpochDiff100ns = 116444736000000000LL;

FILETIME to_filetime(std::chrono::system_clock::time_point t) {
    const auto since_1970 =
        std::chrono::duration_cast<std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>>(
            t.time_since_epoch())
            .count();
    const auto v = static_cast<std::uint64_t>(since_1970 + kEpochDiff100ns);
    return FILETIME{static_cast<DWORD>(v & 0xFFFFFFFF), static_cast<DWORD>(v >> 32)};
}

}  // namespace

std::vector<ProcessInfo> WindowsPlatform::processes() {
    std::vector<ProcessInfo> out;
    Handle snap(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snap) return out;
    PROCESSENTRY32W e{};
    e.dwSize = sizeof e;
    for (BOOL ok = Process32FirstW(snap.get(), &e); ok; ok = Process32NextW(snap.get(), &e)) {
        ProcessInfo p;
        p.pid = e.th32ProcessID;
        p.name = win::narrow(e.szExeFile);
        if (p.pid != 0) fill_usage(p);
        out.push_back(std::move(p));
    }
    return out;
}

std::optional<ProcessInfo> WindowsPlatform::process(std::uint32_t pid) {
    ProcessInfo p;
    p.pid = pid;
    Handle h(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (h) {
        if (!running(h.get())) return std::nullopt;
        std::wstring path(MAX_PATH, L'\0');
        DWORD len = static_cast<DWORD>(path.size());
        if (QueryFullProcessImageNameW(h.get(), 0, path.data(), &len)) {
            path.resize(len);
            p.name = win::narrow(file_name_of(path));
            fill_usage(p);
            return p;
        }
    }
    // Processes we may not open still show in the process table.
    for (auto& q : processes()) {
        if (q.pid == pid) return q;
    }
    return std::nullopt;
}

bool WindowsPlatform::terminate_process(std::uint32_t pid) {
    Handle h(OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    return h && running(h.get()) && TerminateProcess(h.get(), 1);
}

bool WindowsPlatform::set_priority_class(std::uint32_t pid, PriorityClass priority) {
    // In the order of PriorityClass: Idle, BelowNormal, Normal, AboveNormal, High, Realtime.
    constexpr DWORD kClasses[] = {IDLE_PRIORITY_CLASS,   BELOW_NORMAL_PRIORITY_CLASS,
                                  NORMAL_PRIORITY_CLASS, ABOVE_NORMAL_PRIORITY_CLASS,
                                  HIGH_PRIORITY_CLASS,   REALTIME_PRIORITY_CLASS};
    const auto index = static_cast<std::size_t>(priority);
    if (index >= std::size(kClasses)) return false;
    const DWORD cls = kClasses[index];
    Handle h(OpenProcess(PROCESS_SET_INFORMATION | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    return h && running(h.get()) && SetPriorityClass(h.get(), cls);
}

std::uint32_t WindowsPlatform::current_pid() {
    return GetCurrentProcessId();
}

std::vector<CpuTimes> WindowsPlatform::cpu_times() {
    std::vector<CpuTimes> out;
    FILETIME idle, kernel, user;
    if (!GetSystemTimes(&idle, &kernel, &user)) return out;
    // Kernel time includes the idle time.
    out.push_back(CpuTimes{filetime_100ns(idle), filetime_100ns(kernel) + filetime_100ns(user)});

    SYSTEM_INFO si{};
    GetSystemInfo(&si);
    std::vector<SYSTEM_PROCESSOR_PERFORMANCE_INFORMATION> per(si.dwNumberOfProcessors);
    ULONG got = 0;
    const NTSTATUS st =
        NtQuerySystemInformation(SystemProcessorPerformanceInformation, per.data(),
                                 static_cast<ULONG>(per.size() * sizeof(per[0])), &got);
    if (st < 0) return out;
    per.resize(got / sizeof(per[0]));
    for (const auto& c : per) {
        out.push_back(CpuTimes{static_cast<std::uint64_t>(c.IdleTime.QuadPart),
                               static_cast<std::uint64_t>(c.KernelTime.QuadPart) +
                                   static_cast<std::uint64_t>(c.UserTime.QuadPart)});
    }
    return out;
}

std::optional<std::uint32_t> WindowsPlatform::cpu_frequency_mhz() {
    // The power manager's figure for the first processor (the one Task Manager shows as speed).
    struct ProcessorPower {
        ULONG Number, MaxMhz, CurrentMhz, MhzLimit, MaxIdleState, CurrentIdleState;
    };
    SYSTEM_INFO si{};
    GetSystemInfo(&si);
    std::vector<ProcessorPower> info(std::max<DWORD>(si.dwNumberOfProcessors, 1));
    if (CallNtPowerInformation(ProcessorInformation, nullptr, 0, info.data(),
                               static_cast<ULONG>(info.size() * sizeof(info[0]))) == 0) {
        if (info[0].CurrentMhz > 0) return info[0].CurrentMhz;
        if (info[0].MaxMhz > 0) return info[0].MaxMhz;
    }
    // The processor's nominal speed as the firmware reported it at boot.
    DWORD mhz = 0, size = sizeof mhz;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0",
                     L"~MHz", RRF_RT_REG_DWORD, nullptr, &mhz, &size) == ERROR_SUCCESS &&
        mhz > 0) {
        return mhz;
    }
    return std::nullopt;
}

MemoryInfo WindowsPlatform::memory() {
    MEMORYSTATUSEX m{};
    m.dwLength = sizeof m;
    if (!GlobalMemoryStatusEx(&m)) return {};
    return MemoryInfo{m.ullTotalPhys, m.ullAvailPhys};
}

std::vector<VolumeInfo> WindowsPlatform::volumes() {
    std::vector<VolumeInfo> out;
    wchar_t drives[512];
    const DWORD n = GetLogicalDriveStringsW(512, drives);
    if (n == 0 || n > 512) return out;
    // A drive without a medium must not raise the system's "insert a disk" dialog.
    DWORD old_mode = 0;
    SetThreadErrorMode(SEM_FAILCRITICALERRORS, &old_mode);
    for (const wchar_t* d = drives; *d; d += wcslen(d) + 1) {
        const UINT type = GetDriveTypeW(d);
        if (type != DRIVE_FIXED && type != DRIVE_REMOVABLE) continue;
        ULARGE_INTEGER free_to_caller, total, free_total;
        if (!GetDiskFreeSpaceExW(d, &free_to_caller, &total, &free_total)) continue;
        out.push_back(VolumeInfo{win::narrow(d), total.QuadPart, free_to_caller.QuadPart});
    }
    SetThreadErrorMode(old_mode, nullptr);
    return out;
}

std::optional<std::string> WindowsPlatform::env(const std::string& name) {
    const auto wname = win::widen(name);
    if (!wname) return std::nullopt;
    std::wstring buf(256, L'\0');
    for (;;) {
        SetLastError(ERROR_SUCCESS);
        const DWORD n =
            GetEnvironmentVariableW(wname->c_str(), buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) {
            // Zero is both "not set" and "set to the empty text".
            if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
            return std::string();
        }
        if (n < buf.size()) return win::narrow(std::wstring_view(buf.data(), n));
        buf.resize(n);
    }
}

fs::path WindowsPlatform::temp_dir() {
    wchar_t buf[MAX_PATH + 2];
    const DWORD n = GetTempPathW(MAX_PATH + 2, buf);
    if (n == 0 || n > MAX_PATH + 1) return fs::path(L"C:\\Windows\\Temp\\");
    return fs::path(std::wstring(buf, n));
}

std::optional<fs::path> WindowsPlatform::known_folder(KnownFolder folder) {
    switch (folder) {
        case KnownFolder::LocalAppData:
            return known(FOLDERID_LocalAppData);
        case KnownFolder::ProgramData:
            return known(FOLDERID_ProgramData);
        case KnownFolder::ProgramFiles:
            return known(FOLDERID_ProgramFiles);
        case KnownFolder::Profile:
            return known(FOLDERID_Profile);
        case KnownFolder::System:
            return known(FOLDERID_System);
    }
    return std::nullopt;
}

std::optional<fs::path> WindowsPlatform::executable_dir() {
    const std::wstring path = win::module_path();
    if (path.empty()) return std::nullopt;
    return fs::path(path).parent_path();
}

std::optional<std::string> WindowsPlatform::copy_file(const fs::path& from, const fs::path& to,
                                                      bool fail_if_exists) {
    if (CopyFileExW(from.c_str(), to.c_str(), nullptr, nullptr, nullptr,
                    fail_if_exists ? COPY_FILE_FAIL_IF_EXISTS : 0)) {
        return std::nullopt;
    }
    return win::system_message(GetLastError());
}

namespace {

class WinPinnedFile : public PinnedFile {
  public:
    explicit WinPinnedFile(HANDLE h) : h_(h) {}
    ~WinPinnedFile() override { CloseHandle(h_); }
    std::optional<std::size_t> read(char* buffer, std::size_t max, std::string& error) override {
        DWORD got = 0;
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(max, 1u << 30));
        if (!ReadFile(h_, buffer, want, &got, nullptr)) {
            error = win::system_message(GetLastError());
            return std::nullopt;
        }
        return got;
    }

  private:
    HANDLE h_;
};

std::optional<fs::path> handle_final_path(HANDLE h, std::string& error) {
    std::wstring buf(512, L'\0');
    for (;;) {
        const DWORD n = GetFinalPathNameByHandleW(h, buf.data(), static_cast<DWORD>(buf.size()),
                                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0) {
            error = win::system_message(GetLastError());
            return std::nullopt;
        }
        if (n < buf.size()) {
            buf.resize(n);
            return fs::path(buf);
        }
        buf.resize(n + 1);
    }
}

}  // namespace

std::optional<fs::path> WindowsPlatform::final_path(const fs::path& path, std::string& error) {
    // Folders open only with backup semantics; nothing is read or written.
    HANDLE h = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = win::system_message(GetLastError());
        return std::nullopt;
    }
    auto p = handle_final_path(h, error);
    CloseHandle(h);
    return p;
}

std::unique_ptr<PinnedFile> WindowsPlatform::pin_file(const fs::path& file, std::string& error) {
    // Shared for reading only: opening it to write, to delete or to rename fails with a sharing
    // violation while the handle is open.
    HANDLE h = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = win::system_message(GetLastError());
        return nullptr;
    }
    return std::make_unique<WinPinnedFile>(h);
}

std::chrono::system_clock::time_point WindowsPlatform::now() {
    return std::chrono::system_clock::now();
}

// The local offset at an instant, with the rules of that instant's year.
std::chrono::seconds WindowsPlatform::utc_offset(std::chrono::system_clock::time_point at) {
    const FILETIME utc_ft = to_filetime(at);
    SYSTEMTIME utc, local;
    TIME_ZONE_INFORMATION tz{};
    if (!FileTimeToSystemTime(&utc_ft, &utc) ||
        !GetTimeZoneInformationForYear(utc.wYear, nullptr, &tz) ||
        !SystemTimeToTzSpecificLocalTime(&tz, &utc, &local)) {
        return std::chrono::seconds(0);
    }
    FILETIME local_ft;
    if (!SystemTimeToFileTime(&local, &local_ft)) return std::chrono::seconds(0);
    const auto diff = static_cast<std::int64_t>(filetime_100ns(local_ft)) -
                      static_cast<std::int64_t>(filetime_100ns(utc_ft));
    // Offsets are whole minutes; the instant's own sub-second part drops out here.
    return std::chrono::seconds((diff + (diff >= 0 ? 5000000 : -5000000)) / 10000000);
}

}  // namespace vantrel::platform

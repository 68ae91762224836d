// Program runs on Windows: CreateProcessW without a console window, standard input from NUL,
// both output streams read at once through overlapped pipes (a child that fills one pipe while
// we wait on the other never blocks), and the program found as Windows' own search would.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "core/text.h"
#include "platform/windows/win_platform.h"
#include "platform/windows/win_util.h"

namespace vantrel::platform {

using win::Handle;

namespace {

StartFailure failure(DWORD code) {
    return StartFailure{win::system_message(code), static_cast<int>(code)};
}

bool is_file(const std::wstring& path) {
    const DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool ends_with_exe(std::wstring_view s) {
    if (s.size() < 4) return false;
    std::wstring tail(s.substr(s.size() - 4));
    for (auto& c : tail) c = static_cast<wchar_t>(towlower(c));
    return tail == L".exe";
}

std::wstring module_dir() {
    const std::wstring path = win::module_path();
    const auto slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

std::wstring system_dir(UINT (*query)(LPWSTR, UINT)) {
    wchar_t buf[MAX_PATH];
    const UINT n = query(buf, MAX_PATH);
    return n > 0 && n < MAX_PATH ? std::wstring(buf, n) : std::wstring();
}

// Where a bare program name is looked for: the application's folder, the system folders, then
// the folders of PATH, in order. The current folder is not searched, so a program planted
// beside a document is never started in place of the system's.
std::vector<std::wstring> search_dirs() {
    std::vector<std::wstring> dirs;
    dirs.push_back(module_dir());
    dirs.push_back(system_dir(GetSystemDirectoryW));
    dirs.push_back(system_dir(GetWindowsDirectoryW));
    const DWORD n = GetEnvironmentVariableW(L"PATH", nullptr, 0);
    if (n > 0) {
        std::wstring path(n, L'\0');
        path.resize(GetEnvironmentVariableW(L"PATH", path.data(), n));
        std::size_t start = 0;
        while (start <= path.size()) {
            auto end = path.find(L';', start);
            if (end == std::wstring::npos) end = path.size();
            std::wstring dir = path.substr(start, end - start);
            dir.erase(std::remove(dir.begin(), dir.end(), L'"'), dir.end());
            if (!dir.empty()) dirs.push_back(std::move(dir));
            start = end + 1;
        }
    }
    return dirs;
}

// The file to start for `program`: a bare name is searched (".exe" added when it has no
// extension), a path is taken as it is (".exe" added when only that form exists).
std::variant<std::wstring, StartFailure> resolve_program(const std::string& program) {
    const auto wide = win::widen(program);
    if (!wide || wide->empty()) return failure(ERROR_INVALID_PARAMETER);
    if (wide->find_first_of(L"\\/:") != std::wstring::npos) {
        if (!ends_with_exe(*wide) && is_file(*wide + L".exe")) return *wide + L".exe";
        return *wide;
    }
    std::wstring name = *wide;
    if (name.find(L'.') == std::wstring::npos) name += L".exe";
    for (const auto& dir : search_dirs()) {
        if (dir.empty()) continue;
        std::wstring candidate = dir;
        if (candidate.back() != L'\\' && candidate.back() != L'/') candidate += L'\\';
        candidate += name;
        if (is_file(candidate)) return candidate;
    }
    return failure(ERROR_FILE_NOT_FOUND);
}

using win::command_line;

// Child ends of pipes are inheritable only while one process is being created, so a child
// started by another thread at the same moment never inherits them (and never holds another
// child's output open).
std::mutex g_create_mutex;
std::atomic<unsigned> g_pipe_counter{0};

SECURITY_ATTRIBUTES inheritable() {
    return SECURITY_ATTRIBUTES{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
}

Handle open_nul(DWORD access) {
    auto sa = inheritable();
    return Handle(CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                              OPEN_EXISTING, 0, nullptr));
}

// A pipe whose read end (ours) is overlapped and whose write end (the child's) is inheritable.
bool overlapped_pipe(Handle& read, Handle& write) {
    const std::wstring name =
        L"\\\\.\\pipe\\vantrel-run-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
        std::to_wstring(g_pipe_counter.fetch_add(1)) + L"-" + std::to_wstring(GetTickCount64());
    read.reset(CreateNamedPipeW(
        name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 65536,
        65536, 0, nullptr));
    if (!read) return false;
    auto sa = inheritable();
    write.reset(CreateFileW(name.c_str(), GENERIC_WRITE, 0, &sa, OPEN_EXISTING, 0, nullptr));
    return static_cast<bool>(write);
}

// Starts the program with the three standard handles; only those are inherited.
std::variant<PROCESS_INFORMATION, StartFailure> create(const std::string& program,
                                                       const std::vector<std::string>& args,
                                                       HANDLE in, HANDLE out, HANDLE err) {
    auto exe = resolve_program(program);
    if (auto* f = std::get_if<StartFailure>(&exe)) return *f;
    auto cmd = command_line(std::get<std::wstring>(exe), args);
    if (!cmd) return failure(ERROR_INVALID_PARAMETER);

    STARTUPINFOEXW si{};
    si.StartupInfo.cb = sizeof si;
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    si.StartupInfo.hStdInput = in;
    si.StartupInfo.hStdOutput = out;
    si.StartupInfo.hStdError = err;
    HANDLE list[3] = {in, out, err};
    const DWORD count = err == out ? 2 : 3;
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<unsigned char> attrs(size);
    auto* attr_list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attrs.data());
    DWORD flags = CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT;
    bool with_list = false;
    if (size > 0 && InitializeProcThreadAttributeList(attr_list, 1, 0, &size)) {
        if (UpdateProcThreadAttribute(attr_list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, list,
                                      count * sizeof(HANDLE), nullptr, nullptr)) {
            si.lpAttributeList = attr_list;
            si.StartupInfo.cb = sizeof si;
            flags |= EXTENDED_STARTUPINFO_PRESENT;
            with_list = true;
        } else {
            DeleteProcThreadAttributeList(attr_list);
        }
    }
    PROCESS_INFORMATION pi{};
    const BOOL ok = CreateProcessW(std::get<std::wstring>(exe).c_str(), cmd->data(), nullptr,
                                   nullptr, TRUE, flags, nullptr, nullptr, &si.StartupInfo, &pi);
    const DWORD error = ok ? 0 : GetLastError();
    if (with_list) DeleteProcThreadAttributeList(attr_list);
    if (!ok) return failure(error);
    return pi;
}

// One output stream read with overlapped reads.
struct Reader {
    HANDLE pipe = nullptr;
    std::string* sink = nullptr;
    Handle event{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    OVERLAPPED ov{};
    std::string buf = std::string(65536, '\0');
    bool open = true;
    bool pending = false;

    void start() {
        ov = OVERLAPPED{};
        ov.hEvent = event.get();
        if (ReadFile(pipe, buf.data(), static_cast<DWORD>(buf.size()), nullptr, &ov) ||
            GetLastError() == ERROR_IO_PENDING) {
            pending = true;
        } else {
            open = false;  // the child closed its end (ERROR_BROKEN_PIPE) or the pipe failed
        }
    }
    void finish() {
        pending = false;
        DWORD got = 0;
        if (GetOverlappedResult(pipe, &ov, &got, FALSE)) {
            sink->append(buf.data(), got);
            start();
        } else {
            open = false;
        }
    }
    void cancel() {
        if (!pending) return;
        CancelIoEx(pipe, &ov);
        DWORD got = 0;
        GetOverlappedResult(pipe, &ov, &got, TRUE);
        pending = false;
        open = false;
    }
};

// Milliseconds left until the run's deadline; INFINITE when it has none.
class Deadline {
  public:
    explicit Deadline(const std::optional<std::chrono::milliseconds>& timeout)
        : set_(timeout.has_value()),
          at_(std::chrono::steady_clock::now() + timeout.value_or(std::chrono::milliseconds(0))) {}
    DWORD remaining_ms() const {
        if (!set_) return INFINITE;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            at_ - std::chrono::steady_clock::now());
        return left.count() <= 0
                   ? 0
                   : static_cast<DWORD>(std::min<long long>(left.count(), 0x7FFFFFFE));
    }

  private:
    bool set_;
    std::chrono::steady_clock::time_point at_;
};

class WinChild final : public Child {
  public:
    WinChild(Handle process, DWORD pid, Handle out)
        : process_(std::move(process)), pid_(pid), out_(std::move(out)) {}

    std::string read_some(std::size_t max) override {
        std::string buf(std::max<std::size_t>(max, 1), '\0');
        for (;;) {
            DWORD got = 0;
            if (!ReadFile(out_.get(), buf.data(), static_cast<DWORD>(buf.size()), &got, nullptr)) {
                return {};  // ERROR_BROKEN_PIPE: the stream ended
            }
            if (got > 0) {
                buf.resize(got);
                return buf;
            }
        }
    }
    bool kill() override {
        if (TerminateProcess(process_.get(), 1)) return true;
        DWORD code = 0;
        return GetExitCodeProcess(process_.get(), &code) && code != STILL_ACTIVE;
    }
    std::optional<std::uint32_t> wait() override {
        if (WaitForSingleObject(process_.get(), INFINITE) != WAIT_OBJECT_0) return std::nullopt;
        DWORD code = 0;
        if (!GetExitCodeProcess(process_.get(), &code)) return std::nullopt;
        return code;
    }
    std::uint32_t pid() const override { return pid_; }

  private:
    Handle process_;
    DWORD pid_;
    Handle out_;
};

}  // namespace

RunOutcome WindowsPlatform::run(const std::string& program, const std::vector<std::string>& args,
                                const RunOptions& options) {
    Handle out_read, err_read, process;
    {
        std::lock_guard lock(g_create_mutex);
        Handle out_write, err_write;
        Handle in = open_nul(GENERIC_READ);
        if (!in || !overlapped_pipe(out_read, out_write) || !overlapped_pipe(err_read, err_write)) {
            return failure(GetLastError());
        }
        auto started = create(program, args, in.get(), out_write.get(), err_write.get());
        if (auto* f = std::get_if<StartFailure>(&started)) return *f;
        const auto& pi = std::get<PROCESS_INFORMATION>(started);
        CloseHandle(pi.hThread);
        process.reset(pi.hProcess);
    }  // our copies of the child's ends close here, so the streams end when the child's do

    ProgramExit result;
    const Deadline deadline(options.timeout);
    Reader readers[2];
    readers[0].pipe = out_read.get();
    readers[0].sink = &result.out;
    readers[1].pipe = err_read.get();
    readers[1].sink = &result.err;
    for (auto& r : readers) r.start();
    for (;;) {
        HANDLE waits[2];
        Reader* owners[2];
        DWORD n = 0;
        for (auto& r : readers) {
            if (r.open && r.pending) {
                waits[n] = r.event.get();
                owners[n++] = &r;
            }
        }
        if (n == 0) break;
        const DWORD w = WaitForMultipleObjects(n, waits, FALSE, deadline.remaining_ms());
        if (w == WAIT_TIMEOUT) {
            result.timed_out = true;
            break;
        }
        if (w >= WAIT_OBJECT_0 + n) break;
        owners[w - WAIT_OBJECT_0]->finish();
    }
    if (!result.timed_out &&
        WaitForSingleObject(process.get(), deadline.remaining_ms()) == WAIT_TIMEOUT) {
        result.timed_out = true;
    }
    if (result.timed_out) {
        TerminateProcess(process.get(), 1);
        for (auto& r : readers) r.cancel();
        WaitForSingleObject(process.get(), 5000);
        return result;
    }
    DWORD code = 0;
    if (GetExitCodeProcess(process.get(), &code)) result.exit_code = code;
    return result;
}

std::variant<std::unique_ptr<Child>, StartFailure> WindowsPlatform::spawn(
    const std::string& program, const std::vector<std::string>& args) {
    Handle out_read, process;
    DWORD pid = 0;
    {
        std::lock_guard lock(g_create_mutex);
        Handle out_write;
        HANDLE r = nullptr, w = nullptr;
        auto sa = inheritable();
        if (!CreatePipe(&r, &w, &sa, 65536)) return failure(GetLastError());
        out_read.reset(r);
        out_write.reset(w);
        SetHandleInformation(r, HANDLE_FLAG_INHERIT, 0);
        Handle in = open_nul(GENERIC_READ);
        Handle err = open_nul(GENERIC_WRITE);
        if (!in || !err) return failure(GetLastError());
        auto started = create(program, args, in.get(), out_write.get(), err.get());
        if (auto* f = std::get_if<StartFailure>(&started)) return *f;
        const auto& pi = std::get<PROCESS_INFORMATION>(started);
        CloseHandle(pi.hThread);
        process.reset(pi.hProcess);
        pid = pi.dwProcessId;
    }
    return std::unique_ptr<Child>(
        std::make_unique<WinChild>(std::move(process), pid, std::move(out_read)));
}

// Console programs write the console's output code page when piped (the OEM code page, since
// a windowed program has no console of its own): text that is not UTF-8 is read in it.
std::string WindowsPlatform::decode_console_output(std::string_view bytes) {
    if (bytes.empty() || text::is_valid_utf8(bytes)) return text::utf8_lossy(bytes);
    UINT cp = GetConsoleOutputCP();
    if (cp == 0) cp = GetOEMCP();
    const int n =
        MultiByteToWideChar(cp, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    if (n <= 0) return text::utf8_lossy(bytes);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(cp, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(), n);
    return win::narrow(wide);
}

}  // namespace vantrel::platform

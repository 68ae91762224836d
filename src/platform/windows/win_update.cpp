// What the self-updater needs of Windows: one GET through WinHTTP (the system's proxy settings
// and trusted roots), a downloaded installer started through the shell, and this executable
// started again (after that installer's end, through a small waiting step).
// clang-format off
#include <windows.h>
#include <shellapi.h>
#include <winhttp.h>
// clang-format on

#include <algorithm>
#include <chrono>
#include <fstream>
#include <limits>
#include <vector>

#include "core/text.h"
#include "platform/windows/win_platform.h"
#include "platform/windows/win_util.h"

namespace vantrel::platform {

namespace {

class Internet {
  public:
    explicit Internet(HINTERNET h = nullptr) : h_(h) {}
    Internet(const Internet&) = delete;
    Internet& operator=(const Internet&) = delete;
    ~Internet() {
        if (h_) WinHttpCloseHandle(h_);
    }
    HINTERNET get() const { return h_; }
    explicit operator bool() const { return h_ != nullptr; }

  private:
    HINTERNET h_;
};

// WinHTTP's message for its own error numbers (12001-12192), else the system's.
std::string winhttp_message(DWORD code) {
    if (code >= 12000 && code < 13000) {
        wchar_t* buf = nullptr;
        const DWORD n = FormatMessageW(
            FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE |
                FORMAT_MESSAGE_IGNORE_INSERTS,
            GetModuleHandleW(L"winhttp.dll"), code, 0, reinterpret_cast<LPWSTR>(&buf), 0, nullptr);
        if (n && buf) {
            std::wstring text(buf, n);
            LocalFree(buf);
            while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r')) text.pop_back();
            return win::narrow(text) + " (" + std::to_string(code) + ")";
        }
        return "WinHTTP error " + std::to_string(code);
    }
    return win::system_message(code);
}

Error last_error(std::string_view what) {
    return fail(std::string(what) + ": " + winhttp_message(GetLastError()));
}

std::optional<std::wstring> query_text(HINTERNET request, DWORD what) {
    DWORD size = 0;
    WinHttpQueryHeaders(request, what, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &size,
                        WINHTTP_NO_HEADER_INDEX);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return std::nullopt;
    std::wstring text(size / sizeof(wchar_t), L'\0');
    if (!WinHttpQueryHeaders(request, what, WINHTTP_HEADER_NAME_BY_INDEX, text.data(), &size,
                             WINHTTP_NO_HEADER_INDEX)) {
        return std::nullopt;
    }
    text.resize(size / sizeof(wchar_t));
    return text;
}

std::optional<std::uint64_t> parse_length(const std::wstring& text) {
    if (text.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9' || v > (UINT64_MAX - 9) / 10) return std::nullopt;
        v = v * 10 + static_cast<std::uint64_t>(c - L'0');
    }
    return v;
}

}  // namespace

Result<HttpAnswer> WindowsPlatform::http_get(const HttpGet& request) {
    const auto wide_url = win::widen(request.url);
    if (!wide_url) return fail("the address holds a NUL character");
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUrlPathLength =
        parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(wide_url->c_str(), 0, 0, &parts)) return last_error("bad address");
    const bool secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
    if (!secure && parts.nScheme != INTERNET_SCHEME_HTTP) return fail("not an http address");
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
    path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (path.empty()) path = L"/";

    const auto started = std::chrono::steady_clock::now();
    const auto out_of_time = [&] {
        return std::chrono::steady_clock::now() - started > request.timeout;
    };
    const int step_ms = static_cast<int>(
        std::min<long long>(request.timeout.count(), std::numeric_limits<int>::max()));

    Internet session(WinHttpOpen(L"Vantrel", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                 WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session) return last_error("cannot open a network session");
    WinHttpSetTimeouts(session.get(), step_ms, step_ms, step_ms, step_ms);
    Internet connection(WinHttpConnect(session.get(), host.c_str(), parts.nPort, 0));
    if (!connection) return last_error("cannot connect");
    Internet req(WinHttpOpenRequest(connection.get(), L"GET", path.c_str(), nullptr,
                                    WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                    secure ? WINHTTP_FLAG_SECURE : 0));
    if (!req) return last_error("cannot make the request");
    if (!request.follow_redirects) {
        DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
        WinHttpSetOption(req.get(), WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy);
    }
    if (!WinHttpSendRequest(req.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0,
                            0, 0) ||
        !WinHttpReceiveResponse(req.get(), nullptr)) {
        return last_error("the request failed");
    }

    HttpAnswer answer;
    DWORD status = 0, size = sizeof status;
    if (!WinHttpQueryHeaders(req.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size,
                             WINHTTP_NO_HEADER_INDEX)) {
        return last_error("no status in the answer");
    }
    answer.status = static_cast<int>(status);
    if (answer.status >= 400) {
        return fail("The requested URL returned error: " + std::to_string(answer.status));
    }
    if (answer.status >= 300 && answer.status < 400) {
        if (const auto location = query_text(req.get(), WINHTTP_QUERY_LOCATION)) {
            answer.location = win::narrow(*location);
        }
        return answer;
    }
    if (const auto length = query_text(req.get(), WINHTTP_QUERY_CONTENT_LENGTH)) {
        answer.content_length = parse_length(*length);
    }
    if (request.max_bytes && answer.content_length && *answer.content_length > request.max_bytes) {
        return fail("the body is larger than " + std::to_string(request.max_bytes) + " bytes");
    }

    std::ofstream file;
    auto discard = [&](Error e) -> Result<HttpAnswer> {
        if (file.is_open()) {
            file.close();
            std::error_code ec;
            fs::remove(request.to_file, ec);
        }
        return e;
    };
    if (!request.to_file.empty()) {
        file.open(request.to_file, std::ios::binary | std::ios::trunc);
        if (!file) return fail("cannot write " + path_utf8(request.to_file));
    }
    std::vector<char> buffer(64 * 1024);
    while (true) {
        DWORD got = 0;
        if (!WinHttpReadData(req.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got)) {
            return discard(last_error("the transfer broke"));
        }
        if (got == 0) break;
        answer.received += got;
        if (request.max_bytes && answer.received > request.max_bytes) {
            return discard(
                fail("the body is larger than " + std::to_string(request.max_bytes) + " bytes"));
        }
        if (file.is_open()) {
            if (!file.write(buffer.data(), got)) {
                return discard(fail("cannot write " + path_utf8(request.to_file)));
            }
        } else {
            answer.body.append(buffer.data(), got);
        }
        if (request.on_chunk && !request.on_chunk(got, answer.content_length)) {
            return discard(fail("the transfer was stopped"));
        }
        if (out_of_time()) return discard(fail("the transfer took too long"));
    }
    if (answer.content_length && answer.received != *answer.content_length) {
        return discard(fail("the body ended after " + std::to_string(answer.received) + " of " +
                            std::to_string(*answer.content_length) + " bytes"));
    }
    if (file.is_open()) {
        file.close();
        if (!file) return discard(fail("cannot write " + path_utf8(request.to_file)));
    }
    return answer;
}

Status WindowsPlatform::start_installer(const fs::path& file,
                                        const std::vector<std::string>& args) {
    std::wstring parameters;
    for (const auto& a : args) {
        const auto wide = win::widen(a);
        if (!wide || a.find('\0') != std::string::npos) {
            return fail("an argument holds a NUL character");
        }
        if (!parameters.empty()) parameters.push_back(L' ');
        win::append_argument(parameters, *wide);
    }
    const std::wstring path = file.wstring();
    // Through the shell with its default verb: an installer whose manifest (or Windows'
    // installer detection) asks for administrator rights gets the consent prompt, where
    // CreateProcess fails with ERROR_ELEVATION_REQUIRED. It is not waited for: this process
    // lets go of its files and ends, so that the installer can replace them.
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpFile = path.c_str();
    info.lpParameters = parameters.empty() ? nullptr : parameters.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&info)) return fail(win::system_message(GetLastError()));
    if (info.hProcess) installer_.reset(info.hProcess, [](void* h) { CloseHandle(h); });
    return {};
}

std::string waiting_step_script(std::uintptr_t handle, std::string_view exe,
                                std::string_view args) {
    const auto quote = [](std::string_view t) {
        std::string q = "'";
        for (const char c : t) {
            q.push_back(c);
            if (c == '\'') q.push_back('\'');
        }
        q.push_back('\'');
        return q;
    };
    std::string s =
        "$w=New-Object Threading.ManualResetEvent $false; $w.SafeWaitHandle=New-Object "
        "Microsoft.Win32.SafeHandles.SafeWaitHandle ([IntPtr]" +
        std::to_string(handle) + "),$true; [void]$w.WaitOne(); Start-Process -FilePath " +
        quote(exe);
    if (!args.empty()) s += " -ArgumentList " + quote(args);
    return s;
}

namespace {

// After an installer: a hidden powershell that waits on the installer's process (its handle
// inherited, the one handle it gets) and then starts the installed executable.
Status start_after_installer(HANDLE installer, const std::wstring& exe,
                             const std::vector<std::string>& args) {
    std::wstring tail;
    for (const auto& a : args) {
        const auto wide = win::widen(a);
        if (!wide || a.find('\0') != std::string::npos) {
            return fail("an argument holds a NUL character");
        }
        if (!tail.empty()) tail.push_back(L' ');
        win::append_argument(tail, *wide);
    }
    HANDLE inherited = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), installer, GetCurrentProcess(), &inherited,
                         SYNCHRONIZE, TRUE, 0)) {
        return fail(win::system_message(GetLastError()));
    }
    win::Handle keep(inherited);
    const std::string script = waiting_step_script(reinterpret_cast<std::uintptr_t>(inherited),
                                                   win::narrow(exe), win::narrow(tail));
    wchar_t system[MAX_PATH];
    const UINT n = GetSystemDirectoryW(system, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return fail(win::system_message(GetLastError()));
    const std::wstring powershell =
        std::wstring(system, n) + L"\\WindowsPowerShell\\v1.0\\powershell.exe";
    auto cmd = win::command_line(powershell, {"-NoProfile", "-NonInteractive", "-ExecutionPolicy",
                                              "Bypass", "-WindowStyle", "Hidden", "-EncodedCommand",
                                              text::base64_encode(text::utf8_to_utf16le(script))});
    if (!cmd) return fail("an argument holds a NUL character");

    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<char> attributes(size);
    STARTUPINFOEXW si{};
    si.StartupInfo.cb = sizeof si;
    si.lpAttributeList = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
    if (!InitializeProcThreadAttributeList(si.lpAttributeList, 1, 0, &size) ||
        !UpdateProcThreadAttribute(si.lpAttributeList, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                   &inherited, sizeof inherited, nullptr, nullptr)) {
        return fail(win::system_message(GetLastError()));
    }
    PROCESS_INFORMATION pi{};
    const BOOL ok = CreateProcessW(powershell.c_str(), cmd->data(), nullptr, nullptr, TRUE,
                                   EXTENDED_STARTUPINFO_PRESENT | CREATE_NO_WINDOW, nullptr,
                                   nullptr, &si.StartupInfo, &pi);
    const DWORD error = GetLastError();
    DeleteProcThreadAttributeList(si.lpAttributeList);
    if (!ok) return fail("cannot start the executable again: " + win::system_message(error));
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return {};
}

}  // namespace

Status WindowsPlatform::start_again(const std::vector<std::string>& args) {
    const std::wstring exe = win::module_path();
    if (exe.empty()) return fail("cannot find the running executable");
    if (installer_) return start_after_installer(installer_.get(), exe, args);
    auto cmd = win::command_line(exe, args);
    if (!cmd) return fail("an argument holds a NUL character");

    // The standard handles alone are inherited, and only those that exist.
    std::vector<HANDLE> inherit;
    for (DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
        HANDLE h = GetStdHandle(which);
        DWORD flags = 0;
        if (h && h != INVALID_HANDLE_VALUE && GetHandleInformation(h, &flags) &&
            std::find(inherit.begin(), inherit.end(), h) == inherit.end()) {
            SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
            inherit.push_back(h);
        }
    }
    STARTUPINFOEXW si{};
    si.StartupInfo.cb = sizeof si;
    std::vector<char> attributes;
    DWORD flags = 0;
    if (!inherit.empty()) {
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        attributes.resize(size);
        si.lpAttributeList = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
        if (!InitializeProcThreadAttributeList(si.lpAttributeList, 1, 0, &size) ||
            !UpdateProcThreadAttribute(si.lpAttributeList, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                       inherit.data(), inherit.size() * sizeof(HANDLE), nullptr,
                                       nullptr)) {
            return fail(win::system_message(GetLastError()));
        }
        si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
        si.StartupInfo.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        si.StartupInfo.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
        si.StartupInfo.hStdError = GetStdHandle(STD_ERROR_HANDLE);
        flags |= EXTENDED_STARTUPINFO_PRESENT;
    }
    PROCESS_INFORMATION pi{};
    const BOOL ok =
        CreateProcessW(exe.c_str(), cmd->data(), nullptr, nullptr, inherit.empty() ? FALSE : TRUE,
                       flags, nullptr, nullptr, &si.StartupInfo, &pi);
    const DWORD error = GetLastError();
    if (si.lpAttributeList) DeleteProcThreadAttributeList(si.lpAttributeList);
    if (!ok) return fail("cannot start the executable again: " + win::system_message(error));
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return {};
}

}  // namespace vantrel::platform

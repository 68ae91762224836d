// Windows paths, drive probes, detached starts and whole-file replacement through Win32.
#include <windows.h>

#include <algorithm>
#include <atomic>

#include "platform/windows/win_platform.h"
#include "platform/windows/win_util.h"

namespace vantrel::platform {

namespace {

bool is_drive_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool is_sep(char c) {
    return c == '\\' || c == '/';
}

}  // namespace

// "X:\..." and "\\server\share\..." are absolute; the text is the path.
std::optional<fs::path> WindowsPlatform::windows_path(std::string_view text) {
    const bool drive =
        text.size() >= 3 && is_drive_letter(text[0]) && text[1] == ':' && is_sep(text[2]);
    const bool unc = text.size() >= 3 && is_sep(text[0]) && is_sep(text[1]) && !is_sep(text[2]);
    if (!drive && !unc) return std::nullopt;
    const auto wide = win::widen(text);
    if (!wide) return std::nullopt;
    return fs::path(*wide);
}

// A drive without its medium (an empty card reader) would show a "no disk" box to the user
// unless critical errors are kept from the user for the probe.
std::optional<fs::path> WindowsPlatform::drive_root(char letter) {
    if (!is_drive_letter(letter)) return std::nullopt;
    const wchar_t root[] = {static_cast<wchar_t>(letter), L':', L'\\', 0};
    DWORD old_mode = 0;
    const BOOL mode_set = SetThreadErrorMode(SEM_FAILCRITICALERRORS, &old_mode);
    const DWORD attrs = GetFileAttributesW(root);
    if (mode_set) SetThreadErrorMode(old_mode, nullptr);
    if (attrs == INVALID_FILE_ATTRIBUTES || !(attrs & FILE_ATTRIBUTE_DIRECTORY)) {
        return std::nullopt;
    }
    return fs::path(root);
}

std::optional<StartFailure> WindowsPlatform::start_detached(const std::string& program,
                                                            const std::string& tail) {
    const auto exe = win::widen(program);
    const auto rest = win::widen(tail);
    if (!exe || !rest || program.find('"') != std::string::npos) {
        return StartFailure{win::system_message(ERROR_INVALID_PARAMETER), ERROR_INVALID_PARAMETER};
    }
    std::wstring cmd = L"\"" + *exe + L"\"";
    if (!rest->empty()) cmd += L" " + *rest;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    const bool bare = program.find_first_of("/\\") == std::string::npos;
    // A bare name goes through the program search (the command line's first part); a path is
    // started as it is.
    if (!CreateProcessW(bare ? nullptr : exe->c_str(), cmd.data(), nullptr, nullptr, FALSE,
                        CREATE_NEW_PROCESS_GROUP | CREATE_DEFAULT_ERROR_MODE, nullptr, nullptr, &si,
                        &pi)) {
        const DWORD err = GetLastError();
        return StartFailure{win::system_message(err), static_cast<int>(err)};
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return std::nullopt;
}

std::optional<std::string> WindowsPlatform::replace_file(const fs::path& path,
                                                         std::string_view bytes) {
    static std::atomic<unsigned> counter{0};
    fs::path tmp = path;
    tmp += L".vantrel-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
           std::to_wstring(counter++) + L".tmp";
    win::Handle h(CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h) return win::system_message(GetLastError());
    const auto give_up = [&](DWORD err) -> std::optional<std::string> {
        h.reset();
        DeleteFileW(tmp.c_str());
        return win::system_message(err);
    };
    std::size_t done = 0;
    while (done < bytes.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1 << 30));
        DWORD written = 0;
        if (!WriteFile(h.get(), bytes.data() + done, chunk, &written, nullptr)) {
            return give_up(GetLastError());
        }
        done += written;
    }
    if (!FlushFileBuffers(h.get())) return give_up(GetLastError());
    h.reset();
    // ReplaceFileW keeps the old file's attributes and security; a missing target is simply
    // moved into place.
    if (ReplaceFileW(path.c_str(), tmp.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                     nullptr)) {
        return std::nullopt;
    }
    DWORD err = GetLastError();
    if (err == ERROR_FILE_NOT_FOUND &&
        MoveFileExW(tmp.c_str(), path.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return std::nullopt;
    }
    if (err == ERROR_FILE_NOT_FOUND) err = GetLastError();
    DeleteFileW(tmp.c_str());
    return win::system_message(err);
}

}  // namespace vantrel::platform

// Windows paths, drive probes, detached starts and whole-file replacement through Win32.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>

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

// GetFileAttributesW reports a link's own attributes, never its target's.
bool WindowsPlatform::entry_exists(const fs::path& path) {
    if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    const DWORD code = GetLastError();
    return code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND;
}

// The entry's own attributes: a link (symbolic, junction, mount point) carries the reparse-point
// attribute whatever it points to.
bool WindowsPlatform::is_link(const fs::path& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    }
    const DWORD code = GetLastError();
    return code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND;
}

// Shared for reading, writing and deleting, so that a writer that shares its file for reading
// goes on unhindered.
std::optional<std::string> WindowsPlatform::read_shared(const fs::path& file, std::uint64_t offset,
                                                        std::size_t max, std::uint64_t& size,
                                                        std::string& error) {
    win::Handle h(CreateFileW(file.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h) {
        error = win::system_message(GetLastError());
        return std::nullopt;
    }
    LARGE_INTEGER length{};
    if (!GetFileSizeEx(h.get(), &length)) {
        error = win::system_message(GetLastError());
        return std::nullopt;
    }
    size = static_cast<std::uint64_t>(length.QuadPart);
    std::string bytes;
    if (size > offset) {
        bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(size - offset, max)));
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        OVERLAPPED at{};
        const std::uint64_t from = offset + done;
        at.Offset = static_cast<DWORD>(from & 0xFFFFFFFFu);
        at.OffsetHigh = static_cast<DWORD>(from >> 32);
        DWORD n = 0;
        const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
        if (!ReadFile(h.get(), bytes.data() + done, ask, &n, &at)) {
            const DWORD code = GetLastError();
            if (code == ERROR_HANDLE_EOF) break;
            error = win::system_message(code);
            return std::nullopt;
        }
        if (n == 0) break;
        done += n;
    }
    bytes.resize(done);
    return bytes;
}

namespace {

// FILETIME counts 100 ns ticks from 1601-01-01; the Unix epoch is this many ticks later.
constexpr std::int64_t kUnixEpochTicks = 116444736000000000LL;
using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>;

}  // namespace

std::optional<std::chrono::system_clock::time_point> WindowsPlatform::last_write_time(
    const fs::path& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
    const std::int64_t ticks =
        (static_cast<std::int64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
        data.ftLastWriteTime.dwLowDateTime;
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            Ticks(ticks - kUnixEpochTicks)));
}

std::optional<std::string> WindowsPlatform::set_last_write_time(
    const fs::path& path, std::chrono::system_clock::time_point at) {
    const std::int64_t ticks =
        std::chrono::ceil<Ticks>(at.time_since_epoch()).count() + kUnixEpochTicks;
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFF);
    ft.dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(ticks) >> 32);
    HANDLE h = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return win::system_message(GetLastError());
    const BOOL ok = SetFileTime(h, nullptr, nullptr, &ft);
    const DWORD code = ok ? 0 : GetLastError();
    CloseHandle(h);
    if (!ok) return win::system_message(code);
    return std::nullopt;
}

}  // namespace vantrel::platform

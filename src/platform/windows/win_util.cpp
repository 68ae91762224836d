#include "platform/windows/win_util.h"

#include <sddl.h>

#include <memory>
#include <vector>

#include "core/text.h"

namespace vantrel::platform::win {

std::optional<std::wstring> widen(std::string_view utf8) {
    if (utf8.find('\0') != std::string_view::npos) return std::nullopt;
    const std::string bytes = text::utf8_to_utf16le(utf8);
    std::wstring out(bytes.size() / 2, L'\0');
    // Joins the low and high byte of each unit; going through unsigned char keeps a byte above
    // 0x7F from spreading its sign into the other half. The bytes AC 20 become 0x20AC.
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = static_cast<wchar_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                      (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    }
    return out;
}

std::string narrow(std::wstring_view wide) {
    std::string bytes;
    bytes.reserve(wide.size() * 2);
    for (wchar_t c : wide) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>((c >> 8) & 0xFF));
    }
    return text::utf16le_to_utf8(bytes);
}

std::wstring module_path() {
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return {};
        // A full buffer means the path was cut, so only a smaller count ends the loop; otherwise
        // the size doubles, from 260 to 520 and on.
        if (n < buf.size()) {
            buf.resize(n);
            return buf;
        }
        buf.resize(buf.size() * 2);
    }
}

std::string system_message(DWORD code) {
    wchar_t* buf = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and writes its address into buf, hence
    // the cast; LocalFree must release it.
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
    if (n == 0 || !buf) return "Error " + std::to_string(code);
    std::wstring msg(buf, n);
    LocalFree(buf);
    while (!msg.empty() && (msg.back() == L'\r' || msg.back() == L'\n' || msg.back() == L' ')) {
        msg.pop_back();
    }
    return narrow(msg);
}

std::optional<std::wstring> sid_text(PSID sid) {
    wchar_t* text = nullptr;
    if (!sid || !ConvertSidToStringSidW(sid, &text)) return std::nullopt;
    std::wstring out(text);
    LocalFree(text);
    return out;
}

std::optional<std::wstring> token_user_sid(HANDLE token) {
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    if (size == 0) return std::nullopt;
    std::vector<unsigned char> buf(size);
    if (!GetTokenInformation(token, TokenUser, buf.data(), size, &size)) return std::nullopt;
    return sid_text(reinterpret_cast<TOKEN_USER*>(buf.data())->User.Sid);
}

std::optional<std::wstring> current_user_sid() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return std::nullopt;
    Handle owned(token);
    return token_user_sid(token);
}

std::optional<std::wstring> process_user_sid(DWORD pid) {
    Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process) return std::nullopt;
    HANDLE token = nullptr;
    if (!OpenProcessToken(process.get(), TOKEN_QUERY, &token)) return std::nullopt;
    Handle owned(token);
    return token_user_sid(token);
}

// One argument quoted by the rules that CommandLineToArgvW and the C runtime undo: inside
// quotes, backslashes are literal unless they come before a quote, where each is doubled and
// the quote escaped.
void append_argument(std::wstring& cmd, std::wstring_view arg) {
    // An empty argument must be quoted too, or it would vanish from the command line.
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
        cmd.append(arg);
        return;
    }
    cmd.push_back(L'"');
    std::size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            // A run of n backslashes before a quote becomes 2n + 1: one backslash and a quote turn
            // into three backslashes and the quote.
            cmd.append(backslashes * 2 + 1, L'\\');
        } else {
            cmd.append(backslashes, L'\\');
        }
        backslashes = 0;
        cmd.push_back(c);
    }
    // The closing quote follows this run, so it is doubled: a path with a space that ends in one
    // backslash gets two.
    cmd.append(backslashes * 2, L'\\');
    cmd.push_back(L'"');
}

// The command line: the program (always quoted; a file name holds no quote) and the arguments.
std::optional<std::wstring> command_line(const std::wstring& exe,
                                         const std::vector<std::string>& args) {
    std::wstring cmd = L"\"" + exe + L"\"";
    for (const auto& a : args) {
        const auto w = widen(a);
        if (!w) return std::nullopt;
        cmd.push_back(L' ');
        append_argument(cmd, *w);
    }
    return cmd;
}

}  // namespace vantrel::platform::win

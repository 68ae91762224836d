// Small Win32 helpers of the Windows backend: UTF-8 <-> UTF-16, system messages, handles.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::platform::win {

// UTF-8 to UTF-16 (invalid sequences become U+FFFD). None when the text holds a NUL, which no
// Win32 string can carry.
std::optional<std::wstring> widen(std::string_view utf8);
// UTF-16 to UTF-8 (unpaired surrogates become U+FFFD).
std::string narrow(std::wstring_view wide);

// The running executable's full path; empty when it cannot be found.
std::wstring module_path();

// One argument quoted by the rules that CommandLineToArgvW and the C runtime undo.
void append_argument(std::wstring& cmd, std::wstring_view arg);
// A command line: the program (always quoted) and the arguments; none when an argument holds
// a NUL.
std::optional<std::wstring> command_line(const std::wstring& exe,
                                         const std::vector<std::string>& args);

// The system's message for an error number, without the trailing line break.
std::string system_message(DWORD code);

// Owns one kernel handle.
class Handle {
  public:
    Handle() = default;
    explicit Handle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    Handle(Handle&& o) noexcept : h_(o.release()) {}
    Handle& operator=(Handle&& o) noexcept {
        if (this != &o) reset(o.release());
        return *this;
    }
    ~Handle() { reset(); }

    HANDLE get() const { return h_; }
    explicit operator bool() const { return h_ != nullptr; }
    HANDLE release() {
        HANDLE h = h_;
        h_ = nullptr;
        return h;
    }
    void reset(HANDLE h = nullptr) {
        if (h_) CloseHandle(h_);
        h_ = h == INVALID_HANDLE_VALUE ? nullptr : h;
    }

  private:
    HANDLE h_ = nullptr;
};

// Owns one registry key.
class Key {
  public:
    Key() = default;
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    ~Key() {
        if (k_) RegCloseKey(k_);
    }
    HKEY get() const { return k_; }
    HKEY* out() { return &k_; }

  private:
    HKEY k_ = nullptr;
};

// The security identifier of the user this process runs as, in its text form ("S-1-5-21-...").
std::optional<std::wstring> current_user_sid();
// The same for the user another process runs as.
std::optional<std::wstring> process_user_sid(DWORD pid);
// The same for the user of a token.
std::optional<std::wstring> token_user_sid(HANDLE token);
// A security identifier in its text form.
std::optional<std::wstring> sid_text(PSID sid);

}  // namespace vantrel::platform::win

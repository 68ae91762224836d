// The Windows registry: values of every type as raw bytes, writes, deletes and enumeration,
// with Windows' own error numbers.
#include <windows.h>

#include "platform/windows/win_platform.h"
#include "platform/windows/win_util.h"

namespace vantrel::platform {

namespace {

HKEY hive(RegRoot root) {
    return root == RegRoot::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

// Opens `key` below the hive; the Windows error number on failure.
LSTATUS open_key(RegRoot root, const std::string& key, REGSAM access, win::Key& out) {
    const auto wkey = win::widen(key);
    if (!wkey) return ERROR_INVALID_PARAMETER;
    return RegOpenKeyExW(hive(root), wkey->c_str(), 0, access, out.out());
}

}  // namespace

std::optional<RegValue> WindowsPlatform::reg_get(RegRoot root, const std::string& key,
                                                 const std::string& name) {
    win::Key k;
    if (open_key(root, key, KEY_QUERY_VALUE, k) != ERROR_SUCCESS) return std::nullopt;
    const auto wname = win::widen(name);
    if (!wname) return std::nullopt;
    std::string data(256, '\0');
    for (;;) {
        DWORD type = 0;
        DWORD size = static_cast<DWORD>(data.size());
        const LSTATUS s = RegQueryValueExW(k.get(), wname->c_str(), nullptr, &type,
                                           reinterpret_cast<BYTE*>(data.data()), &size);
        if (s == ERROR_MORE_DATA) {
            // The value grew between two reads, or the buffer was short: ask again.
            data.resize(std::max<std::size_t>(size, data.size() * 2));
            continue;
        }
        if (s != ERROR_SUCCESS) return std::nullopt;
        data.resize(size);
        return RegValue{static_cast<RegType>(type), std::move(data)};
    }
}

RegStatus WindowsPlatform::reg_set(RegRoot root, const std::string& key, const std::string& name,
                                   const RegValue& value) {
    const auto wkey = win::widen(key);
    const auto wname = win::widen(name);
    if (!wkey || !wname) return RegStatus{ERROR_INVALID_PARAMETER};
    win::Key k;
    LSTATUS s = RegCreateKeyExW(hive(root), wkey->c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                KEY_SET_VALUE, nullptr, k.out(), nullptr);
    if (s != ERROR_SUCCESS) return RegStatus{static_cast<std::uint32_t>(s)};
    s = RegSetValueExW(k.get(), wname->c_str(), 0, static_cast<DWORD>(value.type),
                       reinterpret_cast<const BYTE*>(value.data.data()),
                       static_cast<DWORD>(value.data.size()));
    return RegStatus{static_cast<std::uint32_t>(s)};
}

RegStatus WindowsPlatform::reg_delete_value(RegRoot root, const std::string& key,
                                            const std::string& name) {
    win::Key k;
    LSTATUS s = open_key(root, key, KEY_SET_VALUE, k);
    if (s != ERROR_SUCCESS) return RegStatus{static_cast<std::uint32_t>(s)};
    const auto wname = win::widen(name);
    if (!wname) return RegStatus{ERROR_INVALID_PARAMETER};
    s = RegDeleteValueW(k.get(), wname->c_str());
    return RegStatus{static_cast<std::uint32_t>(s)};
}

std::optional<std::vector<std::string>> WindowsPlatform::reg_value_names(RegRoot root,
                                                                         const std::string& key) {
    win::Key k;
    if (open_key(root, key, KEY_QUERY_VALUE, k) != ERROR_SUCCESS) return std::nullopt;
    DWORD max_len = 0;
    if (RegQueryInfoKeyW(k.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         &max_len, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    std::vector<std::string> names;
    std::wstring buf(max_len + 1, L'\0');
    for (DWORD i = 0;; ++i) {
        DWORD len = static_cast<DWORD>(buf.size());
        const LSTATUS s =
            RegEnumValueW(k.get(), i, buf.data(), &len, nullptr, nullptr, nullptr, nullptr);
        if (s == ERROR_NO_MORE_ITEMS) break;
        if (s == ERROR_MORE_DATA) {  // a longer name was added meanwhile
            buf.resize(buf.size() * 2);
            --i;
            continue;
        }
        if (s != ERROR_SUCCESS) return std::nullopt;
        names.push_back(win::narrow(std::wstring_view(buf.data(), len)));
    }
    return names;
}

std::optional<std::vector<std::string>> WindowsPlatform::reg_subkey_names(RegRoot root,
                                                                          const std::string& key) {
    win::Key k;
    if (open_key(root, key, KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE, k) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    std::vector<std::string> names;
    std::wstring buf(256, L'\0');  // key names are at most 255 characters
    for (DWORD i = 0;; ++i) {
        DWORD len = static_cast<DWORD>(buf.size());
        const LSTATUS s =
            RegEnumKeyExW(k.get(), i, buf.data(), &len, nullptr, nullptr, nullptr, nullptr);
        if (s == ERROR_NO_MORE_ITEMS) break;
        if (s != ERROR_SUCCESS) return std::nullopt;
        names.push_back(win::narrow(std::wstring_view(buf.data(), len)));
    }
    return names;
}

}  // namespace vantrel::platform

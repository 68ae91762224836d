// The Windows registry: values of every type as raw bytes, writes, deletes and enumeration,
// with Windows' own error numbers.
#include <windows.h>

#include <algorithm>

#include "platform/windows/win_platform.h"
#include "platform/windows/win_util.h"

namespace vantrel::platform {

namespace {

// Each registry call widens its names, opens or creates the key below one of two hives, works on
// that handle and lets win::Key close it on return. Reads give an empty optional when the key
// cannot be opened, while writes and deletes give a RegStatus that also says whether the key or
// the value was at fault. Other processes may change a key during a call, so sizes measured
// beforehand are only a first guess and the reads retry with larger buffers. Any root other than
// LocalMachine means the current user's hive.
HKEY hive(RegRoot root) {
    return root == RegRoot::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

// Opens `key` below the hive; the Windows error number on failure.
LSTATUS open_key(RegRoot root, const std::string& key, REGSAM access, win::Key& out) {
    // Text that cannot be widened is reported as an ordinary registry error, so callers have a
    // single failure path.
    const auto wkey = win::widen(key);
    if (!wkey) return ERROR_INVALID_PARAMETER;
    return RegOpenKeyExW(hive(root), wkey->c_str(), 0, access, out.out());
}

// The flag at_key separates failures that share a number: deleting from a missing key and deleting
// a missing value both give ERROR_FILE_NOT_FOUND (2), with at_key true for the first and false for
// the second.
RegStatus status_of(LSTATUS s, bool at_key) {
    if (s == ERROR_SUCCESS) return {};
    const auto code = static_cast<std::uint32_t>(s);
    return RegStatus{code, win::system_message(code), at_key};
}

}  // namespace

// An empty name reads the key's default value. The bytes come back as stored, so string data keeps
// whatever terminator it was written with.
std::optional<RegValue> WindowsPlatform::reg_get(RegRoot root, const std::string& key,
                                                 const std::string& name) {
    win::Key k;
    if (open_key(root, key, KEY_QUERY_VALUE, k) != ERROR_SUCCESS) return std::nullopt;
    const auto wname = win::widen(name);
    if (!wname) return std::nullopt;
    std::string data(256, '\0');
    for (;;) {
        DWORD type = 0;
        // Windows overwrites size on each call, so it is set again from the buffer every time
        // round. A 300-byte value fails against the first 256 bytes and reports 300; the buffer
        // becomes max(300, 512) = 512, and the second read sets size back to 300.
        DWORD size = static_cast<DWORD>(data.size());
        const LSTATUS s = RegQueryValueExW(k.get(), wname->c_str(), nullptr, &type,
                                           reinterpret_cast<BYTE*>(data.data()), &size);
        if (s == ERROR_MORE_DATA) {
            // The value grew between two reads, or the buffer was short: ask again.
            data.resize(std::max<std::size_t>(size, data.size() * 2));
            continue;
        }
        if (s != ERROR_SUCCESS) return std::nullopt;
        // Cuts off the unused tail of the buffer; a value without data becomes an empty string,
        // not a failure.
        data.resize(size);
        return RegValue{static_cast<RegType>(type), std::move(data)};
    }
}

// Both names are widened before the registry is touched, so an unusable value name does not leave
// a newly created key behind.
RegStatus WindowsPlatform::reg_set(RegRoot root, const std::string& key, const std::string& name,
                                   const RegValue& value) {
    const auto wkey = win::widen(key);
    if (!wkey) return status_of(ERROR_INVALID_PARAMETER, true);
    const auto wname = win::widen(name);
    if (!wname) return status_of(ERROR_INVALID_PARAMETER, false);
    win::Key k;
    // Opens the key if it exists and otherwise creates it, along with any missing parents.
    LSTATUS s = RegCreateKeyExW(hive(root), wkey->c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                KEY_SET_VALUE, nullptr, k.out(), nullptr);
    if (s != ERROR_SUCCESS) return status_of(s, true);
    // The bytes are stored exactly as given: for string types the caller must include the UTF-16
    // terminator in value.data.
    s = RegSetValueExW(k.get(), wname->c_str(), 0, static_cast<DWORD>(value.type),
                       reinterpret_cast<const BYTE*>(value.data.data()),
                       static_cast<DWORD>(value.data.size()));
    return status_of(s, false);
}

// Unlike reg_set, this does not create the key; a missing one is reported as a failure at the key.
RegStatus WindowsPlatform::reg_delete_value(RegRoot root, const std::string& key,
                                            const std::string& name) {
    win::Key k;
    LSTATUS s = open_key(root, key, KEY_SET_VALUE, k);
    if (s != ERROR_SUCCESS) return status_of(s, true);
    const auto wname = win::widen(name);
    if (!wname) return status_of(ERROR_INVALID_PARAMETER, false);
    s = RegDeleteValueW(k.get(), wname->c_str());
    return status_of(s, false);
}

// A key without values gives an empty list, which is distinct from the empty optional for a
// failure.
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
    // The reported maximum leaves out the terminator, so a longest name of 5 characters needs a
    // buffer of 6.
    std::wstring buf(max_len + 1, L'\0');
    for (DWORD i = 0;; ++i) {
        DWORD len = static_cast<DWORD>(buf.size());
        const LSTATUS s =
            RegEnumValueW(k.get(), i, buf.data(), &len, nullptr, nullptr, nullptr, nullptr);
        if (s == ERROR_NO_MORE_ITEMS) break;
        if (s == ERROR_MORE_DATA) {  // a longer name was added meanwhile
            buf.resize(buf.size() * 2);
            // Cancels the loop's increment so that the same index is read again; at index 0 the
            // unsigned counter wraps round and comes back to 0.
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
        // On entry len is the capacity with room for the terminator; on return it is the name's
        // length without it, so it must be reset for each key.
        DWORD len = static_cast<DWORD>(buf.size());
        const LSTATUS s =
            RegEnumKeyExW(k.get(), i, buf.data(), &len, nullptr, nullptr, nullptr, nullptr);
        if (s == ERROR_NO_MORE_ITEMS) break;
        if (s != ERROR_SUCCESS) return std::nullopt;
        names.push_back(win::narrow(std::wstring_view(buf.data(), len)));
    }
    return names;
}

// Once the first measurement has succeeded, later trouble shortens the list instead of discarding
// it, so a result may be incomplete.
std::optional<std::vector<RegEnumValue>> WindowsPlatform::reg_enum_values(RegRoot root,
                                                                          const std::string& key) {
    win::Key k;
    if (open_key(root, key, KEY_READ, k) != ERROR_SUCCESS) return std::nullopt;
    // Buffers sized from the key's longest name and data; a value that grew meanwhile asks for
    // more and is read again, a few times at most before it is left out.
    DWORD count = 0;
    DWORD max_name = 0;
    DWORD max_data = 0;
    // Refreshes count, max_name and max_data together; the retry and the end check below rely on
    // these current figures.
    const auto measure = [&] {
        return RegQueryInfoKeyW(k.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                &count, &max_name, &max_data, nullptr, nullptr) == ERROR_SUCCESS;
    };
    if (!measure()) return std::nullopt;
    std::wstring name(std::size_t{max_name} + 1, L'\0');
    std::string data(std::max<std::size_t>(max_data, 1), '\0');
    std::vector<RegEnumValue> values;
    constexpr int kTries = 8;
    for (DWORD i = 0;; ++i) {
        // Starting from ERROR_MORE_DATA lets the attempt loop run its first pass.
        LSTATUS s = ERROR_MORE_DATA;
        DWORD name_len = 0;
        DWORD type = 0;
        DWORD size = 0;
        for (int attempt = 0; attempt < kTries && s == ERROR_MORE_DATA; ++attempt) {
            name_len = static_cast<DWORD>(name.size());
            size = static_cast<DWORD>(data.size());
            s = RegEnumValueW(k.get(), i, name.data(), &name_len, nullptr, &type,
                              reinterpret_cast<BYTE*>(data.data()), &size);
            if (s == ERROR_MORE_DATA) {
                if (!measure()) return values;
                // The error does not say which buffer was short, so both grow, at least doubling
                // in case the value grows again. They keep that size for the following values.
                name.resize(std::max<std::size_t>(name.size() * 2, std::size_t{max_name} + 1));
                data.resize(std::max<std::size_t>(
                    {data.size() * 2, std::size_t{max_data}, std::size_t{size}}));
            }
        }
        if (s == ERROR_NO_MORE_ITEMS) break;
        // Also reached when every attempt ended in ERROR_MORE_DATA. With a count of 3, a failure
        // at index 1 moves on to index 2, while one at index 2 ends the loop; without that bound,
        // an error repeated at every index would keep it running.
        if (s != ERROR_SUCCESS) {
            // This value cannot be read; the next one may, unless it was the last.
            if (!measure() || i + 1 >= count) break;
            continue;
        }
        RegEnumValue v;
        // The name keeps its UTF-16 units unconverted, unlike in reg_value_names; the cast relies
        // on wchar_t being 16 bits wide on Windows.
        v.name.assign(reinterpret_cast<const char16_t*>(name.data()), name_len);
        v.type = type;
        v.data.assign(data.data(), size);
        values.push_back(std::move(v));
    }
    return values;
}

}  // namespace vantrel::platform

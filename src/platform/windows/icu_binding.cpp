// The engine maps letter case through ICU's C interface. Windows 10 (1903 on) ships ICU as the
// system's icu.dll (icuuc.dll from 1703) with that interface under unversioned names, so the
// Windows build links no ICU of its own: these definitions find the system's functions on
// first use. Where no system ICU exists (older Windows, Wine), case mapping falls back to
// Windows' own simple case mapping, which agrees with ICU for all but a few special letters.
#include <unicode/ucasemap.h>
#include <unicode/uchar.h>
#include <windows.h>

#include <mutex>
#include <string>

namespace {

using OpenFn = UCaseMap*(U_EXPORT2*)(const char*, uint32_t, UErrorCode*);
using CloseFn = void(U_EXPORT2*)(UCaseMap*);
using CaseFn = int32_t(U_EXPORT2*)(const UCaseMap*, char*, int32_t, const char*, int32_t,
                                   UErrorCode*);
using PropertyFn = UBool(U_EXPORT2*)(UChar32, UProperty);
using CharTypeFn = int8_t(U_EXPORT2*)(UChar32);

struct SystemIcu {
    OpenFn open = nullptr;
    CloseFn close = nullptr;
    CaseFn lower = nullptr;
    CaseFn upper = nullptr;
    PropertyFn property = nullptr;
    CharTypeFn char_type = nullptr;
};

const SystemIcu& system_icu() {
    static SystemIcu icu;
    static std::once_flag once;
    std::call_once(once, [] {
        // Only from the system folder: an icu.dll beside a document is never loaded.
        for (const wchar_t* name : {L"icu.dll", L"icuuc.dll"}) {
            HMODULE dll = LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
            if (!dll) continue;
            SystemIcu found;
            found.open = reinterpret_cast<OpenFn>(
                reinterpret_cast<void*>(GetProcAddress(dll, "ucasemap_open")));
            found.close = reinterpret_cast<CloseFn>(
                reinterpret_cast<void*>(GetProcAddress(dll, "ucasemap_close")));
            found.lower = reinterpret_cast<CaseFn>(
                reinterpret_cast<void*>(GetProcAddress(dll, "ucasemap_utf8ToLower")));
            found.upper = reinterpret_cast<CaseFn>(
                reinterpret_cast<void*>(GetProcAddress(dll, "ucasemap_utf8ToUpper")));
            found.property = reinterpret_cast<PropertyFn>(
                reinterpret_cast<void*>(GetProcAddress(dll, "u_hasBinaryProperty")));
            found.char_type = reinterpret_cast<CharTypeFn>(
                reinterpret_cast<void*>(GetProcAddress(dll, "u_charType")));
            if (found.open && found.close && found.lower && found.upper) {
                icu = found;
                return;
            }
            FreeLibrary(dll);
        }
    });
    return icu;
}

// Stands for a case map when the system has no ICU.
UCaseMap* fallback_map() {
    static char tag;
    return reinterpret_cast<UCaseMap*>(&tag);
}

int32_t fallback_case(DWORD mapping, char* dest, int32_t capacity, const char* src, int32_t length,
                      UErrorCode* status) {
    if (length < 0) length = static_cast<int32_t>(std::char_traits<char>::length(src));
    std::wstring wide;
    if (length > 0) {
        const int n = MultiByteToWideChar(CP_UTF8, 0, src, length, nullptr, 0);
        wide.resize(static_cast<std::size_t>(n));
        MultiByteToWideChar(CP_UTF8, 0, src, length, wide.data(), n);
        LCMapStringEx(LOCALE_NAME_INVARIANT, mapping, wide.data(), n, wide.data(), n, nullptr,
                      nullptr, 0);
    }
    std::string out;
    if (!wide.empty()) {
        const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                          nullptr, 0, nullptr, nullptr);
        out.resize(static_cast<std::size_t>(n));
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n,
                            nullptr, nullptr);
    }
    const auto needed = static_cast<int32_t>(out.size());
    if (needed > capacity) {
        *status = U_BUFFER_OVERFLOW_ERROR;
    } else {
        out.copy(dest, out.size());
        if (needed < capacity) dest[needed] = '\0';
    }
    return needed;
}

}  // namespace

U_CAPI UCaseMap* U_EXPORT2 ucasemap_open(const char* locale, uint32_t options, UErrorCode* status) {
    if (!status || U_FAILURE(*status)) return nullptr;
    const auto& icu = system_icu();
    if (icu.open) return icu.open(locale, options, status);
    return fallback_map();
}

U_CAPI void U_EXPORT2 ucasemap_close(UCaseMap* map) {
    const auto& icu = system_icu();
    if (map && map != fallback_map() && icu.close) icu.close(map);
}

namespace {

int32_t map_case(bool upper, const UCaseMap* map, char* dest, int32_t capacity, const char* src,
                 int32_t length, UErrorCode* status) {
    if (!status || U_FAILURE(*status)) return 0;
    if (!map || !src || capacity < 0 || (!dest && capacity > 0)) {
        *status = U_ILLEGAL_ARGUMENT_ERROR;
        return 0;
    }
    const auto& icu = system_icu();
    const CaseFn fn = upper ? icu.upper : icu.lower;
    if (map != fallback_map() && fn) return fn(map, dest, capacity, src, length, status);
    return fallback_case(upper ? LCMAP_UPPERCASE : LCMAP_LOWERCASE, dest, capacity, src, length,
                         status);
}

}  // namespace

U_CAPI int32_t U_EXPORT2 ucasemap_utf8ToLower(const UCaseMap* map, char* dest, int32_t capacity,
                                              const char* src, int32_t length, UErrorCode* status) {
    return map_case(false, map, dest, capacity, src, length, status);
}

U_CAPI int32_t U_EXPORT2 ucasemap_utf8ToUpper(const UCaseMap* map, char* dest, int32_t capacity,
                                              const char* src, int32_t length, UErrorCode* status) {
    return map_case(true, map, dest, capacity, src, length, status);
}

// Letters and digits: without a system ICU, Windows' own character types (letters as
// alphabetic, digits as decimal numbers; characters beyond the first plane as neither).
namespace {

WORD ctype1(UChar32 c) {
    if (c < 0 || c > 0xFFFF) return 0;
    const wchar_t ch = static_cast<wchar_t>(c);
    WORD type = 0;
    if (!GetStringTypeW(CT_CTYPE1, &ch, 1, &type)) return 0;
    return type;
}

}  // namespace

U_CAPI UBool U_EXPORT2 u_hasBinaryProperty(UChar32 c, UProperty which) {
    const auto& icu = system_icu();
    if (icu.property) return icu.property(c, which);
    if (which != UCHAR_ALPHABETIC) return false;
    return (ctype1(c) & C1_ALPHA) != 0;
}

U_CAPI int8_t U_EXPORT2 u_charType(UChar32 c) {
    const auto& icu = system_icu();
    if (icu.char_type) return icu.char_type(c);
    return (ctype1(c) & C1_DIGIT) != 0 ? static_cast<int8_t>(U_DECIMAL_DIGIT_NUMBER)
                                       : static_cast<int8_t>(U_GENERAL_OTHER_TYPES);
}

/*
 * Lists the programs that Windows starts at sign-in from three Run keys and works out whether each
 * is enabled. Every value's name and data become UTF-8 text, its approval is looked up under a
 * separate key, and two flags are set by searching for known words. The scope text links these
 * steps: it is stored with the entry and also selects the approval key. The registry is only read
 * here.
 */
#include "monitor/startup.h"

#include <algorithm>
#include <array>

#include "core/programs.h"
#include "core/record_json.h"
#include "core/text.h"

namespace vantrel {

namespace {

// The scope is matched literally in startup_approved_key; a text changed only here would send
// machine entries to the current user's approvals.
struct RunKey {
    std::string_view scope;
    platform::RegRoot root;
    std::string_view path;
};

// Read in this order; the 32-bit entries through their own path, not a registry view.
constexpr std::array<RunKey, 3> kRunKeys = {{
    {"usuario", platform::RegRoot::CurrentUser, R"(Software\Microsoft\Windows\CurrentVersion\Run)"},
    {"equipo", platform::RegRoot::LocalMachine, R"(Software\Microsoft\Windows\CurrentVersion\Run)"},
    {"equipo (32 bits)", platform::RegRoot::LocalMachine,
     R"(Software\WOW6432Node\Microsoft\Windows\CurrentVersion\Run)"},
}};

constexpr std::string_view kApprovedRun =
    R"(Software\Microsoft\Windows\CurrentVersion\Explorer\StartupApproved\Run)";
constexpr std::string_view kApprovedRun32 =
    R"(Software\Microsoft\Windows\CurrentVersion\Explorer\StartupApproved\Run32)";

// Entries must be lower-case, because they are searched for as substrings of lowered text.
constexpr std::array<std::string_view, 10> kProtectedWords = {
    "defender", "securityhealth", "antivirus", "security", "windowsdefender",
    "firewall", "nvidia",         "realtek",   "radeon",   "amd"};

constexpr std::array<std::string_view, 23> kHeavyWords = {
    "spotify",     "teams",    "skype",          "discord",    "onedrive",  "dropbox",
    "googledrive", "adobe",    "creative cloud", "itunes",     "zoom",      "steam",
    "epic",        "ccleaner", "java",           "cortana",    "yourphone", "slack",
    "wallpaper",   "origin",   "ubisoft",        "ea desktop", "gog galaxy"};

// Values with a higher type number are left out of the list.
constexpr std::uint32_t kHighestStandardType = 11;  // REG_QWORD

bool is_high_surrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool is_low_surrogate(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

bool is_valid_utf16(const std::u16string& s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (is_high_surrogate(s[i])) {
            // A high half needs a low half right after it. The pair is then skipped together, so a
            // low half met on its own is unpaired.
            if (i + 1 >= s.size() || !is_low_surrogate(s[i + 1])) return false;
            ++i;
        } else if (is_low_surrogate(s[i])) {
            return false;
        }
    }
    return true;
}

// The low byte goes first, as UTF-16LE requires: U+00E9 becomes E9 00.
std::string utf16_bytes(const std::u16string& s) {
    std::string bytes;
    bytes.reserve(s.size() * 2);
    for (const char16_t c : s) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    return bytes;
}

// The data as UTF-16LE text whatever the value's type: an odd last byte and unpaired
// surrogates become U+FFFD, NULs go, white space at both ends goes.
std::string command_text(const std::string& data) {
    std::string s = text::utf16le_to_utf8(data);
    if (data.size() % 2 == 1) s += "\xEF\xBF\xBD";
    // NULs go before the trim, so that white space standing in front of a terminating NUL is
    // removed too.
    s.erase(std::remove(s.begin(), s.end(), '\0'), s.end());
    return std::string(text::trim(s));
}

bool holds_any(const std::string& lowered, auto const& words) {
    return std::any_of(words.begin(), words.end(),
                       [&](std::string_view w) { return lowered.find(w) != std::string::npos; });
}

// Explorer marks a disabled entry by the low bit of its approval value's first byte; any other
// form of value, or none, leaves it enabled.
bool approval_enabled(platform::Platform& os, std::string_view scope, const std::string& name) {
    const auto [hive, key] = startup_approved_key(scope);
    const auto value = reg_read(os, hive, key, name);
    if (!value) return true;
    const auto* bin = std::get_if<RegBin>(&*value);
    if (!bin || bin->v.empty()) return true;
    // A first byte of 02 leaves the entry enabled; 03 has the low bit set and disables it.
    return (bin->v[0] & 1) == 0;
}

}  // namespace

std::pair<Hive, std::string> startup_approved_key(std::string_view scope) {
    if (scope == "equipo (32 bits)") return {Hive::Hklm, std::string(kApprovedRun32)};
    if (scope == "equipo") return {Hive::Hklm, std::string(kApprovedRun)};
    // Any scope not matched above, "usuario" among them, uses the current user's key.
    return {Hive::Hkcu, std::string(kApprovedRun)};
}

std::vector<StartupItem> read_startup_entries(platform::Platform& os) {
    std::vector<StartupItem> items;
    for (const RunKey& run : kRunKeys) {
        const auto values = os.reg_enum_values(run.root, std::string(run.path));
        // A key that cannot be listed is passed over, so the remaining keys still contribute their
        // entries.
        if (!values) continue;
        for (const auto& v : *values) {
            // The converted name also serves to look up the approval value, so a name that is not
            // well-formed UTF-16 is skipped rather than altered.
            if (v.type > kHighestStandardType || !is_valid_utf16(v.name)) continue;
            StartupItem item;
            item.name = text::utf16le_to_utf8(utf16_bytes(v.name));
            item.command = command_text(v.data);
            item.scope = std::string(run.scope);
            item.enabled = approval_enabled(os, run.scope, item.name);
            const std::string name = text::to_lower(item.name);
            // Protection also looks at the command, so an entry "Updater" whose path contains
            // "nvidia" is protected. The heavy hint goes by the name alone.
            item.is_protected = holds_any(name, kProtectedWords) ||
                                holds_any(text::to_lower(item.command), kProtectedWords);
            item.heavy_hint = holds_any(name, kHeavyWords);
            items.push_back(std::move(item));
        }
    }
    return items;
}

void write_startup_items_json(const std::vector<StartupItem>& items, std::string& out) {
    record_json::append_json(out, items);
}

}  // namespace vantrel

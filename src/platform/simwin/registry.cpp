/*
 * Keeps two registry hives in one JSON document and answers reads and writes on it. A hive is an
 * object from folded key path to the key's spelled name and its list of values; a separate
 * "denied" member lists the refused paths of each hive. Registry operations run under the object's
 * mutex and load or update the document anew, so nothing is cached between calls; the local
 * helpers expect that lock to be held. seed_registry fills a new document through seed_once. The
 * PowerShell functions and the SimMachine methods sit on top and add the administrator check for
 * HKLM writes.
 */
#include "platform/simwin/registry.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "core/text.h"
#include "platform/simwin/machine.h"
#include "platform/simwin/store.h"

namespace vantrel::simwin {

namespace {

using nlohmann::json;
using platform::RegType;

// Win32 error numbers: ERROR_FILE_NOT_FOUND for a missing key or value, ERROR_ACCESS_DENIED for a
// refusal.
constexpr std::uint32_t kNotFound = 2;
constexpr std::uint32_t kAccessDenied = 5;

// The hive's member name in the document, used both for its keys and inside "denied"; a change
// here would orphan what existing files hold.
const char* root_key(RegRoot r) {
    return r == RegRoot::CurrentUser ? "HKCU" : "HKLM";
}

// Key paths: backslash-separated, no leading or trailing backslash; compared case-insensitively.
std::string clean_path(std::string_view p) {
    while (!p.empty() && p.front() == '\\') p.remove_prefix(1);
    while (!p.empty() && p.back() == '\\') p.remove_suffix(1);
    // An empty result stands for the hive itself; callers treat that case on their own.
    return std::string(p);
}

// Paths index the hive object in this form, so a lookup that skips folding misses the key. The
// spelling to show is kept apart, in "name".
std::string fold(std::string_view s) {
    return text::to_lower(s);
}

// at_key tells where the failure lies: true for the key itself, false when the key was there but
// the value was not.
RegStatus failure(std::uint32_t error, bool at_key) {
    return RegStatus{error, registry_error_message(error), at_key};
}

// Adds the hive when the document lacks it, which is why it needs a mutable document even for
// reads; there the addition touches only the loaded copy.
json& keys_of(json& doc, RegRoot r) {
    json& h = doc[root_key(r)];
    if (!h.is_object()) h = json::object();
    return h;
}

// The pointer leads into doc and is good only while doc lives and the key is not erased. The path
// is cleaned and folded here, so callers may pass it as they got it.
json* find_key(json& doc, RegRoot r, const std::string& key) {
    json& keys = keys_of(doc, r);
    auto k = keys.find(fold(clean_path(key)));
    return k == keys.end() ? nullptr : &*k;
}

// A key's values, in enumeration order. Files written before the order was kept hold them as
// an object by folded name; they are read in that object's order.
json& values_of(json& key) {
    json& v = key["values"];
    if (v.is_object()) {
        // The list is built in full before it replaces v, since the loop still reads v's items. A
        // read converts only its loaded copy; in an update the new form becomes part of the
        // updated document.
        json list = json::array();
        for (auto& item : v) list.push_back(item);
        v = std::move(list);
    } else if (!v.is_array()) {
        v = json::array();
    }
    return v;
}

// The place of the value named `name` (any case); values named by raw UTF-16 answer to no
// name.
std::optional<std::size_t> value_index(const json& values, const std::string& name) {
    const std::string folded = fold(name);
    for (std::size_t i = 0; i < values.size(); ++i) {
        const json& v = values[i];
        // The name16 test must come first: a raw-named value also carries a converted "name",
        // which could otherwise match a lookup.
        if (!v.contains("name16") && fold(v["name"].get<std::string>()) == folded) return i;
    }
    return std::nullopt;
}

// Matches the exact key only: refusing a key does not refuse the keys below it. Entries are
// compared in folded, cleaned form, the form set_denied stores.
bool is_denied(const json& doc, RegRoot r, const std::string& key) {
    const auto all = doc.find("denied");
    if (all == doc.end() || !all->is_object()) return false;
    const auto list = all->find(root_key(r));
    if (list == all->end() || !list->is_array()) return false;
    const std::string folded = fold(clean_path(key));
    return std::any_of(list->begin(), list->end(),
                       [&](const json& d) { return d.is_string() && d == folded; });
}

// Creates the key and each missing parent. "Control Panel\Mouse" first makes "Control Panel", then
// "Control Panel\Mouse". The path must be cleaned already, since it is split as it stands.
void ensure_key(json& doc, RegRoot r, const std::string& path) {
    json& keys = keys_of(doc, r);
    std::string built;
    std::size_t start = 0;
    while (start <= path.size()) {
        const auto slash = path.find('\\', start);
        const auto end = slash == std::string::npos ? path.size() : slash;
        if (!built.empty()) built.push_back('\\');
        built += path.substr(start, end - start);
        json& k = keys[fold(built)];
        // An existing key is left alone, so it keeps its values and the spelling it was first
        // created with.
        if (!k.is_object()) k = json{{"name", built}, {"values", json::array()}};
        // The last segment has to stop the walk here: npos + 1 wraps to 0 and would start it over.
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
}

// The data goes in as base64 because registry bytes need not be valid UTF-8, which a JSON string
// has to be. The type is kept as its number.
json value_json(const std::string& name, const RegValue& value) {
    return {{"name", name},
            {"type", static_cast<std::uint32_t>(value.type)},
            {"data", text::base64_encode(value.data)}};
}

// Data that does not decode reads as empty bytes under its stored type, not as a missing value.
RegValue value_of(const json& v) {
    auto data = text::base64_decode(v["data"].get<std::string>());
    return RegValue{static_cast<RegType>(v["type"].get<std::uint32_t>()), data.value_or("")};
}

// Sets a value in place, or appends it when the key has none of that name.
void put_value(json& doc, RegRoot r, const std::string& path, const std::string& name,
               const RegValue& value) {
    // Comes first so that the lookup on the next line finds a complete key object and does not add
    // a bare one without a name.
    ensure_key(doc, r, path);
    json& values = values_of(keys_of(doc, r)[fold(path)]);
    if (const auto at = value_index(values, name)) {
        values[*at] = value_json(name, value);
    } else {
        values.push_back(value_json(name, value));
    }
}

// Little-endian, low byte first: the unit 0x20AC becomes the bytes AC 20. Units are not checked,
// so a lone surrogate survives.
std::string utf16_of(const std::u16string& s) {
    std::string bytes;
    for (char16_t c : s) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    return bytes;
}

// The reverse of utf16_of. An odd last byte is dropped, and the casts to unsigned char keep a byte
// of 0x80 or more from spilling set bits into the other half.
std::u16string utf16_units(std::string_view bytes) {
    std::u16string out;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        out.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                            (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    }
    return out;
}

}  // namespace

std::string registry_error_message(std::uint32_t error) {
    switch (error) {
        case kNotFound:
            return "The system cannot find the file specified.";
        case kAccessDenied:
            return "Access is denied.";
        default:
            return "Error " + std::to_string(error);
    }
}

// The forms with a colon matter to provider_path, which passes the drive with its colon.
std::optional<RegRoot> parse_root(std::string_view name) {
    const std::string n = text::ascii_lower(name);
    if (n == "hkcu" || n == "hkcu:" || n == "hkey_current_user") return RegRoot::CurrentUser;
    if (n == "hklm" || n == "hklm:" || n == "hkey_local_machine") return RegRoot::LocalMachine;
    return std::nullopt;
}

SimRegistry::SimRegistry(std::filesystem::path file) : file_(std::move(file)) {}

// A refused key, a missing key and a missing value all give nullopt; the caller cannot tell them
// apart.
std::optional<RegValue> SimRegistry::get(RegRoot root, const std::string& key,
                                         const std::string& name) {
    std::lock_guard lock(mutex_);
    json doc = load_json(file_);
    if (is_denied(doc, root, key)) return std::nullopt;
    json* k = find_key(doc, root, key);
    if (!k) return std::nullopt;
    const json& values = values_of(*k);
    const auto at = value_index(values, name);
    if (!at) return std::nullopt;
    return value_of(values[*at]);
}

RegStatus SimRegistry::set(RegRoot root, const std::string& key, const std::string& name,
                           const RegValue& value) {
    std::lock_guard lock(mutex_);
    const std::string path = clean_path(key);
    // The hive itself takes no values here, so an empty path is refused before the file is
    // touched.
    if (path.empty()) return failure(kAccessDenied, true);
    RegStatus status;
    update_json(file_, [&](json& doc) {
        // Checked inside the update, so that the refusal and the write are decided on the same
        // document.
        if (is_denied(doc, root, path)) {
            status = failure(kAccessDenied, true);
            return;
        }
        put_value(doc, root, path, name, value);
    });
    return status;
}

RegStatus SimRegistry::delete_value(RegRoot root, const std::string& key, const std::string& name) {
    std::lock_guard lock(mutex_);
    // Starts as "key not found" and is replaced as the steps get further: refused, value missing,
    // or deleted.
    RegStatus status = failure(kNotFound, true);
    update_json(file_, [&](json& doc) {
        if (is_denied(doc, root, key)) {
            status = failure(kAccessDenied, true);
            return;
        }
        json* k = find_key(doc, root, key);
        if (!k) return;
        json& values = values_of(*k);
        const auto at = value_index(values, name);
        if (!at) {
            status = failure(kNotFound, false);
            return;
        }
        values.erase(*at);
        status = {};
    });
    return status;
}

RegStatus SimRegistry::create_key(RegRoot root, const std::string& key) {
    std::lock_guard lock(mutex_);
    const std::string path = clean_path(key);
    // The hive itself needs no creating, so this succeeds without an update.
    if (path.empty()) return {};
    RegStatus status;
    update_json(file_, [&](json& doc) {
        if (is_denied(doc, root, path)) {
            status = failure(kAccessDenied, true);
            return;
        }
        ensure_key(doc, root, path);
    });
    return status;
}

RegStatus SimRegistry::delete_tree(RegRoot root, const std::string& key) {
    std::lock_guard lock(mutex_);
    const std::string path = fold(clean_path(key));
    RegStatus status = failure(kNotFound, true);
    update_json(file_, [&](json& doc) {
        json& keys = keys_of(doc, root);
        for (auto it = keys.begin(); it != keys.end();) {
            // The added backslash keeps siblings out: deleting "software\foo" takes
            // "software\foo\bar" but leaves "software\foobar".
            if (it.key() == path || it.key().starts_with(path + "\\")) {
                // erase returns the next entry, so the loop advances only in the other branch.
                it = keys.erase(it);
                status = {};
            } else {
                ++it;
            }
        }
    });
    return status;
}

// Does not consult the refusals: a refused key still exists. The PowerShell functions rely on this
// to tell a missing key from one they may not open.
bool SimRegistry::key_exists(RegRoot root, const std::string& key) {
    std::lock_guard lock(mutex_);
    json doc = load_json(file_);
    return find_key(doc, root, key) != nullptr;
}

std::optional<std::vector<std::string>> SimRegistry::value_names(RegRoot root,
                                                                 const std::string& key) {
    // No lock is taken here: enum_values takes it, and the mutex is not recursive.
    auto values = enum_values(root, key);
    if (!values) return std::nullopt;
    std::vector<std::string> out;
    for (const auto& v : *values) out.push_back(text::utf16le_to_utf8(utf16_of(v.name)));
    return out;
}

std::optional<std::vector<std::string>> SimRegistry::subkey_names(RegRoot root,
                                                                  const std::string& key) {
    std::lock_guard lock(mutex_);
    json doc = load_json(file_);
    if (is_denied(doc, root, key)) return std::nullopt;
    const json& keys = keys_of(doc, root);
    const std::string path = fold(clean_path(key));
    // The hive itself has no entry of its own, so an empty path skips this test and lists the
    // top-level keys.
    if (!path.empty() && !keys.contains(path)) return std::nullopt;
    const std::string prefix = path.empty() ? "" : path + "\\";
    std::vector<std::string> out;
    for (auto it = keys.begin(); it != keys.end(); ++it) {
        if (!it.key().starts_with(prefix)) continue;
        const std::string rest = it.key().substr(prefix.size());
        // Only direct children count: an empty rest is no child's name, and a further backslash
        // means a deeper key, whose parent has its own entry.
        if (rest.empty() || rest.find('\\') != std::string::npos) continue;
        const std::string full = (*it)["name"].get<std::string>();
        // Takes the child's spelling from the end of the stored name. Below "Control Panel", the
        // entry "control panel\mouse" leaves "mouse", 5 long, so the last 5 characters of "Control
        // Panel\Mouse" give "Mouse". This needs folding to leave the segment's length unchanged.
        out.push_back(full.substr(full.size() - rest.size()));
    }
    return out;
}

std::optional<std::vector<RegEnumValue>> SimRegistry::enum_values(RegRoot root,
                                                                  const std::string& key) {
    std::lock_guard lock(mutex_);
    json doc = load_json(file_);
    if (is_denied(doc, root, key)) return std::nullopt;
    json* k = find_key(doc, root, key);
    if (!k) return std::nullopt;
    std::vector<RegEnumValue> out;
    for (const auto& v : values_of(*k)) {
        RegEnumValue e;
        if (v.contains("name16")) {
            // The raw units come from name16, since the "name" beside it is only a conversion and
            // may have lost what UTF-8 cannot hold.
            e.name = utf16_units(text::base64_decode(v["name16"].get<std::string>()).value_or(""));
        } else {
            e.name = utf16_units(text::utf8_to_utf16le(v["name"].get<std::string>()));
        }
        e.type = v["type"].get<std::uint32_t>();
        e.data = text::base64_decode(v["data"].get<std::string>()).value_or("");
        out.push_back(std::move(e));
    }
    return out;
}

void SimRegistry::set_denied(RegRoot root, const std::string& key, bool denied) {
    std::lock_guard lock(mutex_);
    const std::string folded = fold(clean_path(key));
    update_json(file_, [&](json& doc) {
        json& list = doc["denied"][root_key(root)];
        if (!list.is_array()) list = json::array();
        // Removed in either case, then added back if denied, so that refusing a key twice leaves
        // one entry and a single call allows it again. The key need not exist.
        list.erase(std::remove(list.begin(), list.end(), json(folded)), list.end());
        if (denied) list.push_back(folded);
    });
}

bool SimRegistry::denied(RegRoot root, const std::string& key) {
    std::lock_guard lock(mutex_);
    json doc = load_json(file_);
    return is_denied(doc, root, key);
}

void SimRegistry::add_raw_named_value(RegRoot root, const std::string& key,
                                      const std::u16string& name, const RegValue& value) {
    std::lock_guard lock(mutex_);
    const std::string path = clean_path(key);
    update_json(file_, [&](json& doc) {
        ensure_key(doc, root, path);
        // The value carries both names: "name" as converted text, and name16 with the exact units,
        // whose presence also hides it from lookups by name. It is appended without a search, so
        // adding the same name twice gives two values.
        json v = value_json(text::utf16le_to_utf8(utf16_of(name)), value);
        v["name16"] = text::base64_encode(utf16_of(name));
        values_of(keys_of(doc, root)[fold(path)]).push_back(std::move(v));
    });
}

void SimRegistry::seed_once(const std::vector<Seed>& seeds) {
    std::lock_guard lock(mutex_);
    // Read first: the machine is built by every start and most files are seeded already.
    if (load_json(file_).value("seeded", false)) return;
    update_json(file_, [&](json& doc) {
        // Asked again because the mutex covers only this object: another one on the same file may
        // have seeded it since the read above.
        if (doc.value("seeded", false)) return;
        for (const Seed& s : seeds) {
            const std::string path = clean_path(s.key);
            ensure_key(doc, s.root, path);
            json& values = values_of(keys_of(doc, s.root)[fold(path)]);
            if (!value_index(values, s.name)) values.push_back(value_json(s.name, s.value));
        }
        // Set in the same update as the values, and even if all of them were present, so later
        // deletions are not undone by the next start.
        doc["seeded"] = true;
    });
}

// ---- what a new machine holds ----

namespace {

// Explorer's start-up approval: 12 bytes, the first one's low bit set when disabled; a disabled
// entry carries the time it was disabled (a FILETIME) in the last eight.
RegValue approval(bool enabled) {
    std::string b(12, '\0');
    b[0] = enabled ? '\x02' : '\x03';
    if (!enabled) {
        const std::string filetime("\x80\x3a\x5c\x1e\x7d\x4e\xdb\x01", 8);
        // Fills bytes 4 to 11; bytes 1 to 3 stay zero. An enabled entry is 02 followed by eleven
        // zeros.
        b.replace(4, 8, filetime);
    }
    return RegValue{RegType::Binary, b};
}

}  // namespace

void seed_registry(SimRegistry& registry, const std::string& user) {
    constexpr RegRoot cu = RegRoot::CurrentUser;
    constexpr RegRoot lm = RegRoot::LocalMachine;
    // Differs from run_lm only in the case of "Software", which lookups ignore; the spelling shows
    // in the stored key names.
    const std::string run = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
    const std::string run_lm = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
    const std::string run32 = "SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Run";
    const std::string approved =
        "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";
    // Gives "...\StartupApproved\Run32", the approvals for the entries of run32.
    const std::string approved32 = approved + "32";
    const std::string profile = "C:\\Users\\" + user;
    // Order counts within a key, as it becomes the enumeration order: Spotify, Discord, Razer
    // Synapse for the user. Discord has no approval entry, and Razer Synapse is disabled for the
    // user while also present machine-wide. Changes to this list do not reach a machine that is
    // already seeded.
    registry.seed_once({
        // The tweak values as Windows leaves them.
        {cu, "Control Panel\\Mouse", "MouseSpeed", reg_sz("1")},
        {cu, "Control Panel\\Mouse", "MouseThreshold1", reg_sz("6")},
        {cu, "Control Panel\\Mouse", "MouseThreshold2", reg_sz("10")},
        {lm, "SYSTEM\\CurrentControlSet\\Control\\GraphicsDrivers", "HwSchMode", reg_dword(1)},
        {cu, "Software\\Microsoft\\GameBar", "AllowAutoGameMode", reg_dword(1)},
        // The user's start-up programs: one of them also starts machine-wide.
        {cu, run, "Spotify",
         reg_sz("\"" + profile + "\\AppData\\Roaming\\Spotify\\Spotify.exe\" /background")},
        {cu, run, "Discord",
         reg_sz("\"" + profile +
                "\\AppData\\Local\\Discord\\Update.exe\" --processStart Discord.exe")},
        {cu, run, "Razer Synapse",
         reg_sz("\"C:\\Program Files (x86)\\Razer\\Synapse3\\WPFUI\\Framework\\Razer Synapse 3 "
                "Host\\Razer Synapse 3.exe\" --minimized")},
        {cu, approved, "Spotify", approval(true)},
        {cu, approved, "Razer Synapse", approval(false)},
        // The machine's: security software, a graphics driver's helper, a vendor's updater.
        {lm, run_lm, "SecurityHealth",
         reg_sz("%windir%\\system32\\SecurityHealthSystray.exe", RegType::ExpandSz)},
        {lm, run_lm, "Razer Synapse",
         reg_sz("\"C:\\Program Files (x86)\\Razer\\Synapse3\\WPFUI\\Framework\\Razer Synapse 3 "
                "Host\\Razer Synapse 3.exe\" --minimized")},
        {lm, run_lm, "NvBackend",
         reg_sz("\"C:\\Program Files (x86)\\NVIDIA Corporation\\Update Core\\NvBackend.exe\"")},
        {lm, run_lm, "[Vendor] Updater",
         reg_sz("\"C:\\Program Files\\Vendor\\Updater\\VendorUpdater.exe\" /silent")},
        {lm, approved, "SecurityHealth", approval(true)},
        // A 32-bit program's command, kept unexpanded.
        {lm, run32, "AdobeAAMUpdater-1.0",
         reg_sz("%ProgramFiles%\\Common Files\\Adobe\\OOBE\\PDApp\\UWA\\UpdaterStartupUtility.exe",
                RegType::ExpandSz)},
        {lm, approved32, "AdobeAAMUpdater-1.0", approval(true)},
    });
}

// ---- the registry lines of PowerShell scripts ----

namespace {

constexpr std::string_view kNotAllowed = "Requested registry access is not allowed.";

// "HKLM:\SYSTEM\..." into its hive and key.
std::optional<std::pair<RegRoot, std::string>> provider_path(std::string_view path) {
    // For "HKLM:\SYSTEM\X" the colon is at 4: the drive is "HKLM:", the key starts at 6 with
    // "SYSTEM\X". A path without ":\" or with an unknown drive gives nullopt.
    const auto colon = path.find(":\\");
    if (colon == std::string_view::npos) return std::nullopt;
    const auto root = parse_root(path.substr(0, colon + 1));
    if (!root) return std::nullopt;
    return std::make_pair(*root, std::string(path.substr(colon + 2)));
}

}  // namespace

// The order of the tests decides the outcome: a missing key ends quietly even without
// administrator rights, and only an existing key can give the access error.
PsRun ps_delete_machine_value(PsEnv& env, const std::string& key, const std::string& name) {
    SimRegistry& r = env.machine.registry();
    // A missing key opens as $null whatever the rights; an existing one opened for writing
    // needs them.
    if (!r.key_exists(RegRoot::LocalMachine, key)) return output("");
    if (!env.elevated || r.denied(RegRoot::LocalMachine, key)) {
        return error("Exception calling \"OpenSubKey\" with \"2\" argument(s): \"" +
                     std::string(kNotAllowed) + "\"");
    }
    (void)r.delete_value(RegRoot::LocalMachine, key, name);  // DeleteValue(name, $false)
    return output("");
}

PsRun ps_set_item_property(PsEnv& env, const std::string& path, const std::string& name,
                           const RegValue& value) {
    const auto where = provider_path(path);
    if (!where) {
        // The drive's name without its colon, so "HKXX:\A" reports 'HKXX'; a path with no colon is
        // reported whole.
        return error("Cannot find drive. A drive with the name '" + path.substr(0, path.find(':')) +
                         "' does not exist.",
                     "New-Item");
    }
    const auto& [root, key] = *where;
    SimRegistry& r = env.machine.registry();
    // Worked out once for both steps below. Which cmdlet the error names depends on the key:
    // New-Item when it had to be created, New-ItemProperty when it was there already.
    const bool allowed = (root == RegRoot::CurrentUser || env.elevated) && !r.denied(root, key);
    if (!r.key_exists(root, key)) {
        if (!allowed) return error(std::string(kNotAllowed), "New-Item");
        (void)r.create_key(root, key);
    }
    if (!allowed) return error(std::string(kNotAllowed), "New-ItemProperty");
    (void)r.set(root, key, name, value);
    return output("");
}

// ---- the machine's registry: writes below HKLM need administrator rights ----

std::optional<platform::RegValue> SimMachine::reg_get(RegRoot root, const std::string& key,
                                                      const std::string& name) {
    // Reads pass straight through for both hives, elevated or not; only the registry's own
    // refusals apply.
    return registry_.get(root, key, name);
}

RegStatus SimMachine::reg_set(RegRoot root, const std::string& key, const std::string& name,
                              const platform::RegValue& value) {
    // Comes before the registry is asked, so without elevation an HKLM write reports access denied
    // even where the key is missing. HKCU writes need no elevation.
    if (root == RegRoot::LocalMachine && !elevated()) return failure(kAccessDenied, true);
    return registry_.set(root, key, name, value);
}

RegStatus SimMachine::reg_delete_value(RegRoot root, const std::string& key,
                                       const std::string& name) {
    // As in reg_set, rights come first: without elevation the caller does not learn whether the
    // value exists.
    if (root == RegRoot::LocalMachine && !elevated()) return failure(kAccessDenied, true);
    return registry_.delete_value(root, key, name);
}

std::optional<std::vector<std::string>> SimMachine::reg_value_names(RegRoot root,
                                                                    const std::string& key) {
    return registry_.value_names(root, key);
}

std::optional<std::vector<std::string>> SimMachine::reg_subkey_names(RegRoot root,
                                                                     const std::string& key) {
    return registry_.subkey_names(root, key);
}

std::optional<std::vector<platform::RegEnumValue>> SimMachine::reg_enum_values(
    RegRoot root, const std::string& key) {
    return registry_.enum_values(root, key);
}

}  // namespace vantrel::simwin

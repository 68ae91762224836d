// The programs Windows starts at sign-in from the three Run keys, with Explorer's start-up
// approval of each and two hints: protected (security software, a hardware vendor's utility;
// never offered for disabling) and heavy (a well-known program that need not start with
// Windows). Only reads; built fresh on every call.
#pragma once

#include <concepts>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/backup.h"
#include "platform/platform.h"

namespace vantrel {

// One value of one Run key.
struct StartupItem {
    std::string name;     // the value's name as stored ("" for the default value)
    std::string command;  // its data as text, NULs removed, trimmed
    std::string scope;    // "usuario", "equipo" or "equipo (32 bits)"
    bool enabled = true;
    bool is_protected = false;
    bool heavy_hint = false;
    bool operator==(const StartupItem&) const = default;
};

template <class R, class V>
requires std::same_as<std::remove_const_t<R>, StartupItem>
void for_each_field(R& r, V&& v) {
    v("name", r.name);
    v("command", r.command);
    v("scope", r.scope);
    v("enabled", r.enabled);
    v("protected", r.is_protected);
    v("heavy_hint", r.heavy_hint);
}

// Every entry of the Run keys, scope by scope ("usuario", "equipo", "equipo (32 bits)"), in
// the registry's order within a key. A key that cannot be opened gives nothing; a value whose
// name is not valid UTF-16 or whose type is not a standard one is left out.
std::vector<StartupItem> read_startup_entries(platform::Platform& os);

// The key holding the start-up approval values of the entries of a scope.
std::pair<Hive, std::string> startup_approved_key(std::string_view scope);

// Appends the entries' JSON array.
void write_startup_items_json(const std::vector<StartupItem>& items, std::string& out);

}  // namespace vantrel

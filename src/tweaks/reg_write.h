// Lists of registry values to set or delete, written in one call: current-user values at once
// with the user's rights, local-machine values together in one elevated script at the end, so
// that one list costs at most one consent prompt.
#pragma once

#include <concepts>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/backup.h"
#include "core/programs.h"
#include "core/result.h"
#include "platform/platform.h"

namespace vantrel {

// One registry value to set, or to delete when `value` is none.
struct RegWrite {
    static constexpr std::string_view json_name = "RegWrite";
    Hive hive = Hive::Hkcu;
    std::string path;  // below the hive, backslash-separated
    std::string name;
    std::optional<RegData> value;
    bool operator==(const RegWrite&) const = default;
};

template <class R, class V>
requires std::same_as<std::remove_const_t<R>, RegWrite>
void for_each_field(R& r, V&& v) {
    v("hive", r.hive);
    v("path", r.path);
    v("name", r.name);
    v("value", r.value);
}

// The line of the elevated script that writes one local-machine value; it ends in ";". A
// delete goes through .NET, which takes the name literally (the registry provider's -Name
// takes wildcards), and finding no key or no value is no error.
std::string machine_reg_line(const RegWrite& write);

// Writes the list: Dword as REG_DWORD, Str as REG_SZ, Bin as REG_BINARY, whatever the value held
// before; none deletes it. Current-user entries take effect first, in list order; the first
// that fails ends the call before any local-machine entry is written ("path: " or
// "path\name: " and the system's message). A delete fails only on something other than a
// missing key or value. Local-machine entries then run as one elevated script, which stops at
// its first error; that run's error text is the failure. Nothing is undone on failure.
Status write_reg_values(platform::Platform& os, Elevation& elevation,
                        const std::vector<RegWrite>& writes);

}  // namespace vantrel

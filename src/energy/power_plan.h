// Power plans as Windows keeps them, read through `powercfg`.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "platform/platform.h"

namespace vantrel {

struct PowerPlan {
    std::string guid;  // 36 characters, lower case
    std::string name;  // "" when the line names none
    bool active = false;
};

// 36 bytes: hexadecimal digits with "-" at positions 8, 13, 18 and 23.
bool is_guid(std::string_view text);

// One line of `powercfg` output: the first GUID among its words (cut at white space and
// parentheses), the text between its first "(" and its last ")" as the name, and whether it
// ends with "*"; none when the line holds no GUID.
std::optional<PowerPlan> parse_powercfg_line(std::string_view line);

// The active plan (`powercfg /getactivescheme`): the first output line holding a GUID.
Result<PowerPlan> active_power_plan(platform::Platform& os);

}  // namespace vantrel

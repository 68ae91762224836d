// Power plans as Windows keeps them, read and changed only through `powercfg` (one run per step,
// every argument passed on its own). Nothing is kept here: every answer is a fresh run.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/backup.h"
#include "core/changelog.h"
#include "core/result.h"
#include "platform/platform.h"

namespace vantrel {

struct PowerPlan {
    std::string guid;  // 36 characters, lower case
    std::string name;  // "" when the line names none
    bool active = false;
};

template <class R, class V>
requires std::same_as<std::remove_const_t<R>, PowerPlan>
void for_each_field(R& r, V&& v) {
    v("guid", r.guid);
    v("name", r.name);
    v("active", r.active);
}

// The application's own plan kinds; `WindowsBalanced` (Windows' own Balanced scheme) is taken
// only by `activate_power_mode`.
enum class PowerPreset : std::uint8_t {
    Maximum = 0,
    Balanced = 1,
    Efficient = 2,
    WindowsBalanced = 255,
};

// Windows' own scheme GUIDs.
inline constexpr std::string_view kBalancedGuid = "381b4222-f694-41f0-9685-ff5bb260df2e";
inline constexpr std::string_view kHighPerformanceGuid = "8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c";
inline constexpr std::string_view kUltimatePerformanceGuid = "e9a42b02-d5df-448d-aa00-03f14749eb61";

// A switch of the active plan: the plan active before it (as `active_power_plan` read it) and
// the GUID active after it. Callers store `previous.guid` to undo the switch.
struct PlanSwitch {
    PowerPlan previous;
    std::string active_guid;
    bool changed() const { return active_guid != previous.guid; }
};

// 36 bytes: hexadecimal digits with "-" at positions 8, 13, 18 and 23.
bool is_guid(std::string_view text);

// One line of `powercfg` output: the first GUID among its words (cut at white space and
// parentheses), the text between its first "(" and its last ")" as the name, and whether it
// ends with "*"; none when the line holds no GUID.
std::optional<PowerPlan> parse_powercfg_line(std::string_view line);

// The active plan (`powercfg /getactivescheme`): the first output line holding a GUID.
Result<PowerPlan> active_power_plan(platform::Platform& os);
// Every plan of `powercfg /list`, in its order; lines without a GUID are skipped.
Result<std::vector<PowerPlan>> list_power_plans(platform::Platform& os);
// `powercfg /setactive` with the GUID as given; a text that is not a GUID runs nothing.
Status set_active_plan(platform::Platform& os, std::string_view guid);
// `powercfg /duplicatescheme`: the copy's GUID.
Result<std::string> duplicate_scheme(platform::Platform& os, std::string_view base_guid);
// `powercfg /changename` with a name and a description.
Status rename_plan(platform::Platform& os, std::string_view guid, std::string_view name,
                   std::string_view description);
// `powercfg /setacvalueindex` (the plugged-in value only); whatever happens is ignored.
void set_ac_value(platform::Platform& os, std::string_view guid, std::string_view subgroup,
                  std::string_view setting, std::uint32_t value);
// `powercfg /delete` with the GUID as given.
Status delete_power_plan(platform::Platform& os, std::string_view guid);

// "Vantrel - Maximum Performance", "Vantrel - Balanced Gaming", else "Vantrel - Energy
// Efficient".
std::string power_plan_name(PowerPreset preset);

// Activates the preset's plan (Maximum, Balanced or Efficient), found by its exact name or, when
// there is none, created from the preset's base scheme with its processor and PCI Express
// settings: up to eleven runs the first time, three afterwards. A plan left behind by a failure
// part-way is kept (and found by its name next time).
Result<PlanSwitch> ensure_power_plan(platform::Platform& os, PowerPreset preset);
// `ensure_power_plan` for the application's presets; for `WindowsBalanced`, Windows' Balanced
// scheme. Nothing is activated when the previous plan cannot be read.
Result<PlanSwitch> activate_power_mode(platform::Platform& os, PowerPreset mode);

// The undo of a Power backup: the plan it names made active again (refused when it names no
// plan GUID). Registered with the change log's restore table by `register_energy_undo`.
Status undo_power(const UndoRequest& request, const backup::Power& b);
void register_energy_undo();

}  // namespace vantrel

// The energy page's commands: the plan list, switching plans, the application's presets, custom
// plans, deleting the application's plans and the measured power draw. Every switch of the
// active plan made here is recorded with the previous plan's GUID, so that it can be undone;
// creating and deleting plans is not recorded.
//
// `energy_set` and `energy_apply_preset` lock the database only around the recording, after
// their `powercfg` work: two switches that overlap (with each other, a power tweak or a game
// profile) may record their previous plans in an order other than that of the switches.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "core/db.h"
#include "core/json.h"
#include "core/result.h"
#include "energy/power_plan.h"
#include "platform/platform.h"
#include "state/hardware_info.h"
#include "state/live_state.h"

namespace vantrel {

struct EnergyStats {
    std::string plan;  // "" when the active plan cannot be read
    bool is_laptop = false;
    std::optional<float> gpu_power_w;
    std::optional<float> gpu_power_limit_w;
    std::optional<float> cpu_power_w;
    std::optional<float> measured_total_w;  // the measured parts only; none when neither is
    std::string note;
};

template <class R, class V>
requires std::same_as<std::remove_const_t<R>, EnergyStats>
void for_each_field(R& r, V&& v) {
    v("plan", r.plan);
    v("is_laptop", r.is_laptop);
    v("gpu_power_w", r.gpu_power_w);
    v("gpu_power_limit_w", r.gpu_power_limit_w);
    v("cpu_power_w", r.cpu_power_w);
    v("measured_total_w", r.measured_total_w);
    v("note", r.note);
}

// "maximum", "balanced" or "efficient", exactly; none for anything else.
std::optional<PowerPreset> parse_preset(std::string_view text);

// Records one switch of the active plan: a change with a `Power` backup of the plan active
// before it. The caller holds the lock.
Status log_power_change(Database::Locked& db, platform::Platform& os, std::string_view tweak_id,
                        std::string_view title, std::string_view prev_guid);

// The answer for a switch that was made and could not be recorded: the previous plan is made
// active again and the recording's error gets " Se deshizo el cambio."; when that fails as
// well, " El cambio sigue aplicado sin registro: " and the plan that stays active.
std::string undo_unrecorded_switch(platform::Platform& os, const PlanSwitch& sw, std::string error);

inline constexpr std::string_view kPlanNotKept =
    "Windows no mantuvo el plan elegido (politica del fabricante).";

// Reads the active plan again after a switch: when Windows did not keep it (a manufacturer's
// policy puts its own plan back at once), the plan before it is made active again if it is not,
// and the answer is `kPlanNotKept`. An active plan that cannot be read counts as kept.
Status confirm_plan_kept(platform::Platform& os, const PlanSwitch& sw);

// A plan "Vantrel Custom - <name>" copied from Windows' Balanced scheme with the given processor
// limits (min <= max <= 100, boost 0-5) and the name cut to letters, digits, blanks and "-" (40
// at most); not activated. Answers its GUID.
Result<std::string> create_custom_plan(platform::Platform& os, std::string_view name,
                                       std::uint32_t min, std::uint32_t max, std::uint32_t boost);

// The commands.
Result<JsonText> energy_plans(platform::Platform& os);
Result<JsonText> energy_set(platform::Platform& os, Database& db, std::string_view guid);
Result<JsonText> energy_apply_preset(platform::Platform& os, Database& db, std::string_view preset);
Result<JsonText> energy_create_custom(platform::Platform& os, std::string_view name,
                                      std::uint32_t min, std::uint32_t max, std::uint32_t boost);
// Refused for a plan that an open change switches back to when it is restored.
Result<JsonText> energy_delete(platform::Platform& os, Database& db, std::string_view guid);
EnergyStats energy_stats(platform::Platform& os, LiveState& live, HardwareCache& hardware);

}  // namespace vantrel

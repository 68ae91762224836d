// The energy page's commands: the plan list, switching plans, the application's presets, custom
// plans, deleting the application's plans and the measured power draw. Every switch of the
// active plan made here is recorded with the previous plan's GUID, so that it can be undone;
// creating and deleting plans is not recorded.
//
// `energy_set` and `energy_apply_preset` lock the database only around the journal's writes,
// not during their `powercfg` work: two switches that overlap (with each other, a power tweak or
// a game profile) may record their previous plans in an order other than that of the switches.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/db.h"
#include "core/journal.h"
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

// What a switch that was made and could not be recorded leaves: the previous plan is made
// active again and the recording's error gets "Se deshizo el cambio."; when that fails as well,
// "El cambio sigue aplicado sin registro: " and the plan that stays active.
ChangeOutcome undo_unrecorded_switch(platform::Platform& os, const PlanSwitch& sw,
                                     std::string error);

// Switches the active plan as one change of the change log: the plan active now is journaled as
// the change's `Power` backup before `activate(previous)` runs; the switch is then recorded
// under `tweak_id`, one that changed nothing only when `record_unchanged`. A switch that cannot
// be recorded is switched back. `db` is the database (locked for the journal's writes only) or
// a connection the caller holds.
template <class DbRef, class Activate>
Status journaled_switch(DbRef& db, platform::Platform& os, std::string_view tweak_id,
                        std::string_view title, bool record_unchanged, Activate&& activate) {
    auto previous = active_power_plan(os);
    if (!previous) return std::move(previous).take_error();
    std::optional<PlanSwitch> made;
    return journaled_change(
        db, os, tweak_id, title, backup::Power{previous->guid},
        [&] {
            Result<PlanSwitch> sw = activate(std::as_const(*previous));
            // A switch that fails leaves the plan it found.
            if (!sw) return ChangeOutcome::failed(sw.error(), true);
            made = std::move(*sw);
            if (!made->changed() && !record_unchanged) return ChangeOutcome::as_it_was();
            return ChangeOutcome::made();
        },
        [&](std::string error) {
            if (!made->changed()) return ChangeOutcome::failed(std::move(error), true);
            return undo_unrecorded_switch(os, *made, std::move(error));
        });
}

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

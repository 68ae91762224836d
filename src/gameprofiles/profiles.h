// The three game profiles: which power plan to activate and which priority class the game's
// processes get, with a few tips. Applying one records the plan switch in the change log
// ("warzone-profile") so that it can be undone; the priority change is not recorded.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/result.h"
#include "state/engine.h"
#include "state/process_group.h"

namespace vantrel {

struct WarzoneProfile {
    std::string id;
    std::string name;
    std::string description;
    std::string power_preset;
    std::string priority;
    std::vector<std::string> tips;
};

template <class R, class V>
requires std::same_as<std::remove_const_t<R>, WarzoneProfile>
void for_each_field(R& r, V&& v) {
    v("id", r.id);
    v("name", r.name);
    v("description", r.description);
    v("power_preset", r.power_preset);
    v("priority", r.priority);
    v("tips", r.tips);
}

struct ProfileApplyResult {
    std::string profile;
    std::string previous_plan;
    std::string active_plan;
    std::uint32_t priority_applied = 0;
    bool game_running = false;
    std::vector<ProcessGroup> suggested_close;
    std::vector<std::string> notes;
};

template <class R, class V>
requires std::same_as<std::remove_const_t<R>, ProfileApplyResult>
void for_each_field(R& r, V&& v) {
    v("profile", r.profile);
    v("previous_plan", r.previous_plan);
    v("active_plan", r.active_plan);
    v("priority_applied", r.priority_applied);
    v("game_running", r.game_running);
    v("suggested_close", r.suggested_close);
    v("notes", r.notes);
}

inline constexpr std::string_view kProfileTweakId = "warzone-profile";

const WarzoneProfile* find_profile(std::string_view id);

// At most 8 "background" rows, the highest cpu x 50 + mem_mb first (ties in list order).
std::vector<ProcessGroup> suggested_closes(const std::vector<ProcessGroup>& rows);

// Applies a profile. When the switch was recorded, `recorded` receives the id of its change-log
// row (the caller that undoes its own apply restores that row only).
Result<ProfileApplyResult> apply_profile(Engine& e, std::string_view id,
                                         std::optional<std::int64_t>* recorded = nullptr);

// Puts back the plan of one "warzone-profile" row while it is open, and marks it restored;
// "Restaurado." or the error text. The caller holds the database.
Result<std::string> restore_profile_row(platform::Platform& os, Elevation& elevation,
                                        Database::Locked& conn, std::int64_t row_id);

// The commands.
Result<JsonText> warzone_profiles();
Result<JsonText> warzone_apply(Engine& e, std::string_view profile);
Result<JsonText> warzone_restore(Database& db, platform::Platform& os, Elevation& elevation);

}  // namespace vantrel

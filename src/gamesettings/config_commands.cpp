#include "gamesettings/config_commands.h"

#include "core/record_json.h"
#include "gamesettings/config_apply.h"
#include "gamesettings/config_view.h"
#include "monitor/hardware.h"
#include "tweaks/restore.h"

namespace vantrel {

namespace {

Result<JsonText> text_answer(Result<std::string> r) {
    if (!r) return fail(r.error());
    return JsonText{json_string(*r)};
}

}  // namespace

Result<JsonText> game_config_view(Database& db, platform::Platform& os) {
    auto conn = db.lock();
    return JsonText{record_json::to_json(build_config_view(*conn, os))};
}

Result<JsonText> game_config_profiles() {
    return JsonText{record_json::to_json(config_presets())};
}

Result<JsonText> game_config_recommend(Engine& e, std::string_view profile) {
    std::vector<ConfigEntry> entries;
    {
        auto conn = e.state.db.lock();
        entries = build_config_view(*conn, e.os).entries;
    }
    std::string vendor;
    if (auto hw = gather_hardware(e)) {
        if (auto gpu = primary_gpu(hw->gpus)) vendor = gpu->vendor;
    }
    return JsonText{record_json::to_json(recommend_config(profile, entries, vendor))};
}

Result<JsonText> game_config_apply(Database& db, platform::Platform& os, const TextPairs& changes) {
    auto conn = db.lock();
    return text_answer(apply_game_config(*conn, os, changes));
}

Result<JsonText> game_config_restore(Engine& e) {
    auto conn = e.state.db.lock();
    return text_answer(restore_change(e.os, e.elevation, conn, "game:config"));
}

}  // namespace vantrel

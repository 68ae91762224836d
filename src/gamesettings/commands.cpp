#include "gamesettings/commands.h"

#include "core/record_json.h"
#include "gamesettings/config_apply.h"
#include "gamesettings/config_restore.h"
#include "gamesettings/config_view.h"
#include "monitor/hardware.h"
#include "tweaks/restore.h"

namespace vantrel {

void register_gamesettings_commands(Dispatcher& d, Engine& e) {
    register_gamesettings_undo();
    d.add("game_config_view", [&e](const Args&) { return game_config_view(e.state.db, e.os); });
    d.add("game_config_profiles", [](const Args&) { return game_config_profiles(); });
    d.add("game_config_recommend", [&e](const Args& a) {
        return game_config_recommend(e.state.db, e.os, e.hardware, a.text("profile"));
    });
    d.add("game_config_apply",
          [&e](const Args& a) { return game_config_apply(e.state.db, e.os, a.pairs("changes")); });
    d.add("game_config_restore",
          [&e](const Args&) { return game_config_restore(e.state.db, e.os, e.elevation); });
}

Result<JsonText> game_config_view(Database& db, platform::Platform& os) {
    auto conn = db.lock();
    return JsonText{record_json::to_json(build_config_view(*conn, os))};
}

Result<JsonText> game_config_profiles() {
    return JsonText{record_json::to_json(config_presets())};
}

Result<JsonText> game_config_recommend(Database& db, platform::Platform& os,
                                       HardwareCache& hardware, std::string_view profile) {
    std::vector<ConfigEntry> entries;
    {
        auto conn = db.lock();
        entries = build_config_view(*conn, os).entries;
    }
    std::string vendor;
    if (auto hw = gather_hardware(os, hardware)) {
        if (auto gpu = primary_gpu(hw->gpus)) vendor = gpu->vendor;
    }
    return JsonText{record_json::to_json(recommend_config(profile, entries, vendor))};
}

Result<JsonText> game_config_apply(Database& db, platform::Platform& os, const TextPairs& changes) {
    auto conn = db.lock();
    return text_reply(apply_game_config(*conn, os, changes));
}

Result<JsonText> game_config_restore(Database& db, platform::Platform& os, Elevation& elevation) {
    auto conn = db.lock();
    return text_reply(restore_change(os, elevation, conn, "game:config"));
}

}  // namespace vantrel

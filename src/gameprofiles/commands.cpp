#include "gameprofiles/commands.h"

#include "core/record_json.h"
#include "game/game.h"
#include "game/install.h"
#include "game/launch.h"
#include "gameadvice/advice.h"
#include "gameprofiles/auto_mode.h"
#include "gameprofiles/profiles.h"

namespace vantrel {

namespace {

Result<JsonText> detect(Engine& e) {
    std::optional<std::string> running;
    {
        auto& live = *e.state.live;
        std::lock_guard lock(live.process_groups_mutex);
        running = running_game(live.process_groups);
    }
    return JsonText{record_json::to_json(detect_cod_install(e.os, std::move(running)))};
}

Result<JsonText> launch(Engine& e) {
    auto r = warzone_launch(e.os);
    if (!r) return fail(r.error());
    return JsonText{json_string(*r)};
}

}  // namespace

void register_warzone_commands(Dispatcher& d, Engine& e) {
    d.add("warzone_detect", [&e](const Args&) { return detect(e); });
    d.add("warzone_launch", [&e](const Args&) { return launch(e); });
    d.add("warzone_profiles", [](const Args&) { return warzone_profiles(); });
    d.add("warzone_apply", [&e](const Args& a) { return warzone_apply(e, a.text("profile")); });
    d.add("warzone_restore", [&e](const Args&) { return warzone_restore(e); });
    d.add("warzone_auto",
          [&e](const Args& a) { return warzone_auto(e, a.boolean("enabled"), a.text("profile")); });
    d.add("warzone_auto_state", [&e](const Args&) { return warzone_auto_state(e); });
    d.add("warzone_graphics",
          [&e](const Args& a) { return warzone_graphics(e, a.text("profile")); });
    d.add("warzone_bottleneck", [&e](const Args&) -> Result<JsonText> {
        return JsonText{record_json::to_json(warzone_bottleneck(*e.state.live))};
    });
}

void start_warzone_auto_thread(Engine& e) {
    e.background.start([&e](std::stop_token stop) { warzone_auto_loop(e, stop); });
}

}  // namespace vantrel

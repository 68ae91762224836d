#include "gamesettings/commands.h"

#include "gamesettings/config_commands.h"

namespace vantrel {

void register_gameconfig_commands(Dispatcher& d, Engine& e) {
    d.add("game_config_view", [&e](const Args&) { return game_config_view(e.state.db, e.os); });
    d.add("game_config_profiles", [](const Args&) { return game_config_profiles(); });
    d.add("game_config_recommend",
          [&e](const Args& a) { return game_config_recommend(e, a.text("profile")); });
    d.add("game_config_apply",
          [&e](const Args& a) { return game_config_apply(e.state.db, e.os, a.pairs("changes")); });
    d.add("game_config_restore", [&e](const Args&) { return game_config_restore(e); });
}

}  // namespace vantrel

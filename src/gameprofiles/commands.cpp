#include "gameprofiles/commands.h"

#include "gameprofiles/auto_mode.h"
#include "gameprofiles/profiles.h"

namespace vantrel {

void register_gameprofiles_commands(Dispatcher& d, Engine& e) {
    d.add("warzone_profiles", [](const Args&) { return warzone_profiles(); });
    d.add("warzone_apply", [&e](const Args& a) { return warzone_apply(e, a.text("profile")); });
    d.add("warzone_restore",
          [&e](const Args&) { return warzone_restore(e.state.db, e.os, e.elevation); });
    d.add("warzone_auto", [&e](const Args& a) {
        return warzone_auto(e.state, a.boolean("enabled"), a.text("profile"));
    });
    d.add("warzone_auto_state", [&e](const Args&) { return warzone_auto_state(e.state); });
}

void start_auto_profile_thread(Engine& e) {
    e.background.start([&e](std::stop_token stop) { warzone_auto_loop(e, stop); });
}

}  // namespace vantrel

#include "game/commands.h"

#include "game/install.h"
#include "game/launch.h"

namespace vantrel {

void register_game_commands(Dispatcher& d, Engine& e) {
    d.add("warzone_detect", [&e](const Args&) { return warzone_detect(e.os, *e.state.live); });
    d.add("warzone_launch", [&e](const Args&) { return text_reply(warzone_launch(e.os)); });
}

}  // namespace vantrel

// The game module: finding the game's install and launching it.
#pragma once

#include "core/dispatch.h"
#include "state/engine.h"

namespace vantrel {

void register_game_commands(Dispatcher& d, Engine& e);

}  // namespace vantrel

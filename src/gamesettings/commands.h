// The game-settings module as the application wires it: the settings view, presets and
// recommendations, applying and restoring.
#pragma once

#include "core/dispatch.h"
#include "state/engine.h"

namespace vantrel {

void register_gameconfig_commands(Dispatcher& d, Engine& e);

}  // namespace vantrel

// The game module as the application wires it: its commands and the automatic-profile watcher
// the setup step starts.
#pragma once

#include "core/dispatch.h"
#include "state/engine.h"

namespace vantrel {

void register_warzone_commands(Dispatcher& d, Engine& e);

void start_warzone_auto_thread(Engine& e);

}  // namespace vantrel

// The game-profiles module: its commands and the automatic-profile watcher the setup step
// starts.
#pragma once

#include "core/dispatch.h"
#include "state/engine.h"

namespace vantrel {

void register_gameprofiles_commands(Dispatcher& d, Engine& e);

void start_auto_profile_thread(Engine& e);

}  // namespace vantrel

// The one list of every module's commands, and the application core's own.
#pragma once

#include "core/dispatch.h"
#include "state/engine.h"

namespace vantrel {

// The commands of the application core.
void register_core_commands(Dispatcher& dispatcher, Engine& engine);

// Every module's commands.
void register_all_commands(Dispatcher& dispatcher, Engine& engine);

}  // namespace vantrel

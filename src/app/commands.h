// The one list of every module's commands, and the application core's own.
#pragma once

#include "core/dispatch.h"
#include "monitor/commands.h"
#include "state/engine.h"

namespace vantrel {

// The commands of the application core.
void register_core_commands(Dispatcher& dispatcher, Engine& engine);

// What the setup step hands to the modules, made as they register.
struct ModuleSetup {
    SensorsCompanionDir sensors_companion_dir;
};

// Every module's commands.
ModuleSetup register_all_commands(Dispatcher& dispatcher, Engine& engine);

}  // namespace vantrel

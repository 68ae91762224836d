// The tweaks module as the application wires it: the catalogue, applying and restoring tweaks,
// the change-log views and restore points.
#pragma once

#include "core/dispatch.h"
#include "state/engine.h"

namespace vantrel {

void register_tweaks_commands(Dispatcher& d, Engine& e);

}  // namespace vantrel

// The energy module as the application wires it: the energy page's commands.
#pragma once

#include "core/dispatch.h"
#include "state/engine.h"

namespace vantrel {

void register_energy_commands(Dispatcher& d, Engine& e);

}  // namespace vantrel

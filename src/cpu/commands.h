// The processor module as the application wires it: its command.
#pragma once

#include "core/dispatch.h"
#include "state/engine.h"

namespace vantrel {

void register_cpu_commands(Dispatcher& d, Engine& e);

}  // namespace vantrel

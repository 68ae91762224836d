// The live frame capture as the application wires it.
#pragma once

#include "core/dispatch.h"
#include "state/engine.h"

namespace vantrel {

void register_fps_commands(Dispatcher& d, Engine& e);

}  // namespace vantrel

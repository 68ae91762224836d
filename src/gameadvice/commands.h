// The game-advice module: the graphics advice and the bottleneck verdict.
#pragma once

#include "core/dispatch.h"
#include "state/engine.h"

namespace vantrel {

void register_gameadvice_commands(Dispatcher& d, Engine& e);

}  // namespace vantrel

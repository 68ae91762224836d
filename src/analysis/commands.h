// The analysis module as the application wires it: the whole-system analysis command.
#pragma once

#include "core/dispatch.h"
#include "state/engine.h"

namespace vantrel {

void register_analysis_commands(Dispatcher& d, Engine& e);

}  // namespace vantrel

// The benchmark module as the application wires it: sessions and stored runs.
#pragma once

#include "core/dispatch.h"
#include "state/engine.h"

namespace vantrel {

void register_benchmark_commands(Dispatcher& d, Engine& e);

}  // namespace vantrel

// The updates module as the application wires it: checking for and installing a new release.
#pragma once

#include "core/dispatch.h"
#include "state/engine.h"

namespace vantrel {

void register_updates_commands(Dispatcher& d, Engine& e);

}  // namespace vantrel

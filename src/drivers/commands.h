// The drivers module as the application wires it: the inventory, the official sources, the
// verified downloads with their installer start, and their history.
#pragma once

#include "core/dispatch.h"
#include "state/engine.h"

namespace vantrel {

void register_drivers_commands(Dispatcher& d, Engine& e);

}  // namespace vantrel

// The live-monitoring module as the application wires it: its commands and the background
// threads the setup step starts.
#pragma once

#include <memory>

#include "core/dispatch.h"
#include "state/engine.h"
#include "state/set_once.h"

namespace vantrel {

// The folder of the shipped sensors companion: made when the module registers, set by the
// setup step.
using SensorsCompanionDir = std::shared_ptr<SetOnce>;

// Answers the module's state that the setup step sets.
SensorsCompanionDir register_monitor_commands(Dispatcher& d, Engine& e);

void start_sensors_task_thread(Engine& e);
void start_sensor_thread(Engine& e);
void start_sampler_thread(Engine& e);
void start_hardware_warmup_thread(Engine& e);

}  // namespace vantrel

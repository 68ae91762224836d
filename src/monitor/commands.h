// The live-monitoring module as the application wires it: its commands and the background
// threads the setup step starts.
#pragma once

#include "core/dispatch.h"
#include "state/engine.h"

namespace vantrel {

void register_monitor_commands(Dispatcher& d, Engine& e);

void start_sensors_task_thread(Engine& e);
void start_sensor_thread(Engine& e);
void start_sampler_thread(Engine& e);
void start_hardware_warmup_thread(Engine& e);

}  // namespace vantrel

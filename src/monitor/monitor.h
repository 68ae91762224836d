// The live-monitoring module as the rest of the engine reaches it: its commands, its threads
// and the inventory.
#pragma once

#include <stop_token>
#include <string>

#include "core/app_state.h"
#include "core/dispatch.h"
#include "monitor/hardware.h"

namespace vantrel {

struct Engine;

// The hardware inventory, through the process's cache.
Result<HardwareInfo> gather_hardware(Engine& e);

// The latest snapshot's JSON (null before the first tick) and the newest 120 of the history.
std::string get_snapshot_json(LiveState& live);
std::string get_history_json(LiveState& live);
std::string get_processes_json(LiveState& live);

void register_monitor_commands(Dispatcher& d, Engine& e);

// Background threads that the setup step starts.
void start_sensors_task_thread(Engine& e);
void start_sensor_thread(Engine& e);
void start_sampler_thread(Engine& e);
void start_hardware_warmup_thread(Engine& e);

}  // namespace vantrel

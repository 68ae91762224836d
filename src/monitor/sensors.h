// The sensor sampler: temperatures and power from the companion program, LibreHardwareMonitor
// or the ACPI thermal zone, and the GPU's Windows performance counters, read every five seconds
// into `LiveState::sensor_readings`.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "state/sensor_readings.h"
#include "platform/platform.h"

namespace vantrel {

struct LiveState;

// One sensor as LibreHardwareMonitor names it.
struct SensorRow {
    std::string identifier;   // "/amdcpu/0/temperature/2"
    std::string name;         // "Core (Tctl/Tdie)"
    std::string sensor_type;  // "Temperature", "Power"
    double value = 0;
};

// A sensor as the script or the companion program prints it: the value may be missing.
struct SensorEntry {
    std::string identifier;
    std::string name;
    std::string sensor_type;
    std::optional<double> value;
};

// What the sensor script prints.
struct SensorOut {
    std::optional<std::vector<SensorEntry>> lhm;
    std::optional<double> acpi;
    std::optional<double> gpu3d;
    std::optional<double> vram_mb;
};

// The sensor script runs at most this long; a longer run is ended and counts as failed.
inline constexpr std::chrono::milliseconds kSensorScriptTimeout{8000};
inline constexpr std::chrono::seconds kSensorPause{5};

// Reads a list of sensor entries (the "lhm" of the script, the "sensors" of sensors.json).
Result<std::vector<SensorEntry>> read_sensor_entries(const Json& v);
std::vector<SensorRow> sensor_rows(const std::vector<SensorEntry>& entries);

// Sets the CPU, disk and AMD/Intel GPU figures of `readings` from the rows.
void pick_cpu_temperature(SensorReadings& readings, const std::vector<SensorRow>& rows);

std::optional<SensorOut> parse_sensor_output(std::string_view text);
std::string sensor_script(bool nvidia_ok);

// One cycle's readings.
SensorReadings read_sensors_once(platform::Platform& os, bool nvidia_ok);

// The sampler thread: a cycle at once, then one five seconds after each cycle's end.
void sensor_loop(platform::Platform& os, std::shared_ptr<LiveState> live, std::stop_token stop);

// Starts the companion program's task when it is installed.
void start_sensors_task(platform::Platform& os);

}  // namespace vantrel

// The sensor sampler: temperatures and power from the companion program, LibreHardwareMonitor
// or the ACPI thermal zone, and the GPU's Windows performance counters, read every five seconds
// into `LiveState::sensor_readings`.
#pragma once

#include <chrono>
#include <concepts>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/background.h"
#include "core/result.h"
#include "platform/platform.h"
#include "state/sensor_readings.h"

namespace vantrel {

struct LiveState;

// One sensor as LibreHardwareMonitor names it.
struct SensorRow {
    std::string identifier;   // "/amdcpu/0/temperature/2"
    std::string name;         // "Core (Tctl/Tdie)"
    std::string sensor_type;  // "Temperature", "Power"
    double value = 0;
};

// A sensor as the script or the companion program prints it: the three names required, the
// value a number, null or missing.
struct SensorEntry {
    static constexpr std::string_view json_name = "Lhm";
    std::string identifier;
    std::string name;
    std::string sensor_type;
    std::optional<double> value;
};

template <class R, class V>
requires std::same_as<std::remove_const_t<R>, SensorEntry>
void for_each_field(R& r, V&& v) {
    v("Identifier", r.identifier);
    v("Name", r.name);
    v("SensorType", r.sensor_type);
    v("Value", r.value);
}

// What the sensor script prints: every member a number (a list for "lhm"), null or missing.
struct SensorOut {
    static constexpr std::string_view json_name = "SensorOut";
    std::optional<std::vector<SensorEntry>> lhm;
    std::optional<double> acpi;
    std::optional<double> gpu3d;
    std::optional<double> vram_mb;
};

template <class R, class V>
requires std::same_as<std::remove_const_t<R>, SensorOut>
void for_each_field(R& r, V&& v) {
    v("lhm", r.lhm);
    v("acpi", r.acpi);
    v("gpu3d", r.gpu3d);
    v("vram_mb", r.vram_mb);
}

// The sensor script runs at most this long; a longer run is ended and counts as failed.
inline constexpr std::chrono::milliseconds kSensorScriptTimeout{8000};
inline constexpr std::chrono::seconds kSensorPause{5};

// The entries that have a value, as rows.
std::vector<SensorRow> sensor_rows(const std::vector<SensorEntry>& entries);

// Sets the CPU, disk and AMD/Intel GPU figures of `readings` from the rows.
void pick_cpu_temperature(SensorReadings& readings, const std::vector<SensorRow>& rows);

// The script's output; none when it does not read.
std::optional<SensorOut> parse_sensor_output(std::string_view text);
std::string sensor_script(bool nvidia_ok);

// One cycle's readings.
SensorReadings read_sensors_once(platform::Platform& os, bool nvidia_ok);

// The sampler thread: a cycle at once, then one five seconds after each cycle's end.
void sensor_loop(platform::Platform& os, std::shared_ptr<LiveState> live, std::stop_token stop,
                 const Pause& pause = pause_until);

// Starts the companion program's task when it is installed.
void start_sensors_task(platform::Platform& os);

}  // namespace vantrel

#include "monitor/sensors.h"

#include <cmath>
#include <limits>
#include <mutex>

#include "core/programs.h"
#include "core/record_json.h"
#include "core/text.h"
#include "monitor/companion.h"
#include "state/live_state.h"

namespace vantrel {

namespace {

constexpr std::string_view kScriptSensors =
    "$r=@{}; try{ $r.lhm=@(Get-CimInstance -Namespace root/LibreHardwareMonitor -ClassName Sensor "
    "-ErrorAction Stop | Where-Object { $_.SensorType -in 'Temperature','Power' } | Select-Object "
    "Identifier,Name,SensorType,Value) }catch{}; if(-not $r.lhm){ try{ $t=(Get-CimInstance "
    "-Namespace root/wmi -ClassName MSAcpi_ThermalZoneTemperature -ErrorAction Stop | "
    "Select-Object -First 1).CurrentTemperature; if($t){ $r.acpi=[math]::Round($t/10-273.15,1) } "
    "}catch{} }; ";
// The GPU's use and video memory through the performance-counter CIM classes, whose names are
// the same in every display language (Get-Counter's paths are translated): each engine's use
// summed over its processes' instances, the busiest engine of any adapter (a sum over every
// engine and adapter reads too high beside an integrated GPU); the most dedicated memory of any
// adapter.
constexpr std::string_view kScriptCounters =
    "try{ $u=@{}; Get-CimInstance Win32_PerfFormattedData_GPUPerformanceCounters_GPUEngine "
    "-ErrorAction Stop | ForEach-Object { $k=$_.Name -replace '^pid_\\d+_',''; "
    "$u[$k]=[double]$u[$k]+$_.UtilizationPercentage }; if($u.Count){ "
    "$r.gpu3d=[math]::Min(100,[double]($u.Values|Measure-Object -Maximum).Maximum) } "
    "}catch{}; try{ $m=@(Get-CimInstance "
    "Win32_PerfFormattedData_GPUPerformanceCounters_GPUAdapterMemory -ErrorAction Stop)|"
    "Measure-Object DedicatedUsage -Maximum; if($m.Count){ "
    "$r.vram_mb=[math]::Round($m.Maximum/1MB) } }catch{}";
constexpr std::string_view kScriptEnd = "; ConvertTo-Json -Compress -Depth 4 -InputObject $r";

constexpr std::string_view kSourceCompanion = "Sensores avanzados de Vantrel";
constexpr std::string_view kSourceLhm = "LibreHardwareMonitor";
constexpr std::string_view kSourceAcpi =
    "WMI ACPI (zona termica; puede no ser la temperatura del CPU)";

bool has_prefix(const std::string& s, std::initializer_list<std::string_view> prefixes) {
    for (auto p : prefixes) {
        if (s.starts_with(p)) return true;
    }
    return false;
}

bool contains_any(const std::string& s, std::initializer_list<std::string_view> words) {
    for (auto w : words) {
        if (s.find(w) != std::string::npos) return true;
    }
    return false;
}

// The largest value; a value that is not a number counts only when nothing else is there.
std::optional<double> largest(const std::vector<const SensorRow*>& rows) {
    std::optional<double> best;
    for (const auto* r : rows) {
        // A NaN held so far gives way to the next row, and a NaN row never beats a number because
        // comparing with NaN is false. NaN, 41, 38 therefore gives 41.
        if (!best || std::isnan(*best) || r->value > *best) best = r->value;
    }
    return best;
}

std::optional<float> as_f32(std::optional<double> v) {
    if (!v) return std::nullopt;
    return static_cast<float>(*v);
}

// A number converted to a whole count: the fraction dropped, below 0 as 0, beyond the
// largest value as the largest value.
std::uint64_t saturating_u64(double v) {
    // Written as a negation so that NaN, for which v > 0 is false, also ends up as 0.
    if (!(v > 0)) return 0;
    // This is 2^64, the first double beyond the range; converting it or anything larger to the
    // integer type would be undefined.
    if (v >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(v);
}

}  // namespace

std::vector<SensorRow> sensor_rows(const std::vector<SensorEntry>& entries) {
    std::vector<SensorRow> rows;
    rows.reserve(entries.size());
    for (const auto& e : entries) {
        // Entries without a value are dropped, so a sensor that reports nothing is not mistaken
        // for one reading 0.
        if (e.value) rows.push_back(SensorRow{e.identifier, e.name, e.sensor_type, *e.value});
    }
    return rows;
}

// All five figures are assigned at the end, so one that no row supplies is cleared even if r held
// it before. Setting temp_source is left to the caller.
void pick_cpu_temperature(SensorReadings& r, const std::vector<SensorRow>& rows) {
    const auto kCpu = {std::string_view("/amdcpu/"), std::string_view("/intelcpu/")};
    const auto kGpu = {std::string_view("/gpu-amd/"), std::string_view("/gpu-intel/")};
    std::vector<const SensorRow*> cpu_rows, disk_rows;
    const SensorRow* named_cpu = nullptr;
    const SensorRow* cpu_power = nullptr;
    const SensorRow* gpu_temp = nullptr;
    const SensorRow* gpu_power = nullptr;
    for (const auto& row : rows) {
        const bool temperature = row.sensor_type == "Temperature";
        const bool power = row.sensor_type == "Power";
        if (temperature && has_prefix(row.identifier, kCpu)) {
            cpu_rows.push_back(&row);
            // The first row with one of these words wins over hotter unnamed ones: "Core #1" at 71
            // and "CPU Package" at 68 give 68. The maximum is used only when no row is so named.
            if (!named_cpu && contains_any(row.name, {"Package", "Tctl", "Tdie"})) named_cpu = &row;
        }
        if (power && !cpu_power && has_prefix(row.identifier, kCpu) &&
            row.name.find("Package") != std::string::npos) {
            cpu_power = &row;
        }
        if (temperature && has_prefix(row.identifier, {"/nvme/", "/hdd/", "/ssd/", "/storage/"})) {
            disk_rows.push_back(&row);
        }
        if (temperature && !gpu_temp && has_prefix(row.identifier, kGpu) &&
            row.name.find("Core") != std::string::npos) {
            gpu_temp = &row;
        }
        // Unlike CPU power, which must come from a "Package" row, the first GPU power row is taken
        // whatever its name.
        if (power && !gpu_power && has_prefix(row.identifier, kGpu)) gpu_power = &row;
    }
    r.cpu_temp = named_cpu ? std::optional<float>(static_cast<float>(named_cpu->value))
                           : as_f32(largest(cpu_rows));
    r.cpu_power_w =
        cpu_power ? std::optional<float>(static_cast<float>(cpu_power->value)) : std::nullopt;
    // With several drives the hottest one is reported: 38 and 52 give 52.
    r.disk_temp = as_f32(largest(disk_rows));
    r.gpu_temp =
        gpu_temp ? std::optional<float>(static_cast<float>(gpu_temp->value)) : std::nullopt;
    r.gpu_power_w =
        gpu_power ? std::optional<float>(static_cast<float>(gpu_power->value)) : std::nullopt;
}

std::optional<SensorOut> parse_sensor_output(std::string_view text) {
    auto out = record_json::from_json<SensorOut>(text);
    if (!out) return std::nullopt;
    return std::move(*out);
}

// The order is fixed, since the first piece creates $r and the last prints it. Without the
// counters piece, gpu3d and vram_mb are missing from the output and stay empty.
std::string sensor_script(bool nvidia_ok) {
    std::string s(kScriptSensors);
    if (!nvidia_ok) s += kScriptCounters;
    s += kScriptEnd;
    return s;
}

SensorReadings read_sensors_once(platform::Platform& os, bool nvidia_ok) {
    SensorReadings r;
    const auto companion = read_sensors_json(os);
    // A companion that answers with an empty list counts as absent, so the script can still try
    // the other sources.
    const bool from_companion = companion && !companion->sensors.empty();
    if (from_companion) {
        pick_cpu_temperature(r, companion->sensors);
        r.temp_source = kSourceCompanion;
        // With sensors in hand and the NVIDIA query working, the script has nothing to add, and no
        // PowerShell is started.
        if (nvidia_ok) return r;
    }
    auto out =
        run_powershell(os, sensor_script(nvidia_ok), platform::RunOptions{kSensorScriptTimeout});
    // A failed script is no failure of the cycle: figures already taken from the companion are
    // returned as they are.
    if (!out) return r;
    const auto parsed = parse_sensor_output(*out);
    if (!parsed) return r;
    // Companion figures take precedence; picking again from the script's rows would overwrite
    // them.
    if (!from_companion) {
        // The script can print an empty list, so presence alone does not prove that there are
        // sensors.
        if (parsed->lhm && !parsed->lhm->empty()) {
            pick_cpu_temperature(r, sensor_rows(*parsed->lhm));
            r.temp_source = kSourceLhm;
        } else if (parsed->acpi) {
            r.cpu_temp = static_cast<float>(*parsed->acpi);
            r.temp_source = kSourceAcpi;
        }
    }
    r.gpu3d = as_f32(parsed->gpu3d);
    if (parsed->vram_mb) r.vram_mb = saturating_u64(*parsed->vram_mb);
    return r;
}

void sensor_loop(platform::Platform& os, std::shared_ptr<LiveState> live, std::stop_token stop,
                 const Pause& pause) {
    while (!stop.stop_requested()) {
        SensorReadings r = read_sensors_once(os, live->nvidia_ok.load());
        {
            std::lock_guard lock(live->sensor_readings_mutex);
            live->sensor_readings = std::move(r);
        }
        if (!pause(std::chrono::steady_clock::now() + kSensorPause, stop)) return;
    }
}

void start_sensors_task(platform::Platform& os) {
    // The result is dropped on purpose: without the companion, read_sensors_once falls back to the
    // script.
    if (sensors_task_exists(os)) (void)run_sensors_task(os);
}

}  // namespace vantrel

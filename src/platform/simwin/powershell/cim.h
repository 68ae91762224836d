// The CIM classes the simulated machine's PowerShell reads: the hardware profile behind
// Win32_Processor, Win32_VideoController and the other inventory classes (with the display
// adapters' registry keys and the physical disks), LibreHardwareMonitor's sensors, the ACPI
// thermal zone, the GPU performance counters, and what the processor probe asks of the signed
// drivers, the services, the installed packages and the battery. The profile also decides what
// nvidia-smi knows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vantrel::simwin {

class SimMachine;

// The NVIDIA driver of a profile: which throttle-reason field names it knows.
struct NvidiaDriver {
    std::string gpu_name;
    std::uint64_t vram_total_mb = 0;
    double power_limit_w = 0;  // 0: the driver reports "[N/A]"
    bool knows_throttle_reasons = true;
    bool knows_event_reasons = true;
};

struct MachineProfile {
    std::string name;
    nlohmann::json hardware;             // what the inventory script prints
    std::optional<NvidiaDriver> nvidia;  // none: no nvidia-smi on the machine
    int acpi_tenths_kelvin = 0;          // the ACPI thermal zone's reading
    // The fewest cores the processor shows on a host with that many logical processors: its
    // class needs them.
    std::uint64_t min_cores = 1;
    // Win32_PnPSignedDriver: the device names of the signed drivers.
    std::vector<std::string> signed_drivers;
    // The status of AMD's V-Cache service amd3dvcacheSvc; none: not installed.
    std::optional<std::string> vcache_service;
    bool gamebar = true;     // the Xbox Game Bar package is installed
    int battery_status = 0;  // Win32_Battery's BatteryStatus (2: on the charger); 0: no battery
};

// The profile named by "profile" in "machine.json": "gaming" (the default: a desktop with a
// current NVIDIA driver and a single-CCD X3D processor), "x3d_dual" (a desktop with a dual-CCD
// X3D processor, AMD's chipset driver and its V-Cache service), "nvidia_old" (an older driver
// without the event-reason field), "nvidia_legacy" (neither throttle field), "no_nvidia" (an AMD
// graphics card) and "laptop" (an Intel hybrid processor, on its charger). Each has the host's
// logical processors and memory, so the inventory agrees with the live figures; a profile whose
// processor class needs more cores keeps that many while the host has the processors for them.
//
// Knobs of "machine.json" over the profile: "chipset_driver" false (AMD's chipset driver is not
// installed: no V-Cache devices, no V-Cache service), "vcache_service" (the service's status, ""
// for none), "gamebar" (installed or not) and "battery_status" (1 while the battery discharges).
MachineProfile machine_profile(SimMachine& m);
void set_machine_profile(SimMachine& m, const std::string& name);

// What the inventory script prints: the profile's hardware, or the "hardware_output" text of
// "machine.json" when a test set one.
std::string inventory_output(SimMachine& m);
// What the processor probe prints, as PowerShell 5.1 prints a hashtable (its keys in no fixed
// order): from the profile and the knobs, or the "probe_output" text of "machine.json" when a
// test set one.
std::string cpu_probe_output(SimMachine& m);
// What the sensor script prints: LibreHardwareMonitor's sensors when "machine.json" holds an
// "lhm" list (its namespace exists only then), else the ACPI zone's temperature; with
// `counters`, the GPU's 3D-engine use and dedicated memory, busy while the game runs.
// How the sensors script reads the GPU: not at all, through Get-Counter's counter paths (in
// English: they exist only on a Windows in English, and the 3D engines of every adapter are
// summed), or through the performance-counter CIM classes, whose names are never translated
// (the busiest engine of any adapter).
enum class GpuCounters { None, CounterPaths, CimClasses };
std::string sensor_output(SimMachine& m, GpuCounters counters);

// One instance of Win32_PerfFormattedData_GPUPerformanceCounters_GPUEngine: its name as Windows
// writes it ("pid_<pid>_luid_0x00000000_0x<luid>_phys_0_eng_<n>_engtype_<type>") and its
// UtilizationPercentage; and one of ..._GPUAdapterMemory: its adapter's name and DedicatedUsage
// in bytes. The lists "gpu_engines" ([{"name", "utilization"}]) and "gpu_memory" ([{"name",
// "dedicated"}]) of "machine.json" replace the profile's: one adapter per graphics card, the
// card with the most memory the one a running game draws on.
struct GpuEngine {
    std::string name;
    double utilization = 0;
};
struct GpuAdapterMemory {
    std::string name;
    double dedicated = 0;
};
std::vector<GpuEngine> gpu_engines(SimMachine& m);
std::vector<GpuAdapterMemory> gpu_adapter_memory(SimMachine& m);

}  // namespace vantrel::simwin

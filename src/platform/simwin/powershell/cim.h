// The CIM classes the simulated machine's PowerShell reads: the hardware profile behind
// Win32_Processor, Win32_VideoController and the other inventory classes (with the display
// adapters' registry keys and the physical disks), LibreHardwareMonitor's sensors, the ACPI
// thermal zone and the GPU performance counters. The profile also decides what nvidia-smi knows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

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
};

// The profile named by "profile" in "machine.json": "gaming" (the default: a desktop with a
// current NVIDIA driver), "nvidia_old" (an older driver without the event-reason field),
// "nvidia_legacy" (neither throttle field), "no_nvidia" (an AMD graphics card) and "laptop".
// Each has the host's logical processors and memory, so the inventory agrees with the live
// figures.
MachineProfile machine_profile(SimMachine& m);
void set_machine_profile(SimMachine& m, const std::string& name);

// What the inventory script prints: the profile's hardware, or the "hardware_output" text of
// "machine.json" when a test set one.
std::string inventory_output(SimMachine& m);
// What the sensor script prints: LibreHardwareMonitor's sensors when "machine.json" holds an
// "lhm" list (its namespace exists only then), else the ACPI zone's temperature; with
// `counters`, the GPU's 3D-engine use and dedicated memory, busy while the game runs.
std::string sensor_output(SimMachine& m, bool counters);

}  // namespace vantrel::simwin

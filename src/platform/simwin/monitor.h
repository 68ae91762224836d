// What the simulated machine answers for live monitoring: its hardware profile, nvidia-smi,
// taskkill, whoami, schtasks and curl, and the PowerShell scripts of the inventory, the
// sensors, process priorities and the sensors companion.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/simwin/powershell.h"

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
    nlohmann::json hardware;             // the inventory script's answer
    std::optional<NvidiaDriver> nvidia;  // none: no nvidia-smi on the machine
    int acpi_tenths_kelvin = 0;          // the ACPI thermal zone's reading
};

// The profiles: "gaming" (the default: a desktop with a current NVIDIA driver), "nvidia_old"
// (an older driver without the event-reason field), "nvidia_legacy" (neither throttle field),
// "no_nvidia" (an AMD graphics card) and "laptop".
MachineProfile machine_profile(SimMachine& m);
void set_machine_profile(SimMachine& m, const std::string& name);

// The security identifier of the machine's user.
std::string user_sid(SimMachine& m);
// "desktop-vantrel\<user>", as whoami writes it.
std::string account_name(SimMachine& m);

// The scheduled tasks: name -> {exe, args, user, sd}.
nlohmann::json scheduled_tasks(SimMachine& m);
void set_scheduled_task(SimMachine& m, const std::string& name, const nlohmann::json& task);

// Files the machine's curl serves by address (no network): the file's bytes.
void set_download(SimMachine& m, const std::string& url, const std::string& bytes);
// A simulated installer: its Authenticode verdict and signer, and its exit code.
std::string simulated_installer(const std::string& status, const std::string& subject,
                                int exit_code);

void add_monitor_programs(SimMachine& m);
void add_monitor_scripts(std::vector<PsHandler>& handlers);

}  // namespace vantrel::simwin

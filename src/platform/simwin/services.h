// Windows services of the simulated machine, kept in "services.json" of its folder: a list of
// {name, display, start_mode, state, delayed} in the order Win32_Service lists them. A new
// machine has four of the optional services the engine may set to manual start (Fax and
// MapsBroker starting automatically, MapsBroker delayed), with Spanish display names, and the
// print spooler; RetailDemo and WMPNetworkSvc are not installed.
//
// PowerShell reads them through the CIM query of the optional services (printed as Windows
// PowerShell 5.1 prints a list of hashtables: compact JSON, keys in no fixed order, [] for none)
// and changes a start type with Set-Service, which needs administrator rights. A test may make
// the query print any text instead ("output" in the file).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/simwin/powershell/program.h"

namespace vantrel::simwin {

class SimMachine;

struct SimService {
    std::string name;        // the service key's name ("Fax")
    std::string display;     // DisplayName
    std::string start_mode;  // StartMode as WMI words it: "Auto", "Manual", "Disabled", "Boot"...
    std::string state;       // "Running", "Stopped"...
    bool delayed = false;    // DelayedAutoStart
};

std::vector<SimService> sim_services(SimMachine& m);
void set_sim_services(SimMachine& m, const std::vector<SimService>& services);
// What the optional services' query prints instead of the list; none: the list.
void set_services_query_output(SimMachine& m, std::optional<std::string> text);

// Get-CimInstance Win32_Service filtered to the six optional services, each as a hashtable
// {name, display, start_mode, state}, through ConvertTo-Json -Compress.
PsRun optional_services_query(PsEnv& env);
// Set-Service -Name <name> -StartupType Automatic|Manual|Disabled: the start mode becomes "Auto",
// "Manual" or "Disabled"; the delayed flag and the state stay.
PsRun set_service_start_type(PsEnv& env, const std::string& name, const std::string& start_type);

}  // namespace vantrel::simwin

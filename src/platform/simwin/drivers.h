// The simulated machine's drivers and what starts programs for the user: the Plug and Play
// signed-driver table (Win32_PnPSignedDriver) of the profile, the answers of the driver
// inventory and signature scripts in PowerShell 5.1's ConvertTo-Json form, and Start-Process
// of an address, the Device Manager or an installer, recorded and never run.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vantrel::simwin {

class SimMachine;

// One Win32_PnPSignedDriver instance. `age_days` puts its DriverDate that many days before
// today's local date (none: no date).
struct PnpDriver {
    std::string device;
    std::string manufacturer;
    std::string version;
    std::optional<int> age_days;
    std::string device_class;
    bool is_signed = true;
    std::string signer;
};

// The profile's drivers, or the "pnp_drivers" list of "machine.json" when a test set one
// (objects with the fields above by name, "class" for the class and "signed" for the flag).
std::vector<PnpDriver> pnp_drivers(SimMachine& m);
void set_pnp_drivers(SimMachine& m, const std::vector<PnpDriver>& drivers);

// What the inventory script prints: the drivers with a name and of the nine classes, as an
// array of seven-key tables.
// How the inventory script writes a driver's date: `DriverDate.ToString(...)` of the local
// time Get-CimInstance gives (a date stored as UTC midnight shows the day before west of UTC),
// or of `ToUniversalTime()` (the stored date).
enum class DriverDateAs { Local, Utc };
// The script's output for the drivers of the classes it names (upper case).
std::string pnp_driver_output(SimMachine& m, const std::vector<std::string>& classes,
                              DriverDateAs dates);
// What the signature script prints for a file (programs.h: the table by SHA-256).
std::string signature_output(SimMachine& m, const std::filesystem::path& file);

// Start-Process of the machine, in order: {"kind": "open", "target"} for an address or
// devmgmt.msc, {"kind": "installer", "path", "sha256"} for a program file (state file
// "started.json": {"starts": [...]}).
void record_start(SimMachine& m, const nlohmann::json& entry);
nlohmann::json started(SimMachine& m);

}  // namespace vantrel::simwin

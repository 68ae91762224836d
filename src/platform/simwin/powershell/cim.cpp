// The answers of the CIM classes and performance counters to the inventory and sensor scripts.
#include <chrono>
#include <cmath>

#include "platform/simwin/machine.h"
#include "platform/simwin/powershell/cim.h"
#include "platform/simwin/processes.h"
#include "platform/simwin/store.h"

namespace vantrel::simwin {

using nlohmann::json;

std::string inventory_output(SimMachine& m) {
    // A test may make the inventory print anything.
    const auto doc = load_json(m.dir() / "machine.json");
    if (doc.contains("hardware_output") && doc["hardware_output"].is_string()) {
        return doc["hardware_output"].get<std::string>() + "\r\n";
    }
    return machine_profile(m).hardware.dump() + "\r\n";
}

std::string sensor_output(SimMachine& m, bool counters) {
    const auto profile = machine_profile(m);
    const auto doc = load_json(m.dir() / "machine.json");
    json r = json::object();
    // LibreHardwareMonitor's namespace exists only where a test installed it.
    if (doc.contains("lhm") && doc["lhm"].is_array() && !doc["lhm"].empty()) {
        r["lhm"] = doc["lhm"];
    } else if (profile.acpi_tenths_kelvin > 0) {
        const double t = static_cast<double>(profile.acpi_tenths_kelvin) / 10 - 273.15;
        r["acpi"] = std::nearbyint(t * 10) / 10;
    }
    if (counters) {
        const bool game = game_running(m);
        const double t =
            std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
                .count();
        const double swing = 0.5 + 0.5 * std::sin(t / 9.0);
        r["gpu3d"] = std::nearbyint((game ? 92 + 6 * swing : 3 + 12 * swing) * 1000) / 1000;
        r["vram_mb"] = game ? 7900 : 640 + static_cast<int>(280 * swing);
    }
    return r.dump() + "\r\n";
}

}  // namespace vantrel::simwin

// The answers of the CIM classes and performance counters to the inventory, processor probe and
// sensor scripts.
#include <chrono>
#include <cmath>

#include "core/text.h"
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

namespace {

// Get-CimInstance Win32_PnPSignedDriver | Where-Object { $_.DeviceName -match '…' }: a regular
// expression that ignores case.
bool names_vcache_device(const std::string& device) {
    const std::string lower = text::ascii_lower(device);
    return lower.find("v-cache") != std::string::npos ||
           lower.find("ppm provisioning") != std::string::npos;
}

}  // namespace

std::string cpu_probe_output(SimMachine& m) {
    const auto doc = load_json(m.dir() / "machine.json");
    if (doc.contains("probe_output") && doc["probe_output"].is_string()) {
        return doc["probe_output"].get<std::string>() + "\r\n";
    }
    const auto profile = machine_profile(m);
    const bool chipset = doc.value("chipset_driver", true);
    json devices = json::array();
    for (const std::string& d : profile.signed_drivers) {
        if (names_vcache_device(d) && chipset) devices.push_back(d);
    }
    // [string] of the missing service's status is "".
    std::string service = chipset ? profile.vcache_service.value_or("") : "";
    if (doc.contains("vcache_service") && doc["vcache_service"].is_string()) {
        service = doc["vcache_service"].get<std::string>();
    }
    const bool gamebar = doc.value("gamebar", profile.gamebar);
    int battery = profile.battery_status;
    if (battery != 0 && doc.contains("battery_status") &&
        doc["battery_status"].is_number_integer()) {
        battery = doc["battery_status"].get<int>();
    }
    const std::string build = profile.hardware.value("os_build", std::string("0"));
    // A hashtable's keys come out in the order of their hashes, not as written.
    return "{\"build\":" + build + ",\"gamebar\":" + (gamebar ? "true" : "false") +
           ",\"vcache_devices\":" + devices.dump() +
           ",\"battery_status\":" + std::to_string(battery) +
           ",\"vcache_service\":" + json(service).dump() + "}\r\n";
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

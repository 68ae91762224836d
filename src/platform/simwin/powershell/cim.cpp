// The answers of the CIM classes and performance counters to the inventory, processor probe and
// sensor scripts.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>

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

namespace {

std::string adapter_name(std::size_t index) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "luid_0x00000000_0x%08X_phys_0",
                  0xC2F5u + static_cast<unsigned>(index));
    return buf;
}

// The graphics card a game draws on: the one with the most memory.
std::size_t busy_adapter(const json& gpus) {
    std::size_t best = 0;
    for (std::size_t i = 0; i < gpus.size(); ++i) {
        if (gpus[i].value("vram_mb", 0) > gpus[best].value("vram_mb", 0)) best = i;
    }
    return best;
}

double swing_now() {
    const double t =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    return 0.5 + 0.5 * std::sin(t / 9.0);
}

}  // namespace

std::vector<GpuEngine> gpu_engines(SimMachine& m) {
    const auto doc = load_json(m.dir() / "machine.json");
    std::vector<GpuEngine> out;
    if (const auto it = doc.find("gpu_engines"); it != doc.end() && it->is_array()) {
        for (const auto& e : *it) {
            out.push_back({e.value("name", std::string()), e.value("utilization", 0.0)});
        }
        return out;
    }
    const json gpus = machine_profile(m).hardware.value("gpus", json::array());
    const bool game = game_running(m);
    const double swing = swing_now();
    const std::size_t busy = busy_adapter(gpus);
    for (std::size_t i = 0; i < gpus.size(); ++i) {
        const std::string a = adapter_name(i);
        const auto engine = [&](int pid, int n, const char* type, double u) {
            out.push_back({"pid_" + std::to_string(pid) + "_" + a + "_eng_" + std::to_string(n) +
                               "_engtype_" + type,
                           u});
        };
        // The desktop's compositor draws on every adapter; the game on the busy one.
        engine(1204, 0, "3D", i == busy ? 2 : 14);
        engine(1204, 1, "Copy", 1);
        engine(4242, 2, "VideoDecode", 0);
        if (i == busy) engine(20001, 0, "3D", game ? 90 + 6 * swing : 1 + 10 * swing);
    }
    return out;
}

std::vector<GpuAdapterMemory> gpu_adapter_memory(SimMachine& m) {
    const auto doc = load_json(m.dir() / "machine.json");
    std::vector<GpuAdapterMemory> out;
    if (const auto it = doc.find("gpu_memory"); it != doc.end() && it->is_array()) {
        for (const auto& e : *it) {
            out.push_back({e.value("name", std::string()), e.value("dedicated", 0.0)});
        }
        return out;
    }
    const json gpus = machine_profile(m).hardware.value("gpus", json::array());
    const bool game = game_running(m);
    const std::size_t busy = busy_adapter(gpus);
    for (std::size_t i = 0; i < gpus.size(); ++i) {
        const double mb = i != busy ? 300 : game ? 7900 : 640 + static_cast<int>(280 * swing_now());
        out.push_back({adapter_name(i), mb * 1024 * 1024});
    }
    return out;
}

std::string sensor_output(SimMachine& m, GpuCounters counters) {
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
    if (counters == GpuCounters::None) return r.dump() + "\r\n";
    const auto engines = gpu_engines(m);
    const auto memory = gpu_adapter_memory(m);
    // Get-Counter's paths are in the display language: on a Windows in another language the
    // English ones are "not found", which the script's catch{} hides.
    if (counters == GpuCounters::CounterPaths && doc.value("language", std::string("en")) != "en") {
        return r.dump() + "\r\n";
    }
    std::optional<double> gpu;
    if (counters == GpuCounters::CounterPaths) {
        double sum = 0;
        bool any = false;
        for (const auto& e : engines) {
            if (e.name.ends_with("_engtype_3D")) {
                sum += e.utilization;
                any = true;
            }
        }
        if (any) gpu = std::min(100.0, sum);
    } else {
        // Each engine's use summed over the processes on it; the busiest engine.
        std::map<std::string, double> by_engine;
        for (const auto& e : engines) {
            std::string key = e.name;
            if (key.starts_with("pid_")) {
                const auto under = key.find('_', 4);
                if (under != std::string::npos) key = key.substr(under + 1);
            }
            by_engine[key] += std::floor(e.utilization);  // the formatted class gives whole numbers
        }
        for (const auto& [k, u] : by_engine) gpu = std::max(gpu.value_or(0.0), u);
        if (gpu) gpu = std::min(100.0, *gpu);
    }
    if (gpu) r["gpu3d"] = std::nearbyint(*gpu * 1000) / 1000;
    if (!memory.empty()) {
        double most = 0;
        for (const auto& a : memory) most = std::max(most, a.dedicated);
        r["vram_mb"] = std::nearbyint(most / (1024.0 * 1024.0));
    }
    return r.dump() + "\r\n";
}

}  // namespace vantrel::simwin

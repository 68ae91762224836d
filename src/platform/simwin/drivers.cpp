#include "platform/simwin/drivers.h"

#include <chrono>
#include <cstdio>

#include "core/text.h"
#include "platform/simwin/files.h"
#include "platform/simwin/machine.h"
#include "platform/simwin/powershell/cim.h"
#include "platform/simwin/programs.h"
#include "platform/simwin/ps_json.h"
#include "platform/simwin/store.h"

namespace vantrel::simwin {

namespace {

using nlohmann::json;

constexpr const char* kWhql = "Microsoft Windows Hardware Compatibility Publisher";
constexpr const char* kWindows = "Microsoft Windows";

// The drivers every profile has beside its graphics cards: chipset, storage, audio, network,
// Bluetooth, USB and the processors (one per logical processor, all alike), with a device of
// no name and classes the inventory leaves out.
std::vector<PnpDriver> common_drivers(const std::string& cpu_name) {
    std::vector<PnpDriver> d = {
        {"AMD GPIO Controller", "Advanced Micro Devices, Inc", "2.2.0.130", 400, "SYSTEM", true,
         kWhql},
        {"PCI Express Root Complex", "(Standard system devices)", "10.0.22621.1", 1000, "System",
         true, kWindows},
        {"Standard NVM Express Controller", "Standard NVM Express Controller", "10.0.22621.2506",
         600, "SCSIAdapter", true, kWindows},
        {"Samsung NVMe Controller", "Samsung Electronics Co., Ltd.", "3.3.0.2003", 700,
         "SCSIAdapter", true, kWhql},
        {"Standard SATA AHCI Controller", "Standard SATA AHCI Controller", "10.0.22621.1", 1000,
         "HDC", true, kWindows},
        {"Realtek High Definition Audio", "Realtek Semiconductor Corp.", "6.0.9549.1", 300, "MEDIA",
         true, kWhql},
        {"NVIDIA High Definition Audio", "NVIDIA Corporation", "1.3.40.14", 120, "MEDIA", true,
         kWhql},
        {"Realtek's Audio Console & <Effects>", "Realtek Semiconductor Corp.", "1.0.0.21", 80,
         "MEDIA", true, kWhql},
        {"Virtual Audio Cable", "Muzychenko", "4.66.0.9182", 100, "MEDIA", false, ""},
        {"Microsoft Streaming Service Proxy", "Microsoft", "10.0.22621.1", std::nullopt, "MEDIA",
         true, kWindows},
        {"Intel(R) Wi-Fi 6E AX210 160MHz", "Intel Corporation", "23.60.0.10", 60, "NET", true,
         kWhql},
        {"Realtek Gaming 2.5GbE Family Controller", "Realtek", "10.68.815.2023", 950, "NET", true,
         kWhql},
        {"Intel(R) Wireless Bluetooth(R)", "Intel Corporation", "23.60.0.1", 60, "Bluetooth", true,
         kWhql},
        {"USB Root Hub (USB 3.0)", "(Standard USB HUBs)", "10.0.22621.3672", 500, "USB", true,
         kWindows},
        {"", "(Standard system devices)", "10.0.22621.1", 1000, "SYSTEM", true, kWindows},
        {"Generic PnP Monitor", "(Standard monitor types)", "10.0.22621.1", 1000, "MONITOR", true,
         kWindows},
        {"HID Keyboard Device", "(Standard keyboards)", "10.0.22621.1", 1000, "Keyboard", true,
         kWindows},
    };
    for (int i = 0; i < 4; ++i) {
        d.push_back({cpu_name, "Advanced Micro Devices", "10.0.22621.1", 1000, "Processor", true,
                     kWindows});
    }
    return d;
}

std::vector<PnpDriver> profile_drivers(SimMachine& m) {
    const MachineProfile p = machine_profile(m);
    std::vector<PnpDriver> out;
    int age = 40;
    for (const auto& g : p.hardware.value("gpus", json::array())) {
        const std::string name = g.value("name", std::string());
        const std::string lower = text::ascii_lower(name);
        std::string maker = lower.find("nvidia") != std::string::npos ? "NVIDIA"
                            : lower.find("intel") != std::string::npos
                                ? "Intel Corporation"
                                : "Advanced Micro Devices, Inc.";
        out.push_back({name, maker, g.value("driver", std::string()), age, "Display", true, kWhql});
        age += 190;
    }
    const std::string cpu = p.hardware.value("cpu", json::object()).value("name", std::string());
    for (auto& d : common_drivers(cpu)) out.push_back(std::move(d));
    return out;
}

// A driver's date is a calendar date (its INF's DriverVer), kept by Windows as that day's UTC
// midnight: here the local day `days` before today. Read as local time it is the evening
// before wherever the zone is west of UTC.
std::string driver_date(SimMachine& m, int days, DriverDateAs as) {
    using namespace std::chrono;
    const auto now = m.now();
    const sys_days day =
        floor<std::chrono::days>(now + m.utc_offset(now)) - std::chrono::days(days);
    const sys_seconds midnight{day};
    const auto shown =
        as == DriverDateAs::Utc ? sys_seconds(midnight) : midnight + m.utc_offset(midnight);
    const year_month_day ymd{floor<std::chrono::days>(shown)};
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
    return buf;
}

bool inventory_class(const std::string& c, const std::vector<std::string>& classes) {
    const std::string u = text::ascii_lower(c);
    for (const auto& k : classes) {
        if (u == text::ascii_lower(k)) return true;
    }
    return false;
}

// A hashtable's keys come out in no fixed order: each table here takes its own rotation.
std::string ps51_table(const std::vector<std::pair<std::string, std::string>>& fields,
                       std::size_t seed) {
    std::string out = "{";
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const auto& [k, v] = fields[(i + seed) % fields.size()];
        if (i) out += ",";
        out += "\"" + k + "\":" + v;
    }
    return out + "}";
}

}  // namespace

std::vector<PnpDriver> pnp_drivers(SimMachine& m) {
    const json machine = load_json(m.dir() / "machine.json");
    const auto it = machine.find("pnp_drivers");
    if (it == machine.end() || !it->is_array()) return profile_drivers(m);
    std::vector<PnpDriver> out;
    for (const auto& e : *it) {
        PnpDriver d;
        d.device = e.value("device", std::string());
        d.manufacturer = e.value("manufacturer", std::string());
        d.version = e.value("version", std::string());
        if (e.contains("age_days") && e["age_days"].is_number_integer())
            d.age_days = e["age_days"].get<int>();
        d.device_class = e.value("class", std::string());
        d.is_signed = e.value("signed", true);
        d.signer = e.value("signer", std::string());
        out.push_back(std::move(d));
    }
    return out;
}

void set_pnp_drivers(SimMachine& m, const std::vector<PnpDriver>& drivers) {
    json list = json::array();
    for (const auto& d : drivers) {
        json e = {{"device", d.device},    {"manufacturer", d.manufacturer},
                  {"version", d.version},  {"class", d.device_class},
                  {"signed", d.is_signed}, {"signer", d.signer}};
        e["age_days"] = d.age_days ? json(*d.age_days) : json();
        list.push_back(std::move(e));
    }
    update_json(m.dir() / "machine.json", [&](json& doc) { doc["pnp_drivers"] = list; });
}

std::string pnp_driver_output(SimMachine& m, const std::vector<std::string>& classes,
                              DriverDateAs dates) {
    std::string out = "[";
    std::size_t n = 0;
    for (const auto& d : pnp_drivers(m)) {
        if (d.device.empty() || !inventory_class(d.device_class, classes)) continue;
        const std::string date = d.age_days ? driver_date(m, *d.age_days, dates) : "";
        if (n) out += ",";
        out += ps51_table({{"device", ps_json_string(d.device)},
                           {"manufacturer", ps_json_string(d.manufacturer)},
                           {"version", ps_json_string(d.version)},
                           {"date", ps_json_string(date)},
                           {"class", ps_json_string(d.device_class)},
                           {"signed", d.is_signed ? "true" : "false"},
                           {"signer", ps_json_string(d.signer)}},
                          n * 3);
        ++n;
    }
    return out + "]\r\n";
}

std::string signature_output(SimMachine& m, const std::filesystem::path& file) {
    const Signature s = authenticode(m, file);
    return ps51_table({{"status", ps_json_string(s.status)},
                       {"subject", ps_json_string(s.subject)},
                       {"issuer", ps_json_string(s.issuer)},
                       {"thumb", ps_json_string(s.thumbprint)}},
                      s.subject.size()) +
           "\r\n";
}

void record_start(SimMachine& m, const json& entry) {
    update_json(m.dir() / "started.json", [&](json& doc) {
        if (!doc.is_object()) doc = json::object();
        if (!doc["starts"].is_array()) doc["starts"] = json::array();
        doc["starts"].push_back(entry);
    });
}

json started(SimMachine& m) {
    json doc = load_json(m.dir() / "started.json");
    return doc.is_object() && doc.contains("starts") && doc["starts"].is_array() ? doc["starts"]
                                                                                 : json::array();
}

}  // namespace vantrel::simwin

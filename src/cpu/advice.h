// The processor advice card: the processor's class with a label and a summary, and the checks
// that class needs (drivers, a service, the power plan, Windows 11, Game Mode, the charger),
// each passed, failed or unknown. It never fails: a source that cannot be read leaves its part
// unknown.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "cpu/cpu_kind.h"
#include "platform/platform.h"
#include "state/hardware_info.h"

namespace vantrel {

// The probe script's answer; any field may be missing.
struct Probe {
    static constexpr std::string_view json_name = "Probe";
    // Signed drivers whose device name matches "V-Cache|PPM Provisioning".
    std::optional<std::vector<std::string>> vcache_devices;
    // The status of the service amd3dvcacheSvc; "" when it does not exist.
    std::optional<std::string> vcache_service;
    // Whether the Xbox Game Bar package is installed.
    std::optional<bool> gamebar;
    // The first battery's status (1: discharging); 0 when there is none.
    std::optional<std::int64_t> battery_status;
    // The Windows build number.
    std::optional<std::int64_t> build;
};

template <class R, class V>
requires std::same_as<std::remove_const_t<R>, Probe>
void for_each_field(R& r, V&& v) {
    v("vcache_devices", r.vcache_devices);
    v("vcache_service", r.vcache_service);
    v("gamebar", r.gamebar);
    v("battery_status", r.battery_status);
    v("build", r.build);
}

// One line of the advice.
struct Check {
    static constexpr std::string_view json_name = "Check";
    std::string name;
    std::optional<bool> ok;  // none: cannot be judged
    std::string detail;
    std::optional<std::string> action_url;  // a page where the problem can be fixed
};

template <class R, class V>
requires std::same_as<std::remove_const_t<R>, Check>
void for_each_field(R& r, V&& v) {
    v("name", r.name);
    v("ok", r.ok);
    v("detail", r.detail);
    v("action_url", r.action_url);
}

struct CpuAdvice {
    static constexpr std::string_view json_name = "CpuAdvice";
    CpuKind kind = CpuKind::Standard;
    std::string label;
    std::string cpu_name;  // "" when the inventory could not be read
    bool is_laptop = false;
    std::optional<bool> on_battery;  // none on desktops or when unknown
    // The engine's maximum-performance plan is not to be used (dual-CCD X3D, every laptop).
    bool avoid_max_plan = false;
    std::string summary;
    std::vector<Check> checks;
};

template <class R, class V>
requires std::same_as<std::remove_const_t<R>, CpuAdvice>
void for_each_field(R& r, V&& v) {
    v("kind", r.kind);
    v("label", r.label);
    v("cpu_name", r.cpu_name);
    v("is_laptop", r.is_laptop);
    v("on_battery", r.on_battery);
    v("avoid_max_plan", r.avoid_max_plan);
    v("summary", r.summary);
    v("checks", r.checks);
}

// AMD's chipset-driver download page, offered when the V-Cache driver is missing.
inline constexpr std::string_view kAmdChipsetDriversUrl =
    "https://www.amd.com/en/support/download/drivers.html";

// The command text of the probe: its hashtable printed as compact JSON.
std::string cpu_probe_command();

// Reads the probe's output: an object (keys in any order, unknown keys skipped, a repeated key
// refused) or an array of the five values in field order; the error is the reader's.
Result<Probe> parse_probe(std::string_view text);

// The advice: the inventory, the probe, the active power plan and the Game Mode value, read
// afresh on every call.
CpuAdvice probe_cpu_topology(platform::Platform& os, HardwareCache& cache);

// Appends the advice's JSON text.
void write_cpu_advice_json(const CpuAdvice& advice, std::string& out);

}  // namespace vantrel

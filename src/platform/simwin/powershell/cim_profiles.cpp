// The simulated machine's hardware profiles.
#include <algorithm>

#include "platform/simwin/machine.h"
#include "platform/simwin/powershell/cim.h"
#include "platform/simwin/store.h"

namespace vantrel::simwin {

namespace {

using nlohmann::json;

// Sizes are in binary gigabytes, as Windows shows them, so a drive sold as 1 TB is listed with
// 932.
json disk(const char* name, const char* media, std::uint64_t gb) {
    return {{"name", name}, {"media", media}, {"size_gb", gb}};
}
// In the profiles with two adapters the second has a refresh rate of 0, so readers of the
// inventory must accept that value.
json gpu(const char* name, const char* driver, const char* date, std::uint32_t refresh,
         std::uint64_t vram) {
    return {{"name", name},
            {"driver", driver},
            {"date", date},
            {"refresh", refresh},
            {"vram_mb", vram}};
}
json ram(std::uint64_t mb, std::uint32_t speed, const char* maker) {
    return {{"capacity_mb", mb}, {"speed_mhz", speed}, {"manufacturer", maker}};
}
// take_host_figures later reads the cores and threads of `cpu` and the first entry of `modules`,
// so neither may be left empty. The memory total and module sizes given here last only when the
// host's memory is unknown.
json inventory(json cpu, json gpus, std::uint64_t total, json modules, json disks, const char* os,
               const char* build, const char* board_vendor, const char* board, const char* vendor,
               const char* model, bool laptop) {
    return {{"cpu", std::move(cpu)},     {"gpus", std::move(gpus)},
            {"ram_total_mb", total},     {"ram_modules", std::move(modules)},
            {"disks", std::move(disks)}, {"os", os},
            {"os_build", build},         {"board_vendor", board_vendor},
            {"board_model", board},      {"system_vendor", vendor},
            {"system_model", model},     {"is_laptop", laptop}};
}
json cpu(const char* name, std::uint32_t cores, std::uint32_t threads, std::uint32_t mhz) {
    return {{"name", name}, {"cores", cores}, {"threads", threads}, {"max_mhz", mhz}};
}

// Each branch sets just what differs from the defaults of MachineProfile: no NVIDIA driver, a
// minimum of one core, no V-Cache service, Game Bar installed and no battery.
MachineProfile profile_named(const std::string& name) {
    MachineProfile p;
    p.name = name;
    // Tenths of a kelvin, the same in every profile: 301.2 K less 273.15 is about 28 °C. The
    // sensor script shows it only when no LibreHardwareMonitor list is set.
    p.acpi_tenths_kelvin = 3012;
    if (name == "nvidia_old") {
        p.hardware = inventory(
            cpu("Intel(R) Core(TM) i7-9700K CPU @ 3.60GHz", 8, 8, 3600),
            json::array(
                {gpu("NVIDIA GeForce GTX 1660 SUPER", "27.21.14.5671", "2020-10-01", 144, 6144)}),
            16310, json::array({ram(8192, 3200, "Corsair"), ram(8192, 3200, "Corsair")}),
            json::array({disk("Crucial CT1000MX500SSD1", "SSD", 932)}), "Microsoft Windows 10 Home",
            "19045", "Micro-Star International Co., Ltd.", "Z390-A PRO (MS-7B98)",
            "Micro-Star International Co., Ltd.", "MS-7B98", false);
        // The name and memory size repeat the adapter's entry in the inventory, here and in the
        // other NVIDIA profiles; change both together or nvidia-smi will disagree with the
        // inventory.
        p.nvidia = NvidiaDriver{"NVIDIA GeForce GTX 1660 SUPER", 6144, 125, true, false};
        p.signed_drivers = {"NVIDIA GeForce GTX 1660 SUPER", "Intel(R) Management Engine Interface",
                            "Realtek PCIe GbE Family Controller"};
    } else if (name == "nvidia_legacy") {
        p.hardware = inventory(
            cpu("Intel(R) Core(TM) i5-4690K CPU @ 3.50GHz", 4, 4, 3500),
            json::array({gpu("NVIDIA GeForce GTX 970", "21.21.13.7654", "2016-11-15", 60, 4096)}),
            8136, json::array({ram(4096, 1600, "Kingston"), ram(4096, 1600, "Kingston")}),
            json::array({disk("ST1000DM003-1ER162", "HDD", 932)}), "Microsoft Windows 10 Pro",
            "19045", "ASUSTeK COMPUTER INC.", "Z97-A", "ASUS", "All Series", false);
        p.nvidia = NvidiaDriver{"NVIDIA GeForce GTX 970", 4096, 0, false, false};
        p.signed_drivers = {"NVIDIA GeForce GTX 970", "Intel(R) Ethernet Connection I217-V"};
    } else if (name == "no_nvidia") {
        p.hardware = inventory(
            cpu("AMD Ryzen 5 5600X 6-Core Processor", 6, 12, 3701),
            json::array(
                {gpu("AMD Radeon RX 6700 XT", "31.0.24033.1003", "2024-02-20", 144, 12272)}),
            32694, json::array({ram(16384, 3600, "G.Skill"), ram(16384, 3600, "G.Skill")}),
            json::array({disk("WD_BLACK SN770 1TB", "SSD", 932)}), "Microsoft Windows 11 Home",
            "22631", "Gigabyte Technology Co., Ltd.", "B550 AORUS ELITE V2",
            "Gigabyte Technology Co., Ltd.", "B550 AORUS ELITE V2", false);
        // `nvidia` stays empty in this branch, which is what takes nvidia-smi off the machine.
        p.signed_drivers = {"AMD Radeon RX 6700 XT", "AMD GPIO Controller", "AMD SMBus",
                            "Realtek Gaming 2.5GbE Family Controller"};
    } else if (name == "laptop") {
        // A hybrid processor has no fixed two threads per core. Scaled to a host with 16 logical
        // processors, 14 cores of 20 threads become (16 * 14 + 10) / 20 = 11.
        p.hardware = inventory(
            cpu("12th Gen Intel(R) Core(TM) i7-12700H", 14, 20, 2300),
            json::array(
                {gpu("Intel(R) Iris(R) Xe Graphics", "31.0.101.5186", "2024-01-10", 144, 128),
                 gpu("NVIDIA GeForce RTX 3060 Laptop GPU", "32.0.15.6094", "2024-08-14", 0, 6144)}),
            16108, json::array({ram(8192, 4800, "Samsung"), ram(8192, 4800, "Samsung")}),
            json::array({disk("SAMSUNG MZVL21T0HCLR-00B00", "SSD", 954)}),
            "Microsoft Windows 11 Home", "22631", "LENOVO", "LNVNB161216", "LENOVO", "82RG", true);
        // The power limit is 0 here although both reason fields are known, so a missing limit does
        // not imply an old driver.
        p.nvidia = NvidiaDriver{"NVIDIA GeForce RTX 3060 Laptop GPU", 6144, 0, true, true};
        p.signed_drivers = {"Intel(R) Iris(R) Xe Graphics", "NVIDIA GeForce RTX 3060 Laptop GPU",
                            "Intel(R) Dynamic Tuning Technology Manager",
                            "Microsoft ACPI-Compliant Control Method Battery"};
        // Any nonzero value also lets the "battery_status" knob work; the processor probe ignores
        // that knob on a machine without a battery.
        p.battery_status = 2;
    } else if (name == "x3d_dual") {
        p.hardware = inventory(
            cpu("AMD Ryzen 9 7950X3D 16-Core Processor", 16, 32, 4201),
            json::array({gpu("NVIDIA GeForce RTX 4090", "32.0.15.6094", "2024-08-14", 240, 24564),
                         gpu("AMD Radeon(TM) Graphics", "31.0.21912.14", "2024-05-07", 0, 512)}),
            63662, json::array({ram(32768, 6000, "G.Skill"), ram(32768, 6000, "G.Skill")}),
            json::array({disk("Samsung SSD 990 PRO 4TB", "SSD", 3726)}), "Microsoft Windows 11 Pro",
            "22631", "ASUSTeK COMPUTER INC.", "ROG CROSSHAIR X670E HERO", "System manufacturer",
            "System Product Name", false);
        p.nvidia = NvidiaDriver{"NVIDIA GeForce RTX 4090", 24564, 450, true, true};
        // Two CCDs of at least six cores each.
        p.min_cores = 12;
        // The probe reports only the names containing "v-cache" or "ppm provisioning", so two of
        // these five reach its output.
        p.signed_drivers = {"NVIDIA GeForce RTX 4090", "AMD Radeon(TM) Graphics",
                            "AMD 3D V-Cache Performance Optimizer",
                            "AMD PPM Provisioning File Driver", "AMD GPIO Controller"};
        p.vcache_service = "Running";
    } else {
        // Reached for "gaming" and for any unknown name; the name is overwritten so that the
        // profile tells what it really holds.
        p.name = "gaming";
        p.hardware = inventory(
            cpu("AMD Ryzen 7 7800X3D 8-Core Processor", 8, 16, 4201),
            json::array({gpu("NVIDIA GeForce RTX 4070", "32.0.15.6094", "2024-08-14", 165, 12282),
                         gpu("AMD Radeon(TM) Graphics", "31.0.21912.14", "2024-05-07", 0, 512)}),
            31866, json::array({ram(16384, 6000, "Kingston"), ram(16384, 6000, "Kingston")}),
            json::array({disk("Samsung SSD 990 PRO 2TB", "SSD", 1863),
                         disk("WDC WD20EZBX-00AYRA0", "HDD", 1863)}),
            "Microsoft Windows 11 Pro", "22631", "ASUSTeK COMPUTER INC.",
            "ROG STRIX B650E-F GAMING WIFI", "System manufacturer", "System Product Name", false);
        p.nvidia = NvidiaDriver{"NVIDIA GeForce RTX 4070", 12282, 200, true, true};
        // One of these names passes the probe's filter, but no V-Cache service is set, so the
        // probe prints an empty status beside a device.
        p.signed_drivers = {"NVIDIA GeForce RTX 4070", "AMD Radeon(TM) Graphics",
                            "AMD PPM Provisioning File Driver", "AMD GPIO Controller"};
    }
    return p;
}

// The processors and the memory are the host's, as the live figures show them: the logical
// processor count (with the cores in the profile's proportion to it), the memory total and two
// equal modules that add up to it.
void take_host_figures(SimMachine& m, json& hardware, std::uint64_t min_cores) {
    // The host's own figures, whatever a test makes the machine report.
    const auto times = m.HostPlatform::cpu_times();  // the whole machine, then each processor
    // The first entry is the whole machine's total, so a single entry means no processor was
    // listed and the profile's own counts stay.
    if (times.size() > 1) {
        json& cpu = hardware["cpu"];
        const std::uint64_t threads = times.size() - 1;
        const auto cores = cpu["cores"].get<std::uint64_t>();
        const auto profile_threads = cpu["threads"].get<std::uint64_t>();
        // Adding half the divisor rounds to the nearest core. On a 16-thread host the 8-core,
        // 16-thread profile gives (16 * 8 + 8) / 16 = 8.
        const std::uint64_t scaled =
            profile_threads ? (threads * cores + profile_threads / 2) / profile_threads : threads;
        // The lower bound is itself capped at the thread count, because std::clamp is undefined
        // when the low bound exceeds the high one. With a minimum of 12, the dual-CCD profile on
        // 16 threads scales to 8 and is raised to 12; on 8 threads it gets 8.
        cpu["cores"] = std::clamp<std::uint64_t>(scaled, std::min(min_cores, threads), threads);
        cpu["threads"] = threads;
    }
    const std::uint64_t total_mb = m.HostPlatform::memory().total_bytes / (1024 * 1024);
    // A total of 0 leaves the profile's memory figures as they are.
    if (total_mb > 0) {
        hardware["ram_total_mb"] = total_mb;
        json first = hardware["ram_modules"][0];
        // Both modules are copies of the profile's first, so they share its speed and maker and
        // differ at most in size.
        json second = first;
        // The first module takes the odd megabyte: 32767 splits into 16384 and 16383, which still
        // add up to the total.
        first["capacity_mb"] = total_mb - total_mb / 2;
        second["capacity_mb"] = total_mb / 2;
        hardware["ram_modules"] = json::array({std::move(first), std::move(second)});
    }
}

}  // namespace

// The file is read on every call, so a changed profile name shows in the next script run. A
// missing name means "gaming".
MachineProfile machine_profile(SimMachine& m) {
    MachineProfile p =
        profile_named(load_json(m.dir() / "machine.json").value("profile", std::string("gaming")));
    // This must follow the choice of profile, since it scales that profile's core ratio and
    // applies its minimum.
    take_host_figures(m, p.hardware, p.min_cores);
    return p;
}

// The name is stored unchecked; an unknown one is read back as "gaming". Only this key is set, so
// knobs from an earlier profile still apply to the new one.
void set_machine_profile(SimMachine& m, const std::string& name) {
    update_json(m.dir() / "machine.json", [&](json& d) { d["profile"] = name; });
}

}  // namespace vantrel::simwin

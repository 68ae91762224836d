#include "monitor/hardware.h"

#include <functional>
#include <limits>

#include "core/json.h"
#include "core/programs.h"
#include "core/text.h"
#include "state/engine.h"

namespace vantrel {

namespace {

// The inventory script, one statement or line of the printed table per entry.
constexpr std::string_view kInventoryScript[] = {
    "$cpu=Get-CimInstance Win32_Processor | Select-Object -First 1",
    "$os=Get-CimInstance Win32_OperatingSystem",
    "$cs=Get-CimInstance Win32_ComputerSystem",
    "$bb=Get-CimInstance Win32_BaseBoard",
    "$bat=@(Get-CimInstance Win32_Battery).Count",
    "$vr=@{}",
    "try{ Get-ItemProperty "
    "'HKLM:\\SYSTEM\\CurrentControlSet\\Control\\Class\\{4d36e968-e325-11ce-bfc1-08002be10318}\\0*'"
    " -ErrorAction SilentlyContinue | ForEach-Object { if($_.DriverDesc){ try{ "
    "$vr[$_.DriverDesc]=[int64]$_.'HardwareInformation.qwMemorySize' }catch{} } } }catch{}",
    "$gpus=@(Get-CimInstance Win32_VideoController | ForEach-Object { @{ name=$_.Name; "
    "driver=[string]$_.DriverVersion; "
    "date=$(if($_.DriverDate){$_.DriverDate.ToString('yyyy-MM-dd')}else{''}); "
    "refresh=[int]$_.CurrentRefreshRate; vram_mb=[int64]([int64]$vr[$_.Name]/1MB) } })",
    "$ram=@(Get-CimInstance Win32_PhysicalMemory | ForEach-Object { @{ "
    "capacity_mb=[int64]($_.Capacity/1MB); speed_mhz=[int]$_.ConfiguredClockSpeed; "
    "manufacturer=[string]$_.Manufacturer } })",
    "$disks=@(); try{ $disks=@(Get-PhysicalDisk | ForEach-Object { @{ "
    "name=[string]$_.FriendlyName; media=[string]$_.MediaType; size_gb=[int64]($_.Size/1GB) } }) "
    "}catch{}",
    "@{",
    " cpu=@{ name=([string]$cpu.Name).Trim(); cores=[int]$cpu.NumberOfCores; "
    "threads=[int]$cpu.NumberOfLogicalProcessors; max_mhz=[int]$cpu.MaxClockSpeed }",
    " gpus=$gpus",
    " ram_total_mb=[int64]($cs.TotalPhysicalMemory/1MB)",
    " ram_modules=$ram",
    " disks=$disks",
    " os=[string]$os.Caption",
    " os_build=[string]$os.BuildNumber",
    " board_vendor=[string]$bb.Manufacturer",
    " board_model=[string]$bb.Product",
    " system_vendor=[string]$cs.Manufacturer",
    " system_model=[string]$cs.Model",
    " is_laptop=($bat -gt 0)",
    "}",
};

}  // namespace

std::string inventory_command() {
    std::string s = "ConvertTo-Json -Compress -Depth 6 -InputObject (& { \n";
    for (std::string_view line : kInventoryScript) {
        s += line;
        s += '\n';
    }
    s += " })";
    return s;
}

namespace {

// ---- the strict reader ----

using Field = std::function<Status(const Json&)>;
struct FieldSpec {
    std::string_view key;
    Field read;
};

Status invalid_type(const Json& v, std::string_view expected) {
    return fail("invalid type: " + describe_json_value(v) + ", expected " + std::string(expected));
}

template <class T>
Field unsigned_field(T& out, std::string_view type_name) {
    return [&out, type_name](const Json& v) -> Status {
        if (v.is_number_unsigned()) {
            const auto n = v.get<std::uint64_t>();
            if (n > std::numeric_limits<T>::max()) {
                return fail("invalid value: integer `" + v.dump() + "`, expected " +
                            std::string(type_name));
            }
            out = static_cast<T>(n);
            return {};
        }
        if (v.is_number_integer()) {
            return fail("invalid value: integer `" + v.dump() + "`, expected " +
                        std::string(type_name));
        }
        return invalid_type(v, type_name);
    };
}

Field text_field(std::string& out) {
    return [&out](const Json& v) -> Status {
        if (!v.is_string()) return invalid_type(v, "a string");
        out = v.get<std::string>();
        return {};
    };
}

Field bool_field(bool& out) {
    return [&out](const Json& v) -> Status {
        if (!v.is_boolean()) return invalid_type(v, "a boolean");
        out = v.get<bool>();
        return {};
    };
}

// A record as an object (any key order, unknown keys skipped) or as an array of its values
// in field order.
Status read_record(const Json& v, std::string_view name, const std::vector<FieldSpec>& fields) {
    if (v.is_object()) {
        for (auto it = v.begin(); it != v.end(); ++it) {
            for (const auto& f : fields) {
                if (f.key == it.key()) {
                    if (auto s = f.read(it.value()); !s) return s;
                    break;
                }
            }
        }
        return {};
    }
    if (v.is_array()) {
        if (v.size() > fields.size()) {
            return fail("invalid length " + std::to_string(v.size()) + ", expected struct " +
                        std::string(name) + " with " + std::to_string(fields.size()) + " elements");
        }
        for (std::size_t i = 0; i < v.size(); ++i) {
            if (auto s = fields[i].read(v[i]); !s) return s;
        }
        return {};
    }
    return invalid_type(v, "struct " + std::string(name));
}

template <class T, class F>
Field list_field(std::vector<T>& out, F read_one) {
    return [&out, read_one](const Json& v) -> Status {
        if (!v.is_array()) return invalid_type(v, "a sequence");
        out.clear();
        out.reserve(v.size());
        for (const auto& e : v) {
            T item;
            if (auto s = read_one(e, item); !s) return s;
            out.push_back(std::move(item));
        }
        return {};
    };
}

Status read_cpu(const Json& v, CpuInfo& c) {
    return read_record(v, "CpuInfo",
                       {{"name", text_field(c.name)},
                        {"cores", unsigned_field(c.cores, "u32")},
                        {"threads", unsigned_field(c.threads, "u32")},
                        {"max_mhz", unsigned_field(c.max_mhz, "u32")}});
}

Status read_gpu(const Json& v, GpuInfo& g) {
    return read_record(v, "GpuInfo",
                       {{"name", text_field(g.name)},
                        {"vendor", text_field(g.vendor)},
                        {"driver", text_field(g.driver)},
                        {"date", text_field(g.date)},
                        {"refresh", unsigned_field(g.refresh, "u32")},
                        {"vram_mb", unsigned_field(g.vram_mb, "u64")}});
}

Status read_ram(const Json& v, RamModule& r) {
    return read_record(v, "RamModule",
                       {{"capacity_mb", unsigned_field(r.capacity_mb, "u64")},
                        {"speed_mhz", unsigned_field(r.speed_mhz, "u32")},
                        {"manufacturer", text_field(r.manufacturer)}});
}

Status read_disk(const Json& v, DiskInfo& d) {
    return read_record(v, "DiskInfo",
                       {{"name", text_field(d.name)},
                        {"media", text_field(d.media)},
                        {"size_gb", unsigned_field(d.size_gb, "u64")}});
}

Status read_hardware(const Json& v, HardwareInfo& h) {
    return read_record(v, "HardwareInfo",
                       {{"cpu", [&h](const Json& c) { return read_cpu(c, h.cpu); }},
                        {"gpus", list_field(h.gpus, read_gpu)},
                        {"ram_total_mb", unsigned_field(h.ram_total_mb, "u64")},
                        {"ram_modules", list_field(h.ram_modules, read_ram)},
                        {"disks", list_field(h.disks, read_disk)},
                        {"os", text_field(h.os)},
                        {"os_build", text_field(h.os_build)},
                        {"board_vendor", text_field(h.board_vendor)},
                        {"board_model", text_field(h.board_model)},
                        {"system_vendor", text_field(h.system_vendor)},
                        {"system_model", text_field(h.system_model)},
                        {"is_laptop", bool_field(h.is_laptop)}});
}

}  // namespace

std::string_view gpu_vendor_tag(std::string_view name) {
    const std::string lower = text::to_lower(name);
    auto any = [&](std::initializer_list<std::string_view> words) {
        for (std::string_view w : words) {
            if (lower.find(w) != std::string::npos) return true;
        }
        return false;
    };
    if (any({"nvidia", "geforce", "quadro"})) return "NVIDIA";
    if (any({"amd", "radeon", "ati "})) return "AMD";
    if (any({"intel", "arc", "iris", "uhd"})) return "Intel";
    return "Otro";
}

Result<HardwareInfo> parse_hardware_json(std::string_view text) {
    auto json = parse_strict(text);
    if (!json) return std::move(json).take_error();
    HardwareInfo h;
    if (auto s = read_hardware(*json, h); !s) return std::move(s).take_error();
    return h;
}

Result<HardwareInfo> gather_hardware(platform::Platform& os, HardwareCache& cache) {
    if (auto cached = cache.get()) return std::move(*cached);
    auto out = run_powershell(os, inventory_command());
    if (!out) return std::move(out).take_error();
    auto info = parse_hardware_json(*out);
    if (!info) return fail("json: " + info.error() + ": " + text::first_chars(text::utf8_lossy(*out), 200));
    for (auto& g : info->gpus) g.vendor = std::string(gpu_vendor_tag(g.name));
    cache.offer(*info);
    return info;
}

Result<HardwareInfo> gather_hardware(Engine& e) { return gather_hardware(e.os, e.hardware); }

void write_hardware_json(const HardwareInfo& h, std::string& out) {
    JsonWriter w;
    w.begin_object();
    w.key("cpu").begin_object();
    w.field("name", h.cpu.name);
    w.key("cores").u64(h.cpu.cores);
    w.key("threads").u64(h.cpu.threads);
    w.key("max_mhz").u64(h.cpu.max_mhz);
    w.end_object();
    w.key("gpus").begin_array();
    for (const auto& g : h.gpus) {
        w.begin_object();
        w.field("name", g.name);
        w.field("vendor", g.vendor);
        w.field("driver", g.driver);
        w.field("date", g.date);
        w.key("refresh").u64(g.refresh);
        w.key("vram_mb").u64(g.vram_mb);
        w.end_object();
    }
    w.end_array();
    w.key("ram_total_mb").u64(h.ram_total_mb);
    w.key("ram_modules").begin_array();
    for (const auto& r : h.ram_modules) {
        w.begin_object();
        w.key("capacity_mb").u64(r.capacity_mb);
        w.key("speed_mhz").u64(r.speed_mhz);
        w.field("manufacturer", r.manufacturer);
        w.end_object();
    }
    w.end_array();
    w.key("disks").begin_array();
    for (const auto& d : h.disks) {
        w.begin_object();
        w.field("name", d.name);
        w.field("media", d.media);
        w.key("size_gb").u64(d.size_gb);
        w.end_object();
    }
    w.end_array();
    w.field("os", h.os);
    w.field("os_build", h.os_build);
    w.field("board_vendor", h.board_vendor);
    w.field("board_model", h.board_model);
    w.field("system_vendor", h.system_vendor);
    w.field("system_model", h.system_model);
    w.key("is_laptop").boolean(h.is_laptop);
    w.end_object();
    out += w.text();
}

}  // namespace vantrel

/*
 * Collects the machine's inventory by having PowerShell query CIM and print one JSON object, then
 * decodes that text into a HardwareInfo. gather_hardware joins the steps: it asks the cache first
 * and, on a miss, builds the command, runs it, parses the output, tags each GPU with its maker and
 * offers the finished record to the cache. A failed run or parse returns before anything is
 * offered, so a later call can try again.
 */
#include "monitor/hardware.h"

#include "core/programs.h"
#include "core/record_json.h"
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
        // The line breaks are syntax: they separate the script's statements and the entries of its
        // closing hashtable, which carry no semicolons at their ends.
        s += '\n';
    }
    s += " })";
    return s;
}

namespace {

// Every field of the inventory may be missing, and a record may come as an array of its first
// values.
constexpr record_json::Rules kInventoryRules{.missing_as_default = true,
                                             .arrays = record_json::ArrayForm::LeadingFields};

}  // namespace

// Matches lower-cased substrings, and the first group that matches wins, so the order of the tests
// decides a name that holds words of two makers.
std::string_view gpu_vendor_tag(std::string_view name) {
    const std::string lower = text::to_lower(name);
    auto any = [&](std::initializer_list<std::string_view> words) {
        for (std::string_view w : words) {
            if (lower.find(w) != std::string::npos) return true;
        }
        return false;
    };
    if (any({"nvidia", "geforce", "quadro"})) return "NVIDIA";
    // The space after "ati" matters: "Intel Corporation UHD" contains "ati" inside "corporation",
    // and without the space it would be tagged AMD here before the Intel test is reached.
    if (any({"amd", "radeon", "ati "})) return "AMD";
    if (any({"intel", "arc", "iris", "uhd"})) return "Intel";
    return "Otro";
}

Result<HardwareInfo> parse_hardware_json(std::string_view text) {
    return record_json::from_json<HardwareInfo>(text, kInventoryRules);
}

Result<HardwareInfo> gather_hardware(platform::Platform& os, HardwareCache& cache) {
    if (auto cached = cache.get()) return std::move(*cached);
    auto out = run_powershell(os, inventory_command());
    if (!out) return std::move(out).take_error();
    auto info = parse_hardware_json(*out);
    // The error quotes at most 200 characters of the output, so that PowerShell text printed in
    // place of JSON can be recognised; the lossy conversion comes first because the raw bytes need
    // not be valid UTF-8.
    if (!info)
        return fail("json: " + info.error() + ": " +
                    text::first_chars(text::utf8_lossy(*out), 200));
    // The script prints no vendor, so it is derived from the name here, before the offer;
    // otherwise later calls served from the cache would get untagged GPUs.
    for (auto& g : info->gpus) g.vendor = std::string(gpu_vendor_tag(g.name));
    cache.offer(*info);
    return info;
}

Result<HardwareInfo> gather_hardware(Engine& e) {
    return gather_hardware(e.os, e.hardware);
}

void write_hardware_json(const HardwareInfo& h, std::string& out) {
    record_json::append_json(out, h);
}

}  // namespace vantrel

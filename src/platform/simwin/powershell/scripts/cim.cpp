// CIM: the hardware inventory, the processor probe and the sensors.
#include "platform/simwin/powershell/scripts/areas.h"

#include "platform/simwin/powershell/cim.h"

namespace vantrel::simwin {

namespace {

// ---- CIM: the hardware inventory, one statement or line of the printed table per entry ----

constexpr std::string_view kInventoryLines[] = {
    R"ps($cpu=Get-CimInstance Win32_Processor | Select-Object -First 1)ps",
    R"ps($os=Get-CimInstance Win32_OperatingSystem)ps",
    R"ps($cs=Get-CimInstance Win32_ComputerSystem)ps",
    R"ps($bb=Get-CimInstance Win32_BaseBoard)ps",
    R"ps($bat=@(Get-CimInstance Win32_Battery).Count)ps",
    R"ps($vr=@{})ps",
    R"ps(try{ Get-ItemProperty 'HKLM:\SYSTEM\CurrentControlSet\Control\Class\{4d36e968-e325-11ce-bfc1-08002be10318}\0*')ps"
    R"ps( -ErrorAction SilentlyContinue | ForEach-Object { if($_.DriverDesc){ try{ )ps"
    R"ps($vr[$_.DriverDesc]=[int64]$_.'HardwareInformation.qwMemorySize' }catch{} } } }catch{})ps",
    R"ps($gpus=@(Get-CimInstance Win32_VideoController | ForEach-Object { @{ name=$_.Name; )ps"
    R"ps(driver=[string]$_.DriverVersion; )ps"
    R"ps(date=$(if($_.DriverDate){$_.DriverDate.ToString('yyyy-MM-dd')}else{''}); )ps"
    R"ps(refresh=[int]$_.CurrentRefreshRate; vram_mb=[int64]([int64]$vr[$_.Name]/1MB) } }))ps",
    R"ps($ram=@(Get-CimInstance Win32_PhysicalMemory | ForEach-Object { @{ )ps"
    R"ps(capacity_mb=[int64]($_.Capacity/1MB); speed_mhz=[int]$_.ConfiguredClockSpeed; )ps"
    R"ps(manufacturer=[string]$_.Manufacturer } }))ps",
    R"ps($disks=@(); try{ $disks=@(Get-PhysicalDisk | ForEach-Object { @{ )ps"
    R"ps(name=[string]$_.FriendlyName; media=[string]$_.MediaType; size_gb=[int64]($_.Size/1GB) } }) )ps"
    R"ps(}catch{})ps",
    R"ps(@{)ps",
    R"ps( cpu=@{ name=([string]$cpu.Name).Trim(); cores=[int]$cpu.NumberOfCores; )ps"
    R"ps(threads=[int]$cpu.NumberOfLogicalProcessors; max_mhz=[int]$cpu.MaxClockSpeed })ps",
    R"ps( gpus=$gpus)ps",
    R"ps( ram_total_mb=[int64]($cs.TotalPhysicalMemory/1MB))ps",
    R"ps( ram_modules=$ram)ps",
    R"ps( disks=$disks)ps",
    R"ps( os=[string]$os.Caption)ps",
    R"ps( os_build=[string]$os.BuildNumber)ps",
    R"ps( board_vendor=[string]$bb.Manufacturer)ps",
    R"ps( board_model=[string]$bb.Product)ps",
    R"ps( system_vendor=[string]$cs.Manufacturer)ps",
    R"ps( system_model=[string]$cs.Model)ps",
    R"ps( is_laptop=($bat -gt 0))ps",
    R"ps(})ps",
};

std::string inventory_text() {
    std::string s = "ConvertTo-Json -Compress -Depth 6 -InputObject (& { \n";
    for (std::string_view line : kInventoryLines) {
        s += line;
        s += '\n';
    }
    s += " })";
    return s;
}

// ---- CIM: the processor probe (V-Cache drivers and service, Game Bar, battery, build) ----

constexpr std::string_view kCpuProbe =
    R"ps(ConvertTo-Json -Compress -Depth 6 -InputObject (@{ )ps"
    R"ps(vcache_devices=@(Get-CimInstance Win32_PnPSignedDriver | Where-Object { $_.DeviceName )ps"
    R"ps(-match 'V-Cache|PPM Provisioning' } | ForEach-Object { [string]$_.DeviceName }); )ps"
    R"ps(vcache_service=[string](Get-Service -Name amd3dvcacheSvc -ErrorAction )ps"
    R"ps(SilentlyContinue).Status; )ps"
    R"ps(gamebar=[bool](Get-AppxPackage -Name Microsoft.XboxGamingOverlay -ErrorAction )ps"
    R"ps(SilentlyContinue); )ps"
    R"ps(battery_status=[int](Get-CimInstance Win32_Battery -ErrorAction SilentlyContinue | )ps"
    R"ps(Select-Object -First 1).BatteryStatus; )ps"
    R"ps(build=[int](Get-CimInstance Win32_OperatingSystem).BuildNumber }))ps";

// ---- CIM: the sensors, with the GPU's performance counters when nvidia-smi cannot tell ----

constexpr std::string_view kSensors =
    R"ps($r=@{}; try{ $r.lhm=@(Get-CimInstance -Namespace root/LibreHardwareMonitor -ClassName Sensor )ps"
    R"ps(-ErrorAction Stop | Where-Object { $_.SensorType -in 'Temperature','Power' } | Select-Object )ps"
    R"ps(Identifier,Name,SensorType,Value) }catch{}; if(-not $r.lhm){ try{ $t=(Get-CimInstance )ps"
    R"ps(-Namespace root/wmi -ClassName MSAcpi_ThermalZoneTemperature -ErrorAction Stop | )ps"
    R"ps(Select-Object -First 1).CurrentTemperature; if($t){ $r.acpi=[math]::Round($t/10-273.15,1) } )ps"
    R"ps(}catch{} }; )ps";
constexpr std::string_view kCounters =
    R"ps(try{ $c=(Get-Counter '\GPU Engine(*engtype_3D)\Utilization Percentage' -ErrorAction )ps"
    R"ps(Stop).CounterSamples; $r.gpu3d=[math]::Min(100,[double]($c|Measure-Object CookedValue )ps"
    R"ps(-Sum).Sum) }catch{}; try{ $m=(Get-Counter '\GPU Adapter Memory(*)\Dedicated Usage' )ps"
    R"ps(-ErrorAction Stop).CounterSamples|Measure-Object CookedValue -Maximum; )ps"
    R"ps($r.vram_mb=[math]::Round($m.Maximum/1MB) }catch{})ps";
// The same values through the performance-counter CIM classes, whose names are not translated:
// each engine's use summed over its processes' instances, the busiest engine; the most dedicated
// memory of any adapter.
constexpr std::string_view kCimCounters =
    R"ps(try{ $u=@{}; Get-CimInstance Win32_PerfFormattedData_GPUPerformanceCounters_GPUEngine )ps"
    R"ps(-ErrorAction Stop | ForEach-Object { $k=$_.Name -replace '^pid_\d+_',''; )ps"
    R"ps($u[$k]=[double]$u[$k]+$_.UtilizationPercentage }; if($u.Count){ )ps"
    R"ps($r.gpu3d=[math]::Min(100,[double]($u.Values|Measure-Object -Maximum).Maximum) } )ps"
    R"ps(}catch{}; try{ $m=@(Get-CimInstance )ps"
    R"ps(Win32_PerfFormattedData_GPUPerformanceCounters_GPUAdapterMemory -ErrorAction Stop)|)ps"
    R"ps(Measure-Object DedicatedUsage -Maximum; if($m.Count){ )ps"
    R"ps($r.vram_mb=[math]::Round($m.Maximum/1MB) } }catch{})ps";
constexpr std::string_view kSensorsEnd =
    R"ps(; ConvertTo-Json -Compress -Depth 4 -InputObject $r)ps";

PsRun inventory(PsEnv& env, const Slots&) {
    return output(inventory_output(env.machine));
}
PsRun cpu_probe(PsEnv& env, const Slots&) {
    return output(cpu_probe_output(env.machine));
}
PsRun sensors(PsEnv& env, const Slots&) {
    return output(sensor_output(env.machine, GpuCounters::None));
}
PsRun sensors_and_counters(PsEnv& env, const Slots&) {
    return output(sensor_output(env.machine, GpuCounters::CounterPaths));
}
PsRun sensors_and_cim_counters(PsEnv& env, const Slots&) {
    return output(sensor_output(env.machine, GpuCounters::CimClasses));
}

}  // namespace

void add_cim_scripts(ScriptTable& t) {
    t.add("el inventario de hardware", inventory_text(), inventory);
    t.add("la sonda del procesador", kCpuProbe, cpu_probe);
    t.add("el guion de sensores", std::string(kSensors) + std::string(kSensorsEnd), sensors);
    t.add("el guion de sensores con contadores",
          std::string(kSensors) + std::string(kCounters) + std::string(kSensorsEnd),
          sensors_and_counters);
    t.add("el guion de sensores con las clases de contadores",
          std::string(kSensors) + std::string(kCimCounters) + std::string(kSensorsEnd),
          sensors_and_cim_counters);
}

}  // namespace vantrel::simwin

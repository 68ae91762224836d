#include "platform/simwin/powershell/scripts.h"

#include <charconv>
#include <limits>

#include "core/text.h"
#include "platform/simwin/drivers.h"
#include "platform/simwin/files.h"
#include "platform/simwin/launchers.h"
#include "platform/simwin/machine.h"
#include "platform/simwin/powershell/cim.h"
#include "platform/simwin/presentmon.h"
#include "platform/simwin/processes.h"
#include "platform/simwin/registry.h"
#include "platform/simwin/schtasks.h"
#include "platform/simwin/services.h"
#include "platform/simwin/system_restore.h"
#include "platform/simwin/users.h"

namespace vantrel::simwin {

namespace {

using std::string_literals::operator""s;
namespace fs = std::filesystem;

// ---- the program's own: errors that stop, and the road to administrator rights ----

constexpr std::string_view kStopping = R"ps($ErrorActionPreference='Stop';«script:body»)ps";

// The elevated script: its first error's message goes to a file the caller reads. Written
// with -LiteralPath and UTF-8; with -Path (and the ANSI code page) a file name holding
// brackets matches nothing and the message is lost.
constexpr std::string_view kCatching =
    R"ps($ErrorActionPreference='Stop'; try { «script:body» } catch { )ps"
    R"ps(Set-Content -LiteralPath «literal:error_file» -Value $_.Exception.Message -Encoding UTF8; )ps"
    R"ps(exit 1 })ps";
constexpr std::string_view kCatchingByPath =
    R"ps($ErrorActionPreference='Stop'; try { «script:body» } catch { )ps"
    R"ps(Set-Content -Path «literal:error_file» -Value $_.Exception.Message; exit 1 })ps";

// The elevated process through the consent prompt. Checked: a refused prompt (Start-Process
// fails and gives no process) ends with 1; unchecked it ends with `exit $null`, which is 0.
constexpr std::string_view kStartElevated =
    R"ps($p=Start-Process -FilePath powershell -ArgumentList )ps"
    R"ps('-NoProfile','-NonInteractive','-ExecutionPolicy','Bypass','-EncodedCommand',)ps"
    R"ps(«literal:encoded» -Verb RunAs -Wait -PassThru -WindowStyle Hidden -ErrorAction Stop; )ps"
    R"ps(if($null -eq $p -or $null -eq $p.ExitCode){exit 1}; exit $p.ExitCode)ps";
constexpr std::string_view kStartElevatedUnchecked =
    R"ps($p=Start-Process -FilePath powershell -ArgumentList )ps"
    R"ps('-NoProfile','-NonInteractive','-ExecutionPolicy','Bypass','-EncodedCommand',)ps"
    R"ps(«literal:encoded» -Verb RunAs -Wait -PassThru -WindowStyle Hidden; exit $p.ExitCode)ps";

// ---- plain building blocks (the tests of program runs use them) ----

constexpr std::string_view kWriteOutput = R"ps(Write-Output «literal:text»)ps";
constexpr std::string_view kThrow = R"ps(throw «literal:message»)ps";
constexpr std::string_view kExit = R"ps(exit «number:code»)ps";
// The stand-in for any change that needs administrator rights.
constexpr std::string_view kAssertAdministrator = "Assert-Administrator";

// ---- users and groups ----

constexpr std::string_view kIsAdministrator =
    R"ps(([Security.Principal.WindowsPrincipal][Security.Principal.WindowsIdentity]::GetCurrent()))ps"
    R"ps(.IsInRole([Security.Principal.WindowsBuiltInRole]::Administrator))ps";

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
constexpr std::string_view kSensorsEnd =
    R"ps(; ConvertTo-Json -Compress -Depth 4 -InputObject $r)ps";

// ---- System Restore: a point of the engine's own, checked by its SequenceNumber ----

std::string restore_point_text() {
    return R"ps(Enable-ComputerRestore -Drive «literal:root»; $before = [int64](Get-ComputerRestorePoint )ps"
           R"ps(| Select-Object -Last 1).SequenceNumber; Checkpoint-Computer -Description )ps"
           R"ps(«literal:description» -RestorePointType MODIFY_SETTINGS -WarningAction )ps"
           R"ps(SilentlyContinue; $rp = Get-ComputerRestorePoint | Select-Object -Last 1; )ps"
           R"ps(if(-not $rp -or [int64]$rp.SequenceNumber -le $before -or $rp.Description -cne )ps"
           R"ps(«literal:description»){ throw ')ps"s +
           std::string(kNoRestorePoint) + "' }";
}

// ---- processes: a priority class for every process of a name; prints how many took it ----

constexpr std::string_view kPriority =
    R"ps($n=0; Get-Process -Name «literal:name» -ErrorAction SilentlyContinue | ForEach-Object { )ps"
    R"ps(try { $_.PriorityClass=«literal:class»; $n++ } catch {} }; $n)ps";

// ---- scheduled tasks: the sensors companion's installation and removal ----

// Stop-Process, which does not wait, then Wait-Process with its time-out.
constexpr std::string_view kStopCompanion =
    R"ps($old=@(Get-Process VantrelSensors -ErrorAction SilentlyContinue); $old | Stop-Process )ps"
    R"ps(-Force; $old | Wait-Process -Timeout 10 -ErrorAction SilentlyContinue;)ps";

std::string companion_install_text(bool with_pawnio) {
    std::string s =
        R"ps($dst=«literal:dst»; New-Item -ItemType Directory -Force -Path $dst | Out-Null; )ps";
    // PawnIO's downloaded installer, run only with a valid signature of exactly that signer.
    if (with_pawnio) {
        s +=
            R"ps($tmp=Join-Path $dst 'PawnIO_setup.exe'; Copy-Item -LiteralPath «literal:download» )ps"
            R"ps(-Destination $tmp -Force; $sig=Get-AuthenticodeSignature -LiteralPath $tmp; )ps"
            R"ps(if($sig.Status -ne 'Valid' -or $sig.SignerCertificate.GetNameInfo()ps"
            R"ps([Security.Cryptography.X509Certificates.X509NameType]::SimpleName,$false) -cne )ps"
            R"ps(«literal:signer»){ Remove-Item -LiteralPath $tmp -Force; throw ')ps"s +
            std::string(kBadSignature) +
            R"ps(' }; $p=Start-Process -FilePath $tmp -ArgumentList '-install','-silent' -Wait )ps"
            R"ps(-PassThru; Remove-Item -LiteralPath $tmp -Force; if($p.ExitCode -ne 0){ throw (')ps" +
            std::string(kInstallerFailed) + R"ps(' + $p.ExitCode) };)ps";
    }
    // A running companion, ended and waited for; the shipped folder, copied literally; only
    // the shipped executable in place will do.
    s +=
        " "s + std::string(kStopCompanion) +
        R"ps( if(@($old | Where-Object { -not $_.HasExited }).Count){ throw ')ps" +
        std::string(kCompanionStillRunning) + "' };" +
        R"ps( $src=«literal:src»; Get-ChildItem -LiteralPath $src -Force | Copy-Item -Destination $dst )ps"
        R"ps(-Recurse -Force; $exe=Join-Path $dst 'VantrelSensors.exe'; if(-not (Test-Path -LiteralPath )ps"
        R"ps($exe -PathType Leaf) -or (Get-FileHash -LiteralPath $exe).Hash -ne (Get-FileHash )ps"
        R"ps(-LiteralPath (Join-Path $src 'VantrelSensors.exe')).Hash){ throw ')ps" +
        std::string(kCopyFailed) + "' };";
    // The companion's output folder: never a link; administrators and the system write, users
    // read.
    s +=
        R"ps( $vd=«literal:data_dir»; if(Test-Path -LiteralPath $vd){ if((Get-Item -LiteralPath $vd )ps"
        R"ps(-Force).Attributes -band [IO.FileAttributes]::ReparsePoint){ throw ')ps" +
        std::string(kUnsafeDataFolder) +
        R"ps(' } } else { New-Item -ItemType Directory -Path $vd | Out-Null }; )ps"
        R"ps($acl=New-Object Security.AccessControl.DirectorySecurity; )ps"
        R"ps($acl.SetAccessRuleProtection($true,$false); )ps"
        R"ps($acl.SetOwner([Security.Principal.SecurityIdentifier]')ps" +
        std::string(kSidAdministrators) + "'); foreach($s in '" + std::string(kSidSystem) + "','" +
        std::string(kSidAdministrators) +
        R"ps('){ $acl.AddAccessRule((New-Object Security.AccessControl.FileSystemAccessRule()ps"
        R"ps([Security.Principal.SecurityIdentifier]$s,'FullControl','ContainerInherit,ObjectInherit',)ps"
        R"ps('None','Allow'))) }; $acl.AddAccessRule((New-Object Security.AccessControl.)ps"
        R"ps(FileSystemAccessRule([Security.Principal.SecurityIdentifier]')ps" +
        std::string(kSidUsers) +
        R"ps(','ReadAndExecute','ContainerInherit,ObjectInherit','None','Allow'))); Set-Acl )ps"
        R"ps(-LiteralPath $vd -AclObject $acl;)ps";
    // The task: the installed program with --out and the output file, as the account, with the
    // highest rights, no time limit, one instance.
    s +=
        R"ps( $a=New-ScheduledTaskAction -Execute $exe -Argument ('--out "' + «literal:json_path» )ps"
        R"ps(+ '"'); $pr=New-ScheduledTaskPrincipal -UserId «literal:user» -LogonType Interactive )ps"
        R"ps(-RunLevel Highest; $se=New-ScheduledTaskSettingsSet -AllowStartIfOnBatteries )ps"
        R"ps(-DontStopIfGoingOnBatteries -ExecutionTimeLimit ([TimeSpan]::Zero) -MultipleInstances )ps"
        R"ps(IgnoreNew; Register-ScheduledTask -TaskName 'VantrelSensors' -Action $a -Principal $pr )ps"
        R"ps(-Settings $se -Description 'Vantrel: lectura de sensores (solo lectura)' -Force | )ps"
        R"ps(Out-Null; )ps";
    // The account may start the task: unless an entry for exactly its SID is there already.
    s +=
        R"ps($svc=New-Object -ComObject Schedule.Service; $svc.Connect(); )ps"
        R"ps($t=$svc.GetFolder('\').GetTask('VantrelSensors'); $sd=$t.GetSecurityDescriptor(4); )ps"
        R"ps(if($sd -notlike '*;«sid:sid»)*'){ $t.SetSecurityDescriptor($sd + '(A;;GRGX;;;«sid:sid»)', )ps"
        R"ps(0) })ps";
    return s;
}

std::string companion_removal_text() {
    return R"ps(Unregister-ScheduledTask -TaskName 'VantrelSensors' -Confirm:$false -ErrorAction )ps"
           R"ps(SilentlyContinue; )ps"s +
           std::string(kStopCompanion) +
           R"ps( Remove-Item -LiteralPath «literal:install_dir» -Recurse -Force )ps"
           R"ps(-ErrorAction SilentlyContinue; Remove-Item -LiteralPath «literal:json_path» -Force )ps"
           R"ps(-ErrorAction SilentlyContinue)ps";
}

// ---- registry: local-machine values, one line each ending in ";", run one after another in
//      one elevated script (the first failing line ends it) ----

// The value of exactly this name goes, through .NET, which takes names literally.
constexpr std::string_view kRegDeleteLine =
    R"ps($k=[Microsoft.Win32.Registry]::LocalMachine.OpenSubKey(«literal:key»,$true); )ps"
    R"ps(if($k){ $k.DeleteValue(«literal:name»,$false); $k.Close() };)ps";
// The key made when missing, then the value with its type.
constexpr std::string_view kRegSetHead =
    R"ps(if(-not (Test-Path «literal:path»)){New-Item -Path «literal:path» -Force | Out-Null}; )ps"
    R"ps(New-ItemProperty -Path «literal:path» -Name «literal:name» -Value )ps";
constexpr std::string_view kRegDwordValue =
    R"ps(«number:value» -PropertyType DWord -Force | Out-Null;)ps";
constexpr std::string_view kRegStringValue =
    R"ps(«literal:value» -PropertyType String -Force | Out-Null;)ps";
constexpr std::string_view kRegBinaryValue =
    R"ps(([byte[]]@(«bytes:value»)) -PropertyType Binary -Force | Out-Null;)ps";
// The lines after the first one.
constexpr std::string_view kNextLines = "«script:rest»";

// ---- services: the optional ones as hashtables, and their start type ----

constexpr std::string_view kOptionalServices =
    R"ps(ConvertTo-Json -Compress -Depth 5 -InputObject @(Get-CimInstance Win32_Service | )ps"
    R"ps(Where-Object { $_.Name -in 'Fax','MapsBroker','RetailDemo','WMPNetworkSvc','lfsvc',)ps"
    R"ps('PhoneSvc' } | ForEach-Object { @{ name=$_.Name; display=$_.DisplayName; )ps"
    R"ps(start_mode=$_.StartMode; state=$_.State } }))ps";

constexpr std::string_view kSetServiceStart =
    R"ps(Set-Service -Name «literal:name» -StartupType )ps";
// ---- drivers: the inventory, a file's signature, and what Start-Process opens ----

constexpr std::string_view kPnpDrivers =
    R"ps(ConvertTo-Json -Compress -Depth 5 -InputObject @(Get-CimInstance Win32_PnPSignedDriver | )ps"
    R"ps(Where-Object { $_.DeviceName -and $_.DeviceClass -in 'DISPLAY','SYSTEM','HDC','MEDIA',)ps"
    R"ps('NET','BLUETOOTH','USB','PROCESSOR','NVME' } | ForEach-Object { @{ device=[string]$_.DeviceName; )ps"
    R"ps(manufacturer=[string]$_.Manufacturer; version=[string]$_.DriverVersion; )ps"
    R"ps(date=$(if($_.DriverDate){$_.DriverDate.ToString('yyyy-MM-dd')}else{''}); )ps"
    R"ps(class=[string]$_.DeviceClass; signed=[bool]$_.IsSigned; signer=[string]$_.Signer } }))ps";

// The signature of one file, as a script block called in place; the same two statements in
// plain parentheses (which hold one pipeline only) do not parse.
constexpr std::string_view kSignatureBody =
    R"ps($s=Get-AuthenticodeSignature -LiteralPath «literal:path»; @{ status=[string]$s.Status; )ps"
    R"ps(subject=[string]$s.SignerCertificate.Subject; issuer=[string]$s.SignerCertificate.Issuer; )ps"
    R"ps(thumb=[string]$s.SignerCertificate.Thumbprint })ps";
std::string signature_text() {
    return "ConvertTo-Json -Compress -Depth 6 -InputObject (& { " + std::string(kSignatureBody) +
           " })";
}
std::string signature_unparsable_text() {
    return "ConvertTo-Json -Compress -Depth 6 -InputObject (" + std::string(kSignatureBody) + ")";
}

constexpr std::string_view kStartAddress = R"ps(Start-Process «literal:target»)ps";
constexpr std::string_view kStartDeviceManager = R"ps(Start-Process devmgmt.msc)ps";
constexpr std::string_view kStartFile = R"ps(Start-Process -FilePath «literal:path»)ps";
// ---- PresentMon: the elevated start (its id printed, 1 when no process was started) and the
// request that ends its session ----

constexpr std::string_view kStartPresentmon =
    R"ps($p=Start-Process -FilePath «literal:exe» -ArgumentList «literal:args» -Verb RunAs )ps"
    R"ps(-WindowStyle Hidden -PassThru; if($null -eq $p){exit 1}; $p.Id)ps";
// The same start with each argument its own literal: Start-Process joins them with blanks and
// adds no quotes, and without a check of $p a refused prompt prints nothing and ends with 0.
constexpr std::string_view kStartPresentmonUnquoted =
    R"ps($p=Start-Process -FilePath «literal:exe» -ArgumentList «literal:a1»,«literal:a2»,)ps"
    R"ps(«literal:a3»,«literal:a4»,«literal:a5»,«literal:a6»,«literal:a7»,«literal:a8»,)ps"
    R"ps(«literal:a9»,«literal:a10» -Verb RunAs -WindowStyle Hidden -PassThru; $p.Id)ps";
constexpr std::string_view kTerminatePresentmon =
    R"ps(& «literal:exe» --terminate_existing_session --session_name Vantrel | Out-Null)ps";

// ---- local groups, by SID ----

constexpr std::string_view kAddGroupMember =
    R"ps(Add-LocalGroupMember -SID '«sid:sid»' -Member «literal:member» -ErrorAction Stop)ps";
constexpr std::string_view kRemoveGroupMember =
    R"ps(Remove-LocalGroupMember -SID '«sid:sid»' -Member «literal:member» -ErrorAction Stop)ps";
constexpr std::string_view kRemoveGroupMemberSilently =
    R"ps(Remove-LocalGroupMember -SID '«sid:sid»' -Member «literal:member» -ErrorAction )ps"
    R"ps(SilentlyContinue)ps";

// ---- what each script does with its values ----

PsRun stopping(PsEnv& env, const Slots& s) {
    return run_stopping(env, s["body"]);
}
PsRun catching(PsEnv& env, const Slots& s) {
    return run_catching(env, s["body"], s["error_file"], true);
}
PsRun catching_by_path(PsEnv& env, const Slots& s) {
    return run_catching(env, s["body"], s["error_file"], false);
}
PsRun start_elevated(PsEnv& env, const Slots& s) {
    return run_elevated(env, s["encoded"], true);
}
PsRun start_elevated_unchecked(PsEnv& env, const Slots& s) {
    return run_elevated(env, s["encoded"], false);
}
std::optional<std::string> refuse_encoding(const Slots& s) {
    if (is_encoded_command(s["encoded"])) return std::nullopt;
    return "-EncodedCommand no es base64 de UTF-16LE";
}

PsRun write_output(PsEnv&, const Slots& s) {
    return output(s["text"] + "\r\n");
}
PsRun throw_message(PsEnv&, const Slots& s) {
    return error(s["message"]);
}

std::optional<int> exit_number(const std::string& text) {
    long long n = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), n);
    if (r.ec != std::errc() || n < std::numeric_limits<int>::min() ||
        n > std::numeric_limits<int>::max()) {
        return std::nullopt;
    }
    return static_cast<int>(n);
}
PsRun exit_with(PsEnv&, const Slots& s) {
    return PsRun{"", std::nullopt, exit_number(s["code"])};
}
std::optional<std::string> refuse_exit(const Slots& s) {
    if (exit_number(s["code"])) return std::nullopt;
    return "codigo de salida fuera de rango: " + s["code"];
}
PsRun assert_administrator(PsEnv& env, const Slots&) {
    PsRun r;
    if (!env.elevated) r.error = PsError{"Access is denied.", "Assert-Administrator"};
    return r;
}

PsRun is_administrator(PsEnv& env, const Slots&) {
    return output(env.elevated ? "True\r\n" : "False\r\n");
}

PsRun inventory(PsEnv& env, const Slots&) {
    return output(inventory_output(env.machine));
}
PsRun cpu_probe(PsEnv& env, const Slots&) {
    return output(cpu_probe_output(env.machine));
}
PsRun sensors(PsEnv& env, const Slots&) {
    return output(sensor_output(env.machine, false));
}
PsRun sensors_and_counters(PsEnv& env, const Slots&) {
    return output(sensor_output(env.machine, true));
}

PsRun restore_point(PsEnv& env, const Slots& s) {
    return run_restore_point_script(env, s["root"], s["description"]);
}

PsRun priority(PsEnv& env, const Slots& s) {
    const int n = set_sim_priority(env.machine, s["name"], s["class"], env.elevated);
    return output(std::to_string(n) + "\r\n");
}
std::optional<std::string> refuse_priority(const Slots& s) {
    if (is_priority_class(s["class"])) return std::nullopt;
    return "clase de prioridad desconocida: " + s["class"];
}

PsRun start_presentmon(PsEnv& env, const Slots& s) {
    return start_presentmon_elevated(env, s["exe"], s["args"]);
}
PsRun start_presentmon_unquoted(PsEnv& env, const Slots& s) {
    std::string joined;
    for (int i = 1; i <= 10; ++i) {
        if (i > 1) joined += ' ';
        joined += s["a" + std::to_string(i)];
    }
    PsRun r = start_presentmon_elevated(env, s["exe"], joined);
    // The error is not terminating: the script goes on to `$p.Id` of nothing.
    if (r.error) r.exit_code = env.error_stops ? 1 : 0;
    return r;
}
PsRun terminate_presentmon(PsEnv& env, const Slots& s) {
    return call_presentmon_terminate(env, s["exe"]);
}
PsRun add_group_member(PsEnv& env, const Slots& s) {
    return add_local_group_member(env, s["sid"], s["member"]);
}
PsRun remove_group_member(PsEnv& env, const Slots& s) {
    return remove_local_group_member(env, s["sid"], s["member"], false);
}
PsRun remove_group_member_silently(PsEnv& env, const Slots& s) {
    return remove_local_group_member(env, s["sid"], s["member"], true);
}

PsRun install_companion(PsEnv& env, const Slots& s) {
    CompanionInstall c;
    c.dst = s["dst"];
    if (s.has("download")) c.pawnio = CompanionInstall::Pawnio{s["download"], s["signer"]};
    c.src = s["src"];
    c.data_dir = s["data_dir"];
    c.json_path = s["json_path"];
    c.user = s["user"];
    c.sid = s["sid"];
    return install_companion_task(env, c);
}
PsRun remove_companion(PsEnv& env, const Slots& s) {
    return remove_companion_task(env, s["install_dir"], s["json_path"]);
}

// A registry line, then the lines after it unless it failed.
PsRun then_next_lines(PsEnv& env, const Slots& s, PsRun line) {
    if (line.error || !s.has("rest")) return line;
    PsRun rest = run_ps_script(env, s["rest"]);
    rest.out = line.out + rest.out;
    return rest;
}

PsRun reg_delete(PsEnv& env, const Slots& s) {
    return then_next_lines(env, s, ps_delete_machine_value(env, s["key"], s["name"]));
}

std::optional<std::uint32_t> dword_number(const std::string& text) {
    std::uint64_t n = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), n);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size() ||
        n > std::numeric_limits<std::uint32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(n);
}

PsRun reg_set_dword(PsEnv& env, const Slots& s) {
    return then_next_lines(
        env, s,
        ps_set_item_property(env, s["path"], s["name"], reg_dword(*dword_number(s["value"]))));
}

PsRun reg_set_string(PsEnv& env, const Slots& s) {
    return then_next_lines(env, s,
                           ps_set_item_property(env, s["path"], s["name"], reg_sz(s["value"])));
}

PsRun reg_set_binary(PsEnv& env, const Slots& s) {
    std::string bytes;
    const std::string& list = s["value"];
    for (std::size_t at = 0; at < list.size();) {
        const auto comma = std::min(list.find(',', at), list.size());
        bytes.push_back(static_cast<char>(std::stoi(list.substr(at, comma - at))));
        at = comma + 1;
    }
    return then_next_lines(
        env, s,
        ps_set_item_property(env, s["path"], s["name"], {platform::RegType::Binary, bytes}));
}

// The provider's -Path takes wildcards; the machine knows only the literal paths the engine
// writes.
std::optional<std::string> refuse_wildcard_path(const Slots& s) {
    if (s["path"].find_first_of("*?[]") == std::string::npos) return std::nullopt;
    return "ruta con comodines: " + s["path"];
}
std::optional<std::string> refuse_dword(const Slots& s) {
    if (!dword_number(s["value"])) return "DWORD fuera de rango: " + s["value"];
    return refuse_wildcard_path(s);
}

// The game's uninstall entries, as the detection and the launch read them.
constexpr std::string_view kInstallLocations =
    R"ps(ConvertTo-Json -Compress -Depth 5 -InputObject @(Get-ItemProperty 'HKLM:\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\*','HKLM:\SOFTWARE\WOW6432Node\Microsoft\Windows\CurrentVersion\Uninstall\*','HKCU:\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\*' -ErrorAction SilentlyContinue | Where-Object { $_.DisplayName -like '*Call of Duty*' -and $_.InstallLocation } | ForEach-Object { [pscustomobject]@{ loc = [string]$_.InstallLocation } }))ps";
constexpr std::string_view kLauncherEntries =
    R"ps(ConvertTo-Json -Compress -Depth 5 -InputObject @(Get-ItemProperty 'HKLM:\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\*','HKLM:\SOFTWARE\WOW6432Node\Microsoft\Windows\CurrentVersion\Uninstall\*' -ErrorAction SilentlyContinue | Where-Object { $_.DisplayName -eq 'Call of Duty' -or $_.DisplayName -eq 'Battle.net' } | ForEach-Object { [pscustomobject]@{ name = [string]$_.DisplayName; loc = [string]$_.InstallLocation; un = [string]$_.UninstallString } }))ps";
PsRun install_locations(PsEnv& env, const Slots&) {
    return install_locations_query(env);
}
PsRun launcher_entries(PsEnv& env, const Slots&) {
    return launcher_entries_query(env);
}

PsRun optional_services(PsEnv& env, const Slots&) {
    return optional_services_query(env);
}
PsRun set_service_automatic(PsEnv& env, const Slots& s) {
    return set_service_start_type(env, s["name"], "Automatic");
}
PsRun set_service_manual(PsEnv& env, const Slots& s) {
    return set_service_start_type(env, s["name"], "Manual");
}
PsRun set_service_disabled(PsEnv& env, const Slots& s) {
    return set_service_start_type(env, s["name"], "Disabled");
}

PsRun pnp_drivers_script(PsEnv& env, const Slots&) {
    return output(pnp_driver_output(env.machine));
}

PsRun signature(PsEnv& env, const Slots& s) {
    const fs::path file = platform::utf8_path(s["path"]);
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) {
        return error(cannot_find_path(s["path"]), "Get-AuthenticodeSignature");
    }
    return output(signature_output(env.machine, file));
}

// What PowerShell's parser says of two statements in parentheses: nothing of the script runs.
PsRun signature_unparsable(PsEnv&, const Slots&) {
    PsRun r;
    r.error =
        PsError{"Missing closing ')' in expression.", "",
                "At line:1 char:2\r\n"
                "+ ... -Depth 6 -InputObject ($s=Get-AuthenticodeSignature -LiteralPath ...\r\n"
                "Missing closing ')' in expression.\r\n"
                "Unexpected token ')' in expression or statement.\r\n"
                "    + CategoryInfo          : ParserError: (:) [], "
                "ParentContainsErrorRecordException\r\n"
                "    + FullyQualifiedErrorId : MissingEndParenthesisInExpression\r\n"};
    r.exit_code = 1;
    return r;
}

PsRun start_address(PsEnv& env, const Slots& s) {
    record_start(env.machine, {{"kind", "open"}, {"target", s["target"]}});
    return output("");
}
PsRun start_device_manager(PsEnv& env, const Slots&) {
    record_start(env.machine, {{"kind", "open"}, {"target", "devmgmt.msc"}});
    return output("");
}
// An installer is recorded with the SHA-256 of the bytes that would have started; it never
// runs.
PsRun start_file(PsEnv& env, const Slots& s) {
    const fs::path file = platform::utf8_path(s["path"]);
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) {
        return error(
            "This command cannot be run due to the error: The system cannot find the "
            "file specified.",
            "Start-Process");
    }
    record_start(env.machine, {{"kind", "installer"},
                               {"path", s["path"]},
                               {"sha256", text::sha256_hex(read_bytes(file))}});
    return output("");
}

}  // namespace

const std::vector<PsScript>& ps_scripts() {
    static const std::vector<PsScript> table = [] {
        std::vector<PsScript> t;
        const auto add = [&](std::string_view name, std::string_view text,
                             PsRun (*run)(PsEnv&, const Slots&),
                             std::optional<std::string> (*refuse)(const Slots&) = nullptr) {
            t.push_back(PsScript{name, Template(text), run, refuse});
        };
        add("el guion con $ErrorActionPreference='Stop'", kStopping, stopping);
        add("el guion elevado con try/catch", kCatching, catching);
        add("el guion elevado con try/catch y -Path", kCatchingByPath, catching_by_path);
        add("el arranque elevado", kStartElevated, start_elevated, refuse_encoding);
        add("el arranque elevado sin comprobacion", kStartElevatedUnchecked,
            start_elevated_unchecked, refuse_encoding);
        add("Write-Output", kWriteOutput, write_output);
        add("throw", kThrow, throw_message);
        add("exit", kExit, exit_with, refuse_exit);
        add("Assert-Administrator", kAssertAdministrator, assert_administrator);
        add("la comprobacion de administrador", kIsAdministrator, is_administrator);
        add("el inventario de hardware", inventory_text(), inventory);
        add("la sonda del procesador", kCpuProbe, cpu_probe);
        add("el guion de sensores", std::string(kSensors) + std::string(kSensorsEnd), sensors);
        add("el guion de sensores con contadores",
            std::string(kSensors) + std::string(kCounters) + std::string(kSensorsEnd),
            sensors_and_counters);
        add("la prioridad de procesos", kPriority, priority, refuse_priority);
        add("el punto de restauracion", restore_point_text(), restore_point);
        add("la instalacion del ayudante de sensores", companion_install_text(false),
            install_companion);
        add("la instalacion del ayudante de sensores con PawnIO", companion_install_text(true),
            install_companion);
        add("la retirada del ayudante de sensores", companion_removal_text(), remove_companion);
        // Registry lines, alone or followed by more.
        const auto reg_line = [&](std::string_view name, std::string text,
                                  PsRun (*run)(PsEnv&, const Slots&),
                                  std::optional<std::string> (*refuse)(const Slots&)) {
            add(name, text, run, refuse);
            add(name, text + std::string(kNextLines), run, refuse);
        };
        reg_line("el borrado de un valor del registro", std::string(kRegDeleteLine), reg_delete,
                 nullptr);
        reg_line("un valor DWORD del registro",
                 std::string(kRegSetHead) + std::string(kRegDwordValue), reg_set_dword,
                 refuse_dword);
        reg_line("un valor de texto del registro",
                 std::string(kRegSetHead) + std::string(kRegStringValue), reg_set_string,
                 refuse_wildcard_path);
        reg_line("un valor binario del registro",
                 std::string(kRegSetHead) + std::string(kRegBinaryValue), reg_set_binary,
                 refuse_wildcard_path);
        add("la consulta de los servicios opcionales", kOptionalServices, optional_services);
        add("las entradas de desinstalacion del juego", kInstallLocations, install_locations);
        add("las entradas de desinstalacion de los launchers", kLauncherEntries, launcher_entries);
        const std::string set_service(kSetServiceStart);
        add("Set-Service a automatico", set_service + "Automatic", set_service_automatic);
        add("Set-Service a manual", set_service + "Manual", set_service_manual);
        add("Set-Service a deshabilitado", set_service + "Disabled", set_service_disabled);
        add("el inventario de drivers", kPnpDrivers, pnp_drivers_script);
        add("la firma de un archivo", signature_text(), signature);
        add("la firma de un archivo entre parentesis", signature_unparsable_text(),
            signature_unparsable);
        add("Start-Process de una direccion", kStartAddress, start_address);
        add("Start-Process del Administrador de dispositivos", kStartDeviceManager,
            start_device_manager);
        add("Start-Process de un programa", kStartFile, start_file);
        add("el arranque elevado de PresentMon", kStartPresentmon, start_presentmon);
        add("el arranque elevado de PresentMon sin comillas", kStartPresentmonUnquoted,
            start_presentmon_unquoted);
        add("el fin de la sesion de PresentMon", kTerminatePresentmon, terminate_presentmon);
        add("Add-LocalGroupMember", kAddGroupMember, add_group_member);
        add("Remove-LocalGroupMember", kRemoveGroupMember, remove_group_member);
        add("Remove-LocalGroupMember en silencio", kRemoveGroupMemberSilently,
            remove_group_member_silently);
        return t;
    }();
    return table;
}

std::optional<RecognisedScript> recognise_ps_script(std::string_view script, Mismatch& miss) {
    const NestedScript nested = [](std::string_view body, MatchProgress& progress) {
        Mismatch inner;
        const bool known = recognise_ps_script(body, inner).has_value();
        progress.reached = inner.at;
        if (inner.closest) {
            progress.within =
                inner.within.empty() ? std::string(inner.closest->name) : inner.within;
        }
        return known;
    };
    for (const PsScript& s : ps_scripts()) {
        MatchProgress progress;
        auto slots = s.text.match(script, nested, progress);
        if (!slots) {
            if (miss.reason.empty() && (!miss.closest || progress.reached > miss.at)) {
                miss = Mismatch{&s, progress.reached, std::move(progress.within), ""};
            }
            continue;
        }
        if (s.refuse) {
            if (auto why = s.refuse(*slots)) {
                miss = Mismatch{&s, script.size(), "", std::move(*why)};
                continue;
            }
        }
        return RecognisedScript{&s, std::move(*slots)};
    }
    return std::nullopt;
}

}  // namespace vantrel::simwin

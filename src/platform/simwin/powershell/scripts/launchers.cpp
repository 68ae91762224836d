// The game's and the launchers' uninstall entries.
#include "platform/simwin/powershell/scripts/areas.h"

#include "platform/simwin/launchers.h"

namespace vantrel::simwin {

namespace {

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

}  // namespace

void add_launchers_scripts(ScriptTable& t) {
    t.add("las entradas de desinstalacion del juego", kInstallLocations, install_locations);
    t.add("las entradas de desinstalacion de los launchers", kLauncherEntries, launcher_entries);
}

}  // namespace vantrel::simwin

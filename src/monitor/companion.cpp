#include "monitor/companion.h"

#include <fstream>
#include <mutex>
#include <sstream>

#include "core/changelog.h"
#include "core/programs.h"
#include "core/record_json.h"
#include "core/store.h"
#include "core/text.h"

namespace vantrel {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPawnioUninstallKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\PawnIO";
constexpr std::int64_t kFreshMs = 10'000;

// Ends a running companion and waits for it to be gone (ten seconds at most): Stop-Process
// returns before the process has ended, and until it has its files stay locked.
constexpr std::string_view kStopCompanion =
    "$old=@(Get-Process VantrelSensors -ErrorAction SilentlyContinue); $old | Stop-Process "
    "-Force; $old | Wait-Process -Timeout 10 -ErrorAction SilentlyContinue;";

// Well-known accounts of the access list of the companion's data folder.
constexpr std::string_view kSidSystem = "S-1-5-18";
constexpr std::string_view kSidAdministrators = "S-1-5-32-544";
constexpr std::string_view kSidUsers = "S-1-5-32-545";

fs::path known_or(platform::Platform& os, platform::KnownFolder folder, const char* fallback) {
    if (auto p = os.known_folder(folder)) return *p;
    return fs::path(fallback);
}

fs::path companion_data_dir(platform::Platform& os) {
    return known_or(os, platform::KnownFolder::ProgramData, "C:\\ProgramData") / "Vantrel";
}

std::int64_t now_ms(platform::Platform& os) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(os.now().time_since_epoch())
        .count();
}

bool is_sid(std::string_view sid) {
    if (sid.size() <= 5 || !sid.starts_with("S-1-5-")) return false;
    for (char c : sid) {
        if (c != 'S' && c != '-' && !(c >= '0' && c <= '9')) return false;
    }
    return true;
}

std::string trim_quotes(std::string_view piece) {
    piece = text::trim(piece);
    while (piece.starts_with('"')) piece.remove_prefix(1);
    while (piece.ends_with('"')) piece.remove_suffix(1);
    return std::string(piece);
}

// The elevated part of the download of PawnIO's installer: it is copied next to the companion
// program and run only with a valid signature whose signer is exactly the expected one.
std::string pawnio_block(const fs::path& download) {
    std::string s = "$tmp=Join-Path $dst 'PawnIO_setup.exe'; Copy-Item -LiteralPath ";
    s += ps_quote(platform::path_utf8(download));
    s += " -Destination $tmp -Force; $sig=Get-AuthenticodeSignature -LiteralPath $tmp; "
         "if($sig.Status -ne 'Valid' -or $sig.SignerCertificate.GetNameInfo("
         "[Security.Cryptography.X509Certificates.X509NameType]::SimpleName,$false) -cne ";
    s += ps_quote(kPawnioSigner);
    s += "){ Remove-Item -LiteralPath $tmp -Force; throw 'La firma del instalador de PawnIO no es "
         "valida' }; $p=Start-Process -FilePath $tmp -ArgumentList '-install','-silent' -Wait "
         "-PassThru; Remove-Item -LiteralPath $tmp -Force; if($p.ExitCode -ne 0){ throw ('El "
         "instalador de PawnIO devolvio el codigo ' + $p.ExitCode) };";
    return s;
}

// The folder the elevated companion writes to: never a link, and writable only by
// administrators and the system (users read).
std::string data_folder_block(const fs::path& dir) {
    std::string s = " $vd=";
    s += ps_quote(platform::path_utf8(dir));
    s += "; if(Test-Path -LiteralPath $vd){ if((Get-Item -LiteralPath $vd -Force).Attributes "
         "-band [IO.FileAttributes]::ReparsePoint){ throw 'La carpeta de datos de los sensores no "
         "es segura' } } else { New-Item -ItemType Directory -Path $vd | Out-Null }; "
         "$acl=New-Object Security.AccessControl.DirectorySecurity; "
         "$acl.SetAccessRuleProtection($true,$false); $acl.SetOwner([Security.Principal."
         "SecurityIdentifier]'";
    s += kSidAdministrators;
    s += "'); foreach($s in '";
    s += kSidSystem;
    s += "','";
    s += kSidAdministrators;
    s += "'){ $acl.AddAccessRule((New-Object Security.AccessControl.FileSystemAccessRule("
         "[Security.Principal.SecurityIdentifier]$s,'FullControl','ContainerInherit,ObjectInherit',"
         "'None','Allow'))) }; $acl.AddAccessRule((New-Object Security.AccessControl."
         "FileSystemAccessRule([Security.Principal.SecurityIdentifier]'";
    s += kSidUsers;
    s += "','ReadAndExecute','ContainerInherit,ObjectInherit','None','Allow'))); Set-Acl "
         "-LiteralPath $vd -AclObject $acl;";
    return s;
}

// The readings file, made anew in that folder (so never a link or a file someone planted),
// which the task's account may also write: the companion runs with the account's own token
// when the account is no administrator. The folder's other protections stay.
std::string readings_file_block(const fs::path& json_path, const std::string& sid) {
    std::string s = " $jf=";
    s += ps_quote(platform::path_utf8(json_path));
    s += "; Remove-Item -LiteralPath $jf -Force -ErrorAction SilentlyContinue; "
         "[IO.File]::WriteAllBytes($jf,[byte[]]@()); $fa=Get-Acl -LiteralPath $jf; "
         "$fa.AddAccessRule((New-Object Security.AccessControl.FileSystemAccessRule("
         "[Security.Principal.SecurityIdentifier]'";
    s += sid;
    s += "','Write','Allow'))); Set-Acl -LiteralPath $jf -AclObject $fa;";
    return s;
}

}  // namespace

std::string companion_enable_script(const fs::path& install_dir, const fs::path& companion_dir,
                                    const fs::path& json_path, const std::string& sid,
                                    const std::optional<fs::path>& pawnio_download) {
    std::string s = "$dst=";
    s += ps_quote(platform::path_utf8(install_dir));
    s += "; New-Item -ItemType Directory -Force -Path $dst | Out-Null; ";
    if (pawnio_download) s += pawnio_block(*pawnio_download);
    // Stop a running companion (one that does not end in time is not replaced), copy the
    // shipped folder (its path taken literally), and go on only when the executable in place is
    // the shipped one.
    s += ' ';
    s += kStopCompanion;
    s += " if(@($old | Where-Object { -not $_.HasExited }).Count){ throw 'El ayudante de "
         "sensores sigue en marcha y no se puede reemplazar' }; $src=";
    s += ps_quote(platform::path_utf8(companion_dir));
    s += "; Get-ChildItem -LiteralPath $src -Force | Copy-Item -Destination $dst -Recurse -Force; "
         "$exe=Join-Path $dst 'VantrelSensors.exe'; if(-not (Test-Path -LiteralPath $exe "
         "-PathType Leaf) -or (Get-FileHash -LiteralPath $exe).Hash -ne (Get-FileHash "
         "-LiteralPath (Join-Path $src 'VantrelSensors.exe')).Hash){ throw 'No se pudo copiar el "
         "ayudante de sensores a la carpeta de instalacion' };";
    s += data_folder_block(json_path.parent_path());
    s += readings_file_block(json_path, sid);
    // The task runs as the account's SID, which is ASCII whatever the account is called.
    s += " $a=New-ScheduledTaskAction -Execute $exe -Argument ('--out \"' + ";
    s += ps_quote(platform::path_utf8(json_path));
    s += " + '\"'); $pr=New-ScheduledTaskPrincipal -UserId ";
    s += ps_quote(sid);
    s += " -LogonType Interactive -RunLevel Highest; $se=New-ScheduledTaskSettingsSet "
         "-AllowStartIfOnBatteries -DontStopIfGoingOnBatteries -ExecutionTimeLimit "
         "([TimeSpan]::Zero) -MultipleInstances IgnoreNew; Register-ScheduledTask -TaskName "
         "'VantrelSensors' -Action $a -Principal $pr -Settings $se -Description 'Vantrel: lectura "
         "de sensores (solo lectura)' -Force | Out-Null; ";
    // Let the account start the task: unless an entry for exactly this SID is there already.
    s += "$svc=New-Object -ComObject Schedule.Service; $svc.Connect(); "
         "$t=$svc.GetFolder('\\').GetTask('VantrelSensors'); $sd=$t.GetSecurityDescriptor(4); "
         "if($sd -notlike '*;";
    s += sid;
    s += ")*'){ $t.SetSecurityDescriptor($sd + '(A;;GRGX;;;";
    s += sid;
    s += ")', 0) }";
    return s;
}

std::string companion_disable_script(platform::Platform& os) {
    std::string s =
        "Unregister-ScheduledTask -TaskName 'VantrelSensors' -Confirm:$false -ErrorAction "
        "SilentlyContinue; ";
    s += kStopCompanion;
    s += " Remove-Item -LiteralPath ";
    s += ps_quote(platform::path_utf8(sensors_install_dir(os)));
    s += " -Recurse -Force -ErrorAction SilentlyContinue; Remove-Item -LiteralPath ";
    s += ps_quote(platform::path_utf8(sensors_json_path(os)));
    // A readings file that is not there leaves `$?` false after the last statement, which
    // would fail the script: it ends with its own exit code.
    s += " -Force -ErrorAction SilentlyContinue; exit 0";
    return s;
}

fs::path sensors_json_path(platform::Platform& os) {
    return companion_data_dir(os) / "sensors.json";
}

fs::path sensors_install_dir(platform::Platform& os) {
    return known_or(os, platform::KnownFolder::ProgramFiles, "C:\\Program Files") / "Vantrel" /
           "Sensors";
}

std::optional<HelperOut> parse_sensors_json(std::string_view text, std::int64_t now) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    auto file = record_json::from_json<SensorsFile>(text);
    if (!file) return std::nullopt;

    HelperOut out;
    out.pawnio = file->pawnio;
    out.admin = file->admin;
    out.ts = file->ts;
    // Fresh: written less than ten seconds ago, and not in the future.
    if (out.ts > now || static_cast<__int128>(now) - out.ts >= kFreshMs) return std::nullopt;
    for (const auto& row : sensor_rows(file->sensors)) {
        if (row.value > 0) out.sensors.push_back(row);
    }
    return out;
}

std::optional<HelperOut> read_sensors_json(platform::Platform& os) {
    std::ifstream in(sensors_json_path(os), std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream ss;
    ss << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return parse_sensors_json(ss.str(), now_ms(os));
}

bool sensors_task_exists(platform::Platform& os) {
    return run_hidden(os, "schtasks", {"/query", "/tn", std::string(kSensorsTask)}).ok();
}

Status run_sensors_task(platform::Platform& os) {
    auto r = run_hidden(os, "schtasks", {"/run", "/tn", std::string(kSensorsTask)});
    if (!r) return std::move(r).take_error();
    return {};
}

bool pawnio_installed(platform::Platform& os) {
    return reg_read(os, Hive::Hklm, std::string(kPawnioUninstallKey), "DisplayVersion").has_value();
}

Result<std::pair<std::string, std::string>> parse_whoami(std::string_view output) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (;;) {
        const auto comma = output.find(',', start);
        pieces.push_back(trim_quotes(output.substr(start, comma - start)));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    if (pieces.size() != 2 || !is_sid(pieces[1])) {
        return fail("No se pudo identificar el usuario actual");
    }
    return std::pair{pieces[0], pieces[1]};
}

std::string sensors_status(platform::Platform& os, const SetOnce& companion_dir) {
    const auto data = read_sensors_json(os);
    SensorsStatus status;
    status.enabled = sensors_task_exists(os);
    status.pawnio_installed = pawnio_installed(os) || (data && data->pawnio);
    if (auto dir = companion_dir.get(); dir && !dir->empty()) {
        std::error_code ec;
        status.helper_bundled = fs::exists(*dir / kCompanionExe, ec);
    }
    status.receiving_data = data.has_value();
    status.elevated = data && data->admin;
    status.sensor_count = data ? data->sensors.size() : 0;
    return record_json::to_json(status);
}

namespace {

// One installation or removal of the companion at a time: two of them at once would interleave
// their elevated scripts (one copying the program while the other deletes its folder) and
// share the download of PawnIO's installer.
std::mutex g_companion_changes;

}  // namespace

Result<std::string> sensors_enable(platform::Platform& os, Elevation& elevation, Database& database,
                                   const SetOnce& companion_dir) {
    std::lock_guard serial(g_companion_changes);
    const auto dir = companion_dir.get();
    if (!dir) return fail("Recursos de sensores no disponibles");
    std::error_code ec;
    if (dir->empty() || !fs::exists(*dir / kCompanionExe, ec)) {
        return fail("No se encontro el ayudante de sensores en los recursos de la aplicacion");
    }
    auto who = run_hidden(os, "whoami", {"/user", "/fo", "csv", "/nh"});
    if (!who) return std::move(who).take_error();
    auto account = parse_whoami(*who);
    if (!account) return std::move(account).take_error();
    const std::string& sid = account->second;

    std::optional<fs::path> download;
    if (!pawnio_installed(os)) {
        const fs::path downloads = data_dir(os) / "downloads";
        fs::create_directories(downloads, ec);
        download = downloads / "PawnIO_setup.exe";
        fs::remove(*download, ec);
        auto got = run_hidden(os, "curl.exe",
                              {"-L", "--fail", "--silent", "--show-error", "--proto", "=https",
                               "--proto-redir", "=https", "--max-time", "300", "-o",
                               platform::path_utf8(*download), std::string(kPawnioDownloadUrl)});
        if (!got) return std::move(got).take_error();
    }

    const std::string script = companion_enable_script(sensors_install_dir(os), *dir,
                                                       sensors_json_path(os), sid, download);
    if (auto s = run_powershell_elevated(os, elevation, script); !s)
        return std::move(s).take_error();
    if (auto s = run_sensors_task(os); !s) return std::move(s).take_error();

    {
        auto db = database.lock();
        if (!find_open_change(*db, "note:pawnio")) {
            record_note(
                *db, os, "note:pawnio", "Sensores avanzados: driver PawnIO instalado",
                "PawnIO es un driver firmado de solo lectura que usan los sensores "
                "avanzados. Desactivar los sensores en Vantrel no lo desinstala: si quieres "
                "quitarlo, ve a Configuracion de Windows > Aplicaciones > PawnIO > "
                "Desinstalar.");
        }
    }
    return std::string("Sensores avanzados activados.");
}

Result<std::string> sensors_disable(platform::Platform& os, Elevation& elevation) {
    std::lock_guard serial(g_companion_changes);
    if (auto s = run_powershell_elevated(os, elevation, companion_disable_script(os)); !s) {
        return std::move(s).take_error();
    }
    return std::string(
        "Sensores avanzados desactivados. PawnIO sigue instalado (puede usarlo otro software); "
        "puedes desinstalarlo desde Configuracion > Aplicaciones.");
}

}  // namespace vantrel

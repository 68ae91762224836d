// PowerShell scripts of live monitoring on the simulated machine: the hardware inventory, the
// sensor script, process priorities and the sensors companion's installation and removal.
#include <chrono>
#include <cmath>
#include <fstream>
#include <sstream>

#include "core/text.h"
#include "platform/simwin/machine.h"
#include "platform/simwin/monitor.h"
#include "platform/simwin/sim_processes.h"
#include "platform/simwin/store.h"

namespace vantrel::simwin {

namespace {

using nlohmann::json;

// Recognises PowerShell scripts by their fixed text and carries out their effect on the simulated
// machine without running PowerShell. A handler returns nothing when the script is not its own;
// otherwise it reads the quoted literals out of the text, acts on them and returns a PsRun with
// output or an error. Because recognition is by exact wording, a change to a real script must be
// matched by the markers here. The companion's installation is the longest path: it checks the
// literals, installs the driver if asked, copies the files, secures the data folder and registers
// the task last.
PsRun output(std::string out) {
    return PsRun{std::move(out), std::nullopt, std::nullopt};
}

PsRun error(std::string message, std::string command = {}) {
    PsRun r;
    r.error = PsError{std::move(message), std::move(command)};
    return r;
}

// The literal right after the first `marker` at or after `from`.
std::optional<std::string> literal_after(std::string_view s, std::string_view marker,
                                         std::size_t from = 0) {
    const auto at = s.find(marker, from);
    if (at == std::string_view::npos) return std::nullopt;
    std::size_t pos = at + marker.size();
    return read_ps_literal(s, pos);
}

// A file that cannot be opened reads as empty, with no error, so callers that must tell the two
// apart check for the file first.
std::string read_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string missing_path(const std::string& p) {
    return "Cannot find path '" + p + "' because it does not exist.";
}

// ---- the hardware inventory ----

std::optional<PsRun> inventory(PsEnv& env, std::string_view s) {
    // The opening wrapper is general, so the Win32_Processor test is needed as well before the
    // script counts as the inventory.
    if (!s.starts_with("ConvertTo-Json -Compress -Depth 6 -InputObject (& {") ||
        s.find("Win32_Processor") == std::string_view::npos) {
        return std::nullopt;
    }
    // A test may make the inventory print anything.
    const auto doc = load_json(env.machine.dir() / "machine.json");
    // The stored text is passed on as it is, without parsing, so it may be broken JSON; just the
    // line end is added.
    if (doc.contains("hardware_output") && doc["hardware_output"].is_string()) {
        return output(doc["hardware_output"].get<std::string>() + "\r\n");
    }
    return output(machine_profile(env.machine).hardware.dump() + "\r\n");
}

// ---- the sensor script ----

std::optional<PsRun> sensor_script(PsEnv& env, std::string_view s) {
    if (!s.starts_with(
            "$r=@{}; try{ $r.lhm=@(Get-CimInstance -Namespace root/LibreHardwareMonitor") ||
        !s.ends_with("ConvertTo-Json -Compress -Depth 4 -InputObject $r")) {
        return std::nullopt;
    }
    SimMachine& m = env.machine;
    const auto profile = machine_profile(m);
    const auto doc = load_json(m.dir() / "machine.json");
    json r = json::object();
    // LibreHardwareMonitor's namespace exists only where a test installed it.
    if (doc.contains("lhm") && doc["lhm"].is_array() && !doc["lhm"].empty()) {
        r["lhm"] = doc["lhm"];
    } else if (profile.acpi_tenths_kelvin > 0) {
        // Tenths of a kelvin to degrees Celsius, then rounded to one decimal: 3000 gives 300 -
        // 273.15 = 26.85, reported as 26.9.
        const double t = static_cast<double>(profile.acpi_tenths_kelvin) / 10 - 273.15;
        r["acpi"] = std::nearbyint(t * 10) / 10;
    }
    // The counter values are added just when the script asks for them, so a caller that leaves
    // this part out gets no gpu3d or vram_mb key.
    if (s.find("Get-Counter '\\GPU Engine(*engtype_3D)\\Utilization Percentage'") !=
        std::string_view::npos) {
        bool game = false;
        for (const auto& p : sim_processes(m))
            game = game || text::iequals_ascii(p.name, "cod.exe");
        const double t =
            std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
                .count();
        const double swing = 0.5 + 0.5 * std::sin(t / 9.0);
        // Gives 92..98 in the game and 3..15 otherwise, kept to three decimals by scaling with
        // 1000 around the rounding.
        r["gpu3d"] = std::nearbyint((game ? 92 + 6 * swing : 3 + 12 * swing) * 1000) / 1000;
        r["vram_mb"] = game ? 7900 : 640 + static_cast<int>(280 * swing);
    }
    return output(r.dump() + "\r\n");
}

// ---- $n=0; Get-Process -Name '<name>' ... PriorityClass='<Class>' ... $n ----

std::optional<PsRun> priority(PsEnv& env, std::string_view s) {
    constexpr std::string_view head = "$n=0; Get-Process -Name ";
    constexpr std::string_view middle =
        " -ErrorAction SilentlyContinue | ForEach-Object { try { $_.PriorityClass='";
    constexpr std::string_view tail = "'; $n++ } catch {} }; $n";
    if (!s.starts_with(head) || !s.ends_with(tail)) return std::nullopt;
    // read_ps_literal moves pos past the closing quote, so the fixed middle part must start
    // exactly there. The class name is then what lies between the middle and the tail, whose
    // quotes enclose it.
    std::size_t pos = head.size();
    auto name = read_ps_literal(s, pos);
    if (!name || s.substr(pos, middle.size()) != middle) return std::nullopt;
    const std::string cls(
        s.substr(pos + middle.size(), s.size() - tail.size() - pos - middle.size()));
    static const std::vector<std::string> kClasses = {"Idle",        "BelowNormal", "Normal",
                                                      "AboveNormal", "High",        "RealTime"};
    // The comparison is case-sensitive. An unknown class makes the script unrecognised, which is a
    // different answer from a recognised script that reports an error.
    if (std::find(kClasses.begin(), kClasses.end(), cls) == kClasses.end()) return std::nullopt;
    // The number printed stands for the script's $n. The caller's elevation is handed on, as it
    // decides along with the process what may be changed.
    return output(std::to_string(set_sim_priority(env.machine, *name, cls, env.elevated)) + "\r\n");
}

// ---- the sensors companion ----

std::string simple_name(const std::string& subject) {
    // For "O=x,CN=abc,C=y" the marker is at 4 and the next comma at 10, so the length is 10 - 4 -
    // 3 = 3 and the result "abc". A subject without CN= is returned whole.
    const auto cn = subject.find("CN=");
    if (cn == std::string::npos) return subject;
    const auto end = subject.find(',', cn);
    return subject.substr(cn + 3, end == std::string::npos ? std::string::npos : end - cn - 3);
}

// Installs the PawnIO driver from the downloaded installer, after its signature check.
std::optional<PsRun> install_pawnio(SimMachine& m, std::string_view s, const fs::path& dst) {
    const auto download = literal_after(s, "Copy-Item -LiteralPath ");
    const auto expected = literal_after(s, "X509NameType]::SimpleName,$false) -cne ");
    const auto refused = literal_after(s, "Remove-Item -LiteralPath $tmp -Force; throw ");
    if (!download || !expected || !refused) {
        return error("simwin: bloque de PawnIO no reconocido");
    }
    std::error_code ec;
    // Checked before the copy so that a missing download is reported as Copy-Item's own error and
    // nothing is left in the destination.
    if (!fs::is_regular_file(*download, ec)) return error(missing_path(*download), "Copy-Item");
    const fs::path tmp = dst / "PawnIO_setup.exe";
    fs::copy_file(*download, tmp, fs::copy_options::overwrite_existing, ec);
    // The simulated installer is JSON text. Parsing without exceptions turns other content into a
    // discarded value, which becomes an empty object and so counts as "NotSigned".
    json installer = json::parse(read_bytes(tmp), nullptr, false);
    if (!installer.is_object()) installer = json::object();
    const std::string status = installer.value("status", std::string("NotSigned"));
    const std::string subject = installer.value("subject", std::string());
    // The copy in the destination is what gets examined, not the download. Both the verdict and
    // the signer must fit, and the name is compared with case, as -cne does. The copy is removed
    // on this path as on the later ones.
    if (status != "Valid" || simple_name(subject) != *expected) {
        fs::remove(tmp, ec);
        return error(*refused);
    }
    const int code = installer.value("exit", 0);
    fs::remove(tmp, ec);
    // A non-zero exit code ends here, before the registry value and the driver file, so a failed
    // installer leaves no trace of an installed driver.
    if (code != 0)
        return error("El instalador de PawnIO devolvio el codigo " + std::to_string(code));
    m.registry().set(platform::RegRoot::LocalMachine,
                     "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\PawnIO",
                     "DisplayVersion",
                     platform::RegValue{platform::RegType::Sz,
                                        text::utf8_to_utf16le(std::string("2.0.1.0\0", 8))});
    const fs::path drivers = m.drive() / "Windows" / "System32" / "drivers";
    fs::create_directories(drivers, ec);
    std::ofstream(drivers / "PawnIO.sys") << "PawnIO";
    return std::nullopt;
}

// The access list the script gives a folder: owner, protection and (account, rights) rules.
json access_list(std::string_view s) {
    json acl;
    acl["protected"] =
        s.find("$acl.SetAccessRuleProtection($true,$false)") != std::string_view::npos;
    if (auto owner = literal_after(s, "$acl.SetOwner([Security.Principal.SecurityIdentifier]"))
        acl["owner"] = *owner;
    acl["rules"] = json::array();
    // foreach($s in 'A','B'){ ... $s,'<rights>' ... }
    if (auto at = s.find("foreach($s in "); at != std::string_view::npos) {
        // 14 is the length of "foreach($s in ", which puts pos on the first quote. The loop
        // collects identifiers as long as a comma follows, and the rights are then looked for from
        // there on, so they come from this foreach. 'A','B' with one rights literal becomes two
        // rules.
        std::size_t pos = at + 14;
        std::vector<std::string> sids;
        while (auto sid = read_ps_literal(s, pos)) {
            sids.push_back(*sid);
            if (s[pos] != ',') break;
            ++pos;
        }
        if (auto rights = literal_after(s, "$s,", pos)) {
            for (const auto& sid : sids)
                acl["rules"].push_back({{"sid", sid}, {"rights", *rights}});
        }
    }
    constexpr std::string_view one =
        "FileSystemAccessRule([Security.Principal.SecurityIdentifier]'";
    for (auto at = s.find(one); at != std::string_view::npos; at = s.find(one, at + 1)) {
        // The marker includes the opening quote, so one is taken off to let read_ps_literal start
        // on it. Rules written with $s instead of a literal do not contain that quote, so those
        // from the foreach are not added twice.
        std::size_t pos = at + one.size() - 1;
        auto sid = read_ps_literal(s, pos);
        if (!sid || s[pos] != ',') continue;
        ++pos;
        if (auto rights = read_ps_literal(s, pos))
            acl["rules"].push_back({{"sid", *sid}, {"rights", *rights}});
    }
    return acl;
}

// The folder the companion writes to, created with an access list of its own; a link there is
// refused.
std::optional<PsRun> secure_data_folder(SimMachine& m, std::string_view s) {
    const auto dir = literal_after(s, "$vd=");
    const auto refused = literal_after(s, "[IO.FileAttributes]::ReparsePoint){ throw ");
    if (!dir || !refused ||
        s.find("Set-Acl -LiteralPath $vd -AclObject $acl") == std::string_view::npos) {
        return error("simwin: carpeta de datos de los sensores no reconocida");
    }
    std::error_code ec;
    // This has to come before create_directories, which accepts a link to an existing directory as
    // if it were the folder.
    if (fs::is_symlink(*dir, ec)) return error(*refused);
    fs::create_directories(*dir, ec);
    const json acl = access_list(s);
    // Stored under the folder's path, so running the script again replaces that folder's entry and
    // leaves the others alone.
    update_json(m.dir() / "acl.json", [&](json& d) { d[*dir] = acl; });
    return std::nullopt;
}

// ('a' + 'b' + ...) after `marker`: the joined text.
std::optional<std::string> joined_literals(std::string_view s, std::string_view marker) {
    const auto at = s.find(marker);
    if (at == std::string_view::npos) return std::nullopt;
    std::size_t pos = at + marker.size();
    std::string out;
    for (;;) {
        auto lit = read_ps_literal(s, pos);
        if (!lit) return std::nullopt;
        out += *lit;
        // After a literal just " + " or ")" is accepted. ('--out ' + 'x') gives "--out x", while a
        // variable in the chain makes the whole result empty-handed, so half an argument text is
        // not used.
        if (s.substr(pos, 3) == " + ") {
            pos += 3;
            continue;
        }
        return s.substr(pos, 1) == ")" ? std::optional(out) : std::nullopt;
    }
}

std::optional<PsRun> enable_companion(PsEnv& env, std::string_view s) {
    if (s.find("Register-ScheduledTask -TaskName 'VantrelSensors'") == std::string_view::npos ||
        !s.starts_with("$dst=")) {
        return std::nullopt;
    }
    SimMachine& m = env.machine;
    // Refused before the script is taken apart, so without elevation even an unfamiliar variant
    // answers with access denied.
    if (!env.elevated) return error("Access is denied.", "Register-ScheduledTask");
    const auto dst = literal_after(s, "$dst=");
    const auto src = literal_after(s, "$src=");
    const auto copy_failed = literal_after(s, "'VantrelSensors.exe')).Hash){ throw ");
    const auto user = literal_after(s, "New-ScheduledTaskPrincipal -UserId ");
    const auto pattern = literal_after(s, "if($sd -notlike ");
    const auto ace = literal_after(s, "$t.SetSecurityDescriptor($sd + ");
    const auto argument = joined_literals(s, "New-ScheduledTaskAction -Execute $exe -Argument (");
    // All literals are required before the first change, so a script that does not match leaves
    // the machine as it was.
    if (!dst || !src || !copy_failed || !user || !pattern || !ace || !argument ||
        s.find("Get-ChildItem -LiteralPath $src -Force | Copy-Item -Destination $dst -Recurse "
               "-Force") == std::string_view::npos) {
        return error("simwin: guion de los sensores no reconocido");
    }
    std::error_code ec;
    fs::create_directories(*dst, ec);
    // The driver part is optional in the script, and the signature check is its mark. A failure
    // ends the whole installation, with the companion's files not copied and the task not
    // registered.
    if (s.find("Get-AuthenticodeSignature") != std::string_view::npos) {
        if (auto failed = install_pawnio(m, s, *dst)) return failed;
    }
    // Stopped before the copy, because Windows does not let the file of a running program be
    // overwritten.
    stop_host_children(m, "VantrelSensors");
    if (!fs::is_directory(*src, ec)) return error(missing_path(*src), "Get-ChildItem");
    for (const auto& entry : fs::directory_iterator(*src, ec)) {
        fs::copy(entry.path(), fs::path(*dst) / entry.path().filename(),
                 fs::copy_options::overwrite_existing | fs::copy_options::recursive, ec);
    }
    const fs::path exe = fs::path(*dst) / "VantrelSensors.exe";
    const fs::path shipped = fs::path(*src) / "VantrelSensors.exe";
    // Comparing the bytes takes the place of the script's hash comparison. The file test is needed
    // too: if the program were missing on both sides, two empty strings would compare equal.
    if (!fs::is_regular_file(exe, ec) || read_bytes(exe) != read_bytes(shipped))
        return error(*copy_failed);
    if (auto failed = secure_data_folder(m, s)) return failed;

    // Either form of the machine's user is accepted, the identifier exactly or the account name in
    // any ASCII case. Another account fails as an unknown name would, before the task is written.
    if (*user != user_sid(m) && !text::iequals_ascii(*user, account_name(m))) {
        return error("No mapping between account names and security IDs was done.",
                     "Register-ScheduledTask");
    }
    auto tasks = scheduled_tasks(m);
    // An existing task is the starting point, so its access list survives a repeated installation
    // while the program, arguments and user are replaced.
    json task = tasks.contains("VantrelSensors") ? tasks["VantrelSensors"] : json::object();
    task["exe"] = exe.string();
    task["args"] = *argument;
    task["user"] = *user;
    task["run_level"] = "Highest";
    if (!task.contains("sd")) task["sd"] = "D:(A;;FA;;;BA)(A;;FA;;;SY)";
    const std::string sd = task["sd"].get<std::string>();
    // The entry is appended just when the list does not match the script's pattern yet. The first
    // run extends the default list; once the stored list matches, later runs leave it alone and it
    // does not grow.
    if (!ps_like(sd, *pattern)) task["sd"] = sd + *ace;
    set_scheduled_task(m, "VantrelSensors", task);
    return output("");
}

std::optional<PsRun> disable_companion(PsEnv& env, std::string_view s) {
    if (!s.starts_with("Unregister-ScheduledTask -TaskName 'VantrelSensors' -Confirm:$false")) {
        return std::nullopt;
    }
    SimMachine& m = env.machine;
    const auto dir = literal_after(s, "Remove-Item -LiteralPath ");
    // Two Remove-Item calls share one marker, so the second is searched for from the end of the
    // first. If that joint is missing, the search starts at the end of the text, finds nothing,
    // and the script is refused.
    const auto at =
        s.find("-Recurse -Force -ErrorAction SilentlyContinue; Remove-Item -LiteralPath ");
    const auto file =
        literal_after(s, "Remove-Item -LiteralPath ", at == std::string_view::npos ? s.size() : at);
    if (!dir || !file) return error("simwin: guion de los sensores no reconocido");
    if (!env.elevated) return error("Access is denied.", "Unregister-ScheduledTask");
    set_scheduled_task(m, "VantrelSensors", nullptr);
    stop_host_children(m, "VantrelSensors");
    std::error_code ec;
    // The error-code forms do not throw, and a folder or file that is already gone is no error, so
    // removing the companion twice succeeds.
    fs::remove_all(*dir, ec);
    fs::remove(*file, ec);
    return output("");
}

}  // namespace

void add_monitor_scripts(std::vector<PsHandler>& handlers) {
    // The order is free: the scripts begin with different text, so no more than one of these
    // handlers can claim a given script.
    handlers.push_back(inventory);
    handlers.push_back(sensor_script);
    handlers.push_back(priority);
    handlers.push_back(enable_companion);
    handlers.push_back(disable_companion);
}

}  // namespace vantrel::simwin

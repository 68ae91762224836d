#include "platform/simwin/schtasks.h"

#include <fstream>

#include "core/text.h"
#include "platform/host/host.h"
#include "platform/simwin/files.h"
#include "platform/simwin/machine.h"
#include "platform/simwin/powershell/syntax.h"
#include "platform/simwin/processes.h"
#include "platform/simwin/programs.h"
#include "platform/simwin/store.h"
#include "platform/simwin/users.h"

namespace vantrel::simwin {

namespace {

using nlohmann::json;
using platform::ProgramExit;
using Args = std::vector<std::string>;

constexpr const char* kCompanionTask = "VantrelSensors";
constexpr const char* kCompanionExe = "VantrelSensors.exe";
// The scripts' Wait-Process -Timeout.
constexpr std::chrono::seconds kCompanionStopWait{10};

// The task's argument text split as a command line ("--out \"C:\\x y\\f\"").
Args split_command_line(const std::string& s) {
    Args out;
    std::string cur;
    bool quoted = false, any = false;
    for (char c : s) {
        if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if (c == ' ' && !quoted) {
            if (any) out.push_back(cur);
            cur.clear();
            any = false;
        } else {
            cur.push_back(c);
            any = true;
        }
    }
    if (any) out.push_back(cur);
    return out;
}

// Whether the task's access list lets this account read and run it.
bool may_run(const std::string& sd, const std::string& sid) {
    const std::string tail = ";" + sid + ")";
    for (std::size_t at = sd.find(tail); at != std::string::npos; at = sd.find(tail, at + 1)) {
        const auto open = sd.rfind('(', at);
        if (open == std::string::npos) continue;
        const std::string ace = sd.substr(open, at + tail.size() - open);
        if (ace.starts_with("(A;") &&
            (ace.find("GX") != std::string::npos || ace.find("FA") != std::string::npos ||
             ace.find("GA") != std::string::npos)) {
            return true;
        }
    }
    return false;
}

// Copies PawnIO's downloaded installer next to the companion, runs it only with a valid
// signature of the expected signer, and deletes it.
std::optional<PsRun> install_pawnio(SimMachine& m, const CompanionInstall::Pawnio& p,
                                    const fs::path& dst) {
    std::error_code ec;
    if (!fs::is_regular_file(p.download, ec)) {
        return error(cannot_find_path(p.download), "Copy-Item");
    }
    const fs::path tmp = dst / "PawnIO_setup.exe";
    fs::copy_file(p.download, tmp, fs::copy_options::overwrite_existing, ec);
    const Signature sig = authenticode(m, tmp);
    if (sig.status != "Valid" || sig.simple_name() != p.signer) {
        fs::remove(tmp, ec);
        return error(std::string(kBadSignature));
    }
    const int code = run_pawnio_installer(m, tmp);
    fs::remove(tmp, ec);
    if (code != 0) return error(std::string(kInstallerFailed) + std::to_string(code));
    return std::nullopt;
}

}  // namespace

json scheduled_tasks(SimMachine& m) {
    auto doc = load_json(m.dir() / "tasks.json");
    return doc.is_object() ? doc : json::object();
}

void set_scheduled_task(SimMachine& m, const std::string& name, const json& task) {
    update_json(m.dir() / "tasks.json", [&](json& d) {
        if (task.is_null()) {
            d.erase(name);
        } else {
            d[name] = task;
        }
    });
}

ProgramExit schtasks_program(SimMachine& m, const Args& args) {
    if (args.size() != 3 || !text::iequals_ascii(args[1], "/tn")) {
        return exit_with(1, "", "ERROR: Invalid syntax.\r\n");
    }
    const auto tasks = scheduled_tasks(m);
    if (!tasks.contains(args[2])) {
        return exit_with(1, "", "ERROR: The system cannot find the file specified.\r\n");
    }
    const json& task = tasks[args[2]];
    if (text::iequals_ascii(args[0], "/query")) {
        const bool running =
            !host_children_named(m, fs::path(task.value("exe", std::string())).filename().string())
                 .empty();
        return exit_with(
            0,
            "\r\nFolder: \\\r\nTaskName                                 Next Run Time          "
            "Status\r\n"
            "======================================== ====================== ===============\r\n" +
                args[2] + std::string(41 - std::min<std::size_t>(41, args[2].size()), ' ') +
                "N/A                    " + (running ? "Running" : "Ready") + "\r\n");
    }
    if (!text::iequals_ascii(args[0], "/run"))
        return exit_with(1, "", "ERROR: Invalid syntax.\r\n");
    if (!m.elevated() && !may_run(task.value("sd", std::string()), user_sid(m))) {
        return exit_with(1, "", "ERROR: Access is denied.\r\n");
    }
    const std::string exe = task.value("exe", std::string());
    const std::string name = fs::path(exe).filename().string();
    const std::string ok = "SUCCESS: Attempted to run the scheduled task \"" + args[2] + "\".\r\n";
    if (!host_children_named(m, name).empty()) return exit_with(0, ok);  // IgnoreNew
    std::error_code ec;
    if (!fs::is_regular_file(exe, ec))
        return exit_with(0, ok);  // the task starts and fails at once
    // The program runs as the task's account: with the highest rights, an administrator's
    // token only for an administrator.
    auto env = standin_environment(m);
    env.push_back("VANTREL_SIM_ACCOUNT_SID=" + user_sid(m));
    const bool admin_token =
        task.value("run_level", std::string()) == "Highest" && user_is_administrator(m);
    env.push_back(std::string("VANTREL_SIM_ADMIN_TOKEN=") + (admin_token ? "1" : "0"));
    auto child =
        platform::spawn_with_env(exe, split_command_line(task.value("args", std::string())), env);
    if (auto* c = std::get_if<std::unique_ptr<platform::Child>>(&child)) {
        track_host_child(m, (*c)->pid(), name);
    }
    return exit_with(0, ok);
}

PsRun install_companion_task(PsEnv& env, const CompanionInstall& c) {
    SimMachine& m = env.machine;
    if (!env.elevated) return error("Access is denied.", "Register-ScheduledTask");
    std::error_code ec;
    fs::create_directories(c.dst, ec);
    if (c.pawnio) {
        if (auto failed = install_pawnio(m, *c.pawnio, c.dst)) return *failed;
    }

    // A running companion, ended and waited for; the shipped folder, copied literally; only
    // the shipped executable in place will do.
    if (stop_and_wait(m, kCompanionTask, kCompanionStopWait) > 0) {
        return error(std::string(kCompanionStillRunning));
    }
    if (!fs::is_directory(c.src, ec)) return error(cannot_find_path(c.src), "Get-ChildItem");
    copy_folder_contents(c.src, c.dst);
    const fs::path exe = fs::path(c.dst) / kCompanionExe;
    if (!fs::is_regular_file(exe, ec) ||
        read_bytes(exe) != read_bytes(fs::path(c.src) / kCompanionExe)) {
        return error(std::string(kCopyFailed));
    }

    // The output folder: never a link; administrators and the system write, users read.
    if (fs::is_symlink(c.data_dir, ec)) return error(std::string(kUnsafeDataFolder));
    fs::create_directories(c.data_dir, ec);
    const std::string system(kSidSystem), admins(kSidAdministrators), users(kSidUsers);
    set_access_list(
        m, c.data_dir,
        AccessList{admins,
                   true,
                   {{system, "FullControl"}, {admins, "FullControl"}, {users, "ReadAndExecute"}}});
    // The readings file, made anew, which the task's account may also write.
    fs::remove(c.json_path, ec);
    std::ofstream(platform::utf8_path(c.json_path), std::ios::binary | std::ios::trunc);
    set_access_list(m, platform::utf8_path(c.json_path),
                    AccessList{admins, false, {{c.sid, "Write"}}});

    if (!is_user_account(m, c.user)) {
        return error("No mapping between account names and security IDs was done.",
                     "Register-ScheduledTask");
    }
    auto tasks = scheduled_tasks(m);
    json task = tasks.contains(kCompanionTask) ? tasks[kCompanionTask] : json::object();
    task["exe"] = exe.string();
    task["args"] = "--out \"" + c.json_path + "\"";
    task["user"] = c.user;
    task["run_level"] = "Highest";
    if (!task.contains("sd")) task["sd"] = "D:(A;;FA;;;BA)(A;;FA;;;SY)";
    // Unless an entry for exactly this SID is there, the account gets read and execute.
    const std::string sd = task["sd"].get<std::string>();
    if (!ps_like(sd, "*;" + c.sid + ")*")) task["sd"] = sd + "(A;;GRGX;;;" + c.sid + ")";
    set_scheduled_task(m, kCompanionTask, task);
    return output("");
}

PsRun remove_companion_task(PsEnv& env, const std::string& install_dir,
                            const std::string& json_path) {
    SimMachine& m = env.machine;
    if (!env.elevated) return error("Access is denied.", "Unregister-ScheduledTask");
    set_scheduled_task(m, kCompanionTask, nullptr);
    stop_and_wait(m, kCompanionTask, kCompanionStopWait);
    std::error_code ec;
    fs::remove_all(install_dir, ec);
    // The last statement: Remove-Item of a readings file that is not there writes its error,
    // silenced, and leaves `$?` false.
    if (!fs::remove(json_path, ec)) return silenced_error();
    return output("");
}

}  // namespace vantrel::simwin

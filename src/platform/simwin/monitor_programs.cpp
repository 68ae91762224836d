// nvidia-smi, taskkill, whoami, schtasks and curl of the simulated machine.
#include <chrono>
#include <cmath>
#include <fstream>
#include <numbers>

#include "core/text.h"
#include "platform/simwin/machine.h"
#include "platform/simwin/monitor.h"
#include "platform/simwin/sim_processes.h"
#include "platform/simwin/store.h"

namespace vantrel::simwin {

namespace {

using nlohmann::json;
using platform::ProgramExit;
using Args = std::vector<std::string>;

// Answers the command lines of five console programs from the simulated machine's state, with
// output text and exit codes that a caller can parse. The handlers share one shape: they take the
// machine and the argument list, check the arguments, and return a ProgramExit built by exit_with.
// What they report comes from the machine profile, the process list, the task table and
// downloads.json, so a change there shows in the next call. GPU readings are computed from the
// wall clock and from whether cod.exe runs, so no sampling state is kept. schtasks goes beyond
// text: /run starts a real child process on the host, and /query looks for such children.
constexpr const char* kPawnioUrl =
    "https://github.com/namazso/PawnIO.Setup/releases/latest/download/PawnIO_setup.exe";

ProgramExit exit_with(std::uint32_t code, std::string out, std::string err = {}) {
    ProgramExit r;
    r.exit_code = code;
    r.out = std::move(out);
    r.err = std::move(err);
    return r;
}

bool game_running(SimMachine& m) {
    for (const auto& p : sim_processes(m)) {
        if (text::iequals_ascii(p.name, "cod.exe")) return true;
    }
    return false;
}

// The fraction of a second is kept, so two queries close together still read slightly different
// points of the swing.
double seconds_now() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string fixed(double v, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

// ---- nvidia-smi --query-gpu=<fields> --format=csv,noheader,nounits ----

ProgramExit nvidia_smi(SimMachine& m, const Args& args) {
    const auto profile = machine_profile(m);
    if (!profile.nvidia) return exit_with(9009, "", "'nvidia-smi' is not recognized\r\n");
    const NvidiaDriver& d = *profile.nvidia;
    std::string fields;
    bool csv = false;
    for (const auto& a : args) {
        // 12 is the length of "--query-gpu=", so what remains is the bare field list. The format
        // must match in full, because the code below produces that one layout: no header, no
        // units.
        if (a.starts_with("--query-gpu=")) fields = a.substr(12);
        if (a == "--format=csv,noheader,nounits") csv = true;
    }
    if (fields.empty() || !csv)
        return exit_with(2, "", "Invalid combination of input arguments.\r\n");

    // Busy while the game runs, near idle otherwise, with a slow swing.
    const double t = seconds_now();
    const bool game = game_running(m);
    // Maps the sine from -1..1 to 0..1; one full swing takes 2*pi*7, about 44 seconds. Usage then
    // stays within 94..99 in the game and 2..16 at the desktop.
    const double swing = 0.5 + 0.5 * std::sin(t / 7.0);
    const double usage = game ? 94 + 5 * swing : 2 + 14 * swing;
    const double temp = 34 + usage * 0.38;
    const double limit = d.power_limit_w > 0 ? d.power_limit_w : 115;
    const double power = 12 + usage / 100 * (limit - 14);
    // Integer arithmetic, multiplied before it is divided: 12288 MB gives 86016 / 10 = 8601 MB.
    // Dividing first would lose more to rounding.
    const std::uint64_t vram =
        game ? d.vram_total_mb * 7 / 10 : 700 + static_cast<std::uint64_t>(300 * swing);
    // Idle (0x1) at the desktop; in the game the power cap (0x4) now and then.
    const char* reasons = !game         ? "0x0000000000000001"
                          : swing > 0.8 ? "0x0000000000000004"
                                        : "0x0000000000000000";

    std::string line;
    std::size_t start = 0;
    for (;;) {
        // On the last field comma is npos, and the huge count that comma - start then gives is cut
        // by substr to the rest of the text. The loop ends on that same npos, after the field has
        // been answered.
        const auto comma = fields.find(',', start);
        const std::string f = fields.substr(start, comma - start);
        std::string v;
        if (f == "name") {
            v = d.gpu_name;
        } else if (f == "utilization.gpu") {
            v = fixed(usage, 0);
        } else if (f == "temperature.gpu") {
            v = fixed(temp, 0);
        } else if (f == "clocks.gr") {
            v = game ? "2745" : fixed(210 + 600 * swing, 0);
        } else if (f == "clocks.mem") {
            v = game ? "10501" : "405";
        } else if (f == "memory.used") {
            v = std::to_string(vram);
        } else if (f == "memory.total") {
            v = std::to_string(d.vram_total_mb);
        } else if (f == "power.draw") {
            v = fixed(power, 2);
        } else if (f == "power.limit") {
            v = d.power_limit_w > 0 ? fixed(d.power_limit_w, 2) : "[N/A]";
        } else if ((f == "clocks_throttle_reasons.active" && d.knows_throttle_reasons) ||
                   (f == "clocks_event_reasons.active" && d.knows_event_reasons)) {
            v = reasons;
        } else {
            // One unknown field fails the whole query, and the values gathered so far are dropped.
            // A throttle field the profile's driver does not know ends here too, so a caller has
            // to retry without it. The message goes to standard output, not to standard error.
            return exit_with(2, "Field \"" + f + "\" is not a valid field to query.\r\n\r\n", "");
        }
        line += (line.empty() ? "" : ", ") + v;
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return exit_with(0, line + "\r\n");
}

// ---- taskkill.exe /PID <n> /F ----

ProgramExit taskkill(SimMachine& m, const Args& args) {
    std::optional<std::uint32_t> pid;
    // Stops one short of the end so that args[i + 1] exists. Arguments other than /PID are passed
    // over, and if /PID is given twice the last valid number wins.
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
        if (text::iequals_ascii(args[i], "/PID")) {
            char* end = nullptr;
            const unsigned long v = std::strtoul(args[i + 1].c_str(), &end, 10);
            // The whole argument must be a number: "12x" leaves end on the 'x', and an empty
            // argument, where end also points at a terminator, is caught by the last test.
            if (end && *end == '\0' && !args[i + 1].empty()) pid = static_cast<std::uint32_t>(v);
        }
    }
    if (!pid) return exit_with(1, "", "ERROR: Invalid syntax. Type \"TASKKILL /?\" for usage.\r\n");
    const std::string n = std::to_string(*pid);
    switch (end_machine_process(m, *pid, m.elevated())) {
        case EndResult::Ended:
            return exit_with(0, "SUCCESS: The process with PID " + n + " has been terminated.\r\n");
        case EndResult::Denied:
            return exit_with(1, "",
                             "ERROR: The process with PID " + n +
                                 " could not be terminated.\r\nReason: Access is denied.\r\n");
        // A missing process leaves the switch and gets exit code 128, apart from the 1 used for
        // refusals and bad syntax, so callers can tell a process that is already gone.
        case EndResult::NotFound:
            break;
    }
    return exit_with(128, "", "ERROR: The process \"" + n + "\" not found.\r\n");
}

// ---- whoami /user /fo csv /nh ----

ProgramExit whoami(SimMachine& m, const Args& args) {
    // The argument list must match in number, order and case, since just this one CSV form without
    // a header is produced.
    if (args != Args{"/user", "/fo", "csv", "/nh"}) {
        return exit_with(1, "", "ERROR: Invalid argument/option.\r\n");
    }
    // A console program writes the OEM code page when its output is piped.
    std::string line = "\"";
    line += account_name(m);
    line += "\",\"";
    line += user_sid(m);
    line += "\"";
    return exit_with(0, to_cp850(line) + "\r\n");
}

// ---- schtasks /query|/run /tn <name> ----

// The task's argument text split as a command line ("--out \"C:\\x y\\f\"").
Args split_command_line(const std::string& s) {
    Args out;
    std::string cur;
    // `any` records that an argument has begun even if it has no characters yet. In `a "" b` the
    // quotes set it, so an empty argument is kept and the result has three entries; a second space
    // in a row finds it false and adds nothing. Backslashes are copied as they stand.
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
    // The leading ';' and the closing ')' make the identifier match whole: S-1-5-21-1 does not
    // match inside S-1-5-21-10.
    const std::string tail = ";" + sid + ")";
    for (std::size_t at = sd.find(tail); at != std::string::npos; at = sd.find(tail, at + 1)) {
        const auto open = sd.rfind('(', at);
        if (open == std::string::npos) continue;
        // Cuts out one entry with its brackets, such as (A;;GX;;;S-1-5-21-1), by going back to the
        // nearest '('. It must be an allow entry and name GX, FA or GA; if it does not, the search
        // goes on to the account's next entry.
        const std::string ace = sd.substr(open, at + tail.size() - open);
        if (ace.starts_with("(A;") &&
            (ace.find("GX") != std::string::npos || ace.find("FA") != std::string::npos ||
             ace.find("GA") != std::string::npos)) {
            return true;
        }
    }
    return false;
}

ProgramExit schtasks(SimMachine& m, const Args& args) {
    if (args.size() != 3 || !text::iequals_ascii(args[1], "/tn")) {
        return exit_with(1, "", "ERROR: Invalid syntax.\r\n");
    }
    const auto tasks = scheduled_tasks(m);
    if (!tasks.contains(args[2])) {
        return exit_with(1, "", "ERROR: The system cannot find the file specified.\r\n");
    }
    // The contains test above is a precondition: tasks is const, and operator[] on a const json
    // object must not be given a missing key.
    const json& task = tasks[args[2]];
    if (text::iequals_ascii(args[0], "/query")) {
        // The status is not stored with the task. It is derived from whether a host child with the
        // executable's file name exists, the same test that /run makes before it starts one.
        const bool running =
            !host_children_named(m, fs::path(task.value("exe", std::string())).filename().string())
                 .empty();
        // The name is padded to a column of 41: "VantrelSensors" has 14 characters and gets 27
        // spaces. The min keeps the unsigned subtraction from wrapping round for longer names,
        // which get no padding.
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
    // An elevated caller skips the access list. Others need an entry for the user's own
    // identifier, and a task without "sd" has an empty list, which refuses them.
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
    // The qualified call runs HostPlatform's own spawn without virtual dispatch. A child that
    // starts is tracked under its file name, which is what the Running status and the test against
    // a second start look up. If it fails to start, the answer is still success, because the tool
    // reports just the attempt.
    auto child = m.HostPlatform::spawn(exe, split_command_line(task.value("args", std::string())));
    if (auto* c = std::get_if<std::unique_ptr<platform::Child>>(&child)) {
        track_host_child(m, (*c)->pid(), name);
    }
    return exit_with(0, ok);
}

// ---- curl.exe ... -o <file> <url> ----

ProgramExit curl(SimMachine& m, const Args& args) {
    std::string out_file, url;
    bool https_only = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "-o" && i + 1 < args.size()) {
            out_file = args[++i];
        } else if ((args[i] == "--proto" || args[i] == "--proto-redir" ||
                    args[i] == "--max-time") &&
                   i + 1 < args.size()) {
            // These options take a value, which is skipped here; otherwise it would be taken for
            // the address by the last branch. Any other option that takes a value needs the same
            // treatment. One "=https" is enough to restrict the request.
            https_only = https_only || args[i + 1] == "=https";
            ++i;
        } else if (!args[i].starts_with("-")) {
            url = args[i];
        }
    }
    if (url.empty()) return exit_with(2, "", "curl: no URL specified\r\n");
    if (https_only && !url.starts_with("https://")) {
        return exit_with(1, "",
                         "curl: (1) Protocol \"" + url.substr(0, url.find(':')) +
                             "\" not supported or disabled in libcurl\r\n");
    }
    auto table = load_json(m.dir() / "downloads.json");
    std::optional<std::string> bytes;
    // The table is asked first, so an entry for the PawnIO address replaces the built-in installer
    // with its valid signature.
    if (table.contains(url) && table[url].is_string()) {
        bytes = table[url].get<std::string>();
    } else if (url == kPawnioUrl) {
        bytes = simulated_installer("Valid", "CN=namazso", 0);
    }
    // Answered before the output file is opened, so a failed request neither creates nor empties
    // it.
    if (!bytes) return exit_with(22, "", "curl: (22) The requested URL returned error: 404\r\n");
    if (out_file.empty()) return exit_with(0, *bytes);
    std::ofstream f(out_file, std::ios::binary | std::ios::trunc);
    if (!f) return exit_with(23, "", "curl: (23) Failure writing output to destination\r\n");
    f << *bytes;
    return exit_with(0, "");
}

}  // namespace

void add_monitor_programs(SimMachine& m) {
    // Registered for every profile: without an NVIDIA driver the handler itself answers 9009, as a
    // shell does for an unknown command.
    m.add_program("nvidia-smi", nvidia_smi);
    m.add_program("taskkill", taskkill);
    m.add_program("whoami", whoami);
    m.add_program("schtasks", schtasks);
    m.add_program("curl", curl);
}

}  // namespace vantrel::simwin

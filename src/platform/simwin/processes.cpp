/*
 * Keeps the simulated machine's process list in two JSON files, one for made-up processes and one
 * for the ids of programs really started on the host. A made-up row stores an average load and a
 * start time, from which CPU time and memory are computed when the list is measured. Changes to
 * the made-up rows call load_table first, so that the starting set exists. Recorded host ids can
 * outlive their processes, so they are checked against the host before they are listed or
 * signalled. SimMachine::processes merges both sources with the engine's own process, and taskkill
 * and terminate_process share end_machine_process.
 */
#include "platform/simwin/processes.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <numbers>
#include <thread>

#include "core/text.h"
#include "platform/simwin/game.h"
#include "platform/simwin/machine.h"
#include "platform/simwin/powershell/syntax.h"
#include "platform/simwin/programs.h"
#include "platform/simwin/store.h"

namespace vantrel::simwin {

namespace {

using nlohmann::json;

fs::path table_file(SimMachine& m) {
    return m.dir() / "processes.json";
}
fs::path children_file(SimMachine& m) {
    return m.dir() / "host_children.json";
}

// A plausible Windows 11 gaming PC at the desktop: name, instances, CPU share of one logical
// processor, memory in MiB, runs as SYSTEM.
struct Seed {
    const char* name;
    int count;
    double share;
    std::uint64_t mem_mb;
    bool system;
};
constexpr Seed kSeed[] = {
    {"System", 1, 0.02, 1, true},
    {"Registry", 1, 0.0, 60, true},
    {"smss.exe", 1, 0.0, 1, true},
    {"csrss.exe", 2, 0.004, 6, true},
    {"wininit.exe", 1, 0.0, 7, true},
    {"winlogon.exe", 1, 0.0, 12, true},
    {"services.exe", 1, 0.003, 11, true},
    {"lsass.exe", 1, 0.002, 23, true},
    {"svchost.exe", 38, 0.002, 18, true},
    {"Memory Compression", 1, 0.001, 420, true},
    {"fontdrvhost.exe", 2, 0.0, 4, true},
    {"dwm.exe", 1, 0.035, 145, true},
    {"MsMpEng.exe", 1, 0.012, 260, true},
    {"NisSrv.exe", 1, 0.0, 9, true},
    {"spoolsv.exe", 1, 0.0, 14, true},
    {"audiodg.exe", 1, 0.004, 22, true},
    {"WmiPrvSE.exe", 2, 0.002, 16, true},
    {"NVDisplay.Container.exe", 2, 0.004, 38, true},
    {"nvcontainer.exe", 2, 0.002, 31, false},
    {"explorer.exe", 1, 0.008, 210, false},
    {"sihost.exe", 1, 0.0, 28, false},
    {"taskhostw.exe", 1, 0.0, 17, false},
    {"ctfmon.exe", 1, 0.0, 19, false},
    {"RuntimeBroker.exe", 4, 0.0, 14, false},
    {"SearchHost.exe", 1, 0.0, 165, false},
    {"StartMenuExperienceHost.exe", 1, 0.0, 72, false},
    {"ShellExperienceHost.exe", 1, 0.0, 58, false},
    {"TextInputHost.exe", 1, 0.0, 41, false},
    {"SecurityHealthSystray.exe", 1, 0.0, 8, false},
    {"conhost.exe", 2, 0.0, 7, false},
    {"dllhost.exe", 2, 0.0, 10, false},
    {"msedgewebview2.exe", 5, 0.006, 64, false},
    {"msedge.exe", 7, 0.01, 118, false},
    {"chrome.exe", 11, 0.018, 156, false},
    {"Discord.exe", 5, 0.012, 132, false},
    {"Spotify.exe", 4, 0.009, 96, false},
    {"OneDrive.exe", 1, 0.002, 74, false},
    {"ms-teams.exe", 1, 0.006, 188, false},
    {"steam.exe", 1, 0.004, 120, false},
    {"steamwebhelper.exe", 6, 0.004, 72, false},
    {"Battle.net.exe", 1, 0.006, 210, false},
    {"OUTLOOK.EXE", 1, 0.005, 240, false},
    {"notepad.exe", 1, 0.0, 18, false},
    {"GameBar.exe", 1, 0.0, 36, false},
    {"EpicGamesLauncher.exe", 1, 0.003, 150, false},
};

// The names of platform::PriorityClass, in its order.
constexpr std::string_view kPriorityClasses[] = {"Idle",        "BelowNormal", "Normal",
                                                 "AboveNormal", "High",        "RealTime"};

std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

json seeded_table() {
    json t;
    t["list"] = json::array();
    // System is 4 and Registry 100, as on Windows; the rest follow in steps of four.
    std::uint32_t pid = 4;
    const auto started = now_ms();
    for (const auto& s : kSeed) {
        for (int i = 0; i < s.count; ++i) {
            // The first instance of a browser or app works harder than its helpers.
            const double share = i == 0 ? s.share * 3 : s.share;
            t["list"].push_back({{"pid", pid},
                                 {"name", s.name},
                                 {"share", share},
                                 {"mem_mb", s.mem_mb + (i * 37) % 90},
                                 {"system", s.system},
                                 {"priority", "Normal"},
                                 {"started_ms", started}});
            // After 412 the gap varies between 4 and 20 but stays a multiple of four: 412 / 4 is
            // 103, 103 % 5 is 3, so the next id is 412 + 16 = 428, then 440 and 444.
            pid = pid == 4 ? 100 : pid == 100 ? 412 : pid + 4 * (1 + (pid / 4) % 5);
        }
    }
    t["next_pid"] = pid + 4;
    return t;
}

// The table, created on first use.
json load_table(SimMachine& m) {
    auto t = load_json(table_file(m));
    if (t.contains("list")) return t;
    // The list is looked for again inside the update, so a table written since the first read is
    // kept rather than replaced. The final load then returns whichever table is stored.
    update_json(table_file(m), [](json& doc) {
        if (!doc.contains("list")) doc = seeded_table();
    });
    return load_json(table_file(m));
}

// Missing keys fall back to defaults; seeded rows, for instance, carry no "lingers" and so read as
// false.
SimProcess from_json(const json& e) {
    SimProcess p;
    p.pid = e.value("pid", 0u);
    p.name = e.value("name", std::string());
    p.cpu_share = e.value("share", 0.0);
    p.mem_mb = e.value("mem_mb", std::uint64_t{0});
    p.system = e.value("system", false);
    p.priority = e.value("priority", std::string("Normal"));
    p.lingers = e.value("lingers", false);
    return p;
}

// The table's entry of a process started now under `pid`.
json started_row(const SimProcess& p, std::uint32_t pid) {
    return {{"pid", pid},           {"name", p.name},        {"share", p.cpu_share},
            {"mem_mb", p.mem_mb},   {"system", p.system},    {"priority", p.priority},
            {"lingers", p.lingers}, {"started_ms", now_ms()}};
}

// CPU time that grows at a rate swinging around the average share, and memory that breathes
// a little; both depend only on the process and the time.
platform::ProcessInfo measured(const json& e, std::int64_t now) {
    // The load at any moment is share * (1 + 0.7 * cos(w * t + phase)), between 0.3 and 1.7 times
    // the average, and busy_s is its integral since the start. Because the swing is below 1 the
    // CPU time does not fall as time moves on. Over a whole period the swing cancels out: the
    // seeded System process (id 4, share 0.06) has a period of 10 s and gains 0.6 s of CPU time in
    // it.
    const SimProcess p = from_json(e);
    const double t = static_cast<double>(now - e.value("started_ms", now)) / 1000.0;
    const double phase =
        static_cast<double>((p.pid * 2654435761u) % 1000) / 1000.0 * 2 * std::numbers::pi;
    // Periods run from 6 to 34 seconds depending on the id, and the phase is scattered by a
    // multiplicative hash of it, so that processes do not rise and fall together.
    const double period = 6.0 + static_cast<double>(p.pid % 29);
    const double w = 2 * std::numbers::pi / period;
    constexpr double swing = 0.7;
    const double busy_s =
        p.cpu_share * (t + swing / w * (std::sin(w * t + phase) - std::sin(phase)));
    platform::ProcessInfo info;
    info.pid = p.pid;
    info.name = p.name;
    // The clamp matters when the system clock has been set back to before the start time: a
    // negative value must not be converted to an unsigned one.
    info.cpu_time_ns = static_cast<std::uint64_t>(std::max(0.0, busy_s) * 1e9);
    const double mem =
        static_cast<double>(p.mem_mb) * (1.0 + 0.06 * std::sin(w * 0.37 * t + phase));
    info.resident_bytes = static_cast<std::uint64_t>(mem * 1024 * 1024);
    return info;
}

// The form in which names are compared: "Discord.exe" and "DISCORD" both become "discord".
std::string stem(std::string_view name) {
    std::string s = text::ascii_lower(name);
    if (s.ends_with(".exe")) s.resize(s.size() - 4);
    return s;
}

// Whether a host process has ended but not yet been reaped.
bool is_zombie(std::uint32_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    // The line reads "id (name) state ...", and the name may itself contain blanks or parentheses,
    // so the state is found two characters after the last closing one. A process without a stat
    // file yields an empty line and counts as ended.
    const auto close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() || line[close + 2] == 'Z' ||
           line[close + 2] == 'X';
}

// Whether a host process is still the stand-in that was started under that id.
bool child_alive(SimMachine& m, std::uint32_t pid, const std::string& name) {
    // The qualified call asks the real host. SimMachine's own process() builds the whole list,
    // which calls child_alive again and would recurse without end.
    auto p = m.HostPlatform::process(pid);
    if (!p || is_zombie(pid)) return false;
    // The kernel keeps the first 15 bytes of the file name.
    return name.starts_with(p->name.substr(0, 15));
}

}  // namespace

std::vector<SimProcess> sim_processes(SimMachine& m) {
    std::vector<SimProcess> out;
    const json table = load_table(m);
    for (const auto& e : table["list"]) out.push_back(from_json(e));
    return out;
}

std::uint32_t start_sim_process(SimMachine& m, SimProcess p) {
    // Called only to seed the table. Without it the push below would create a list holding just
    // this process, and load_table would then take the table as complete.
    load_table(m);
    std::uint32_t pid = 0;
    update_json(table_file(m), [&](json& t) {
        // The id is taken and next_pid moved on in the same update that adds the row, so the
        // counter and the list are written together.
        pid = t.value("next_pid", 20000u);
        t["next_pid"] = pid + 4;
        t["list"].push_back(started_row(p, pid));
    });
    return pid;
}

// Leaves next_pid alone and does not look for an existing row, so the caller has to choose an id
// that no listed process holds; end_machine_process removes only the first match.
std::uint32_t start_sim_process_as(SimMachine& m, SimProcess p, std::uint32_t pid) {
    load_table(m);
    update_json(table_file(m), [&](json& t) { t["list"].push_back(started_row(p, pid)); });
    return pid;
}

// Looks in the simulated table first and among the host children only when no row has the id, so a
// simulated process wins if both share a number. A refused system process leaves the table as it
// was. The "lingers" flag is not consulted here; stop_and_wait is where it counts.
EndResult end_machine_process(SimMachine& m, std::uint32_t pid, bool elevated) {
    if (pid == m.current_pid()) return EndResult::Denied;
    EndResult result = EndResult::NotFound;
    load_table(m);
    update_json(table_file(m), [&](json& t) {
        auto& list = t["list"];
        for (auto it = list.begin(); it != list.end(); ++it) {
            if ((*it).value("pid", 0u) != pid) continue;
            if ((*it).value("system", false) && !elevated) {
                result = EndResult::Denied;
                return;
            }
            list.erase(it);
            result = EndResult::Ended;
            // Erasing invalidates the iterator, so the loop must not go on.
            return;
        }
    });
    if (result != EndResult::NotFound) return result;
    const auto children = load_json(children_file(m));
    for (const auto& c : children.value("list", json::array())) {
        // A recorded id may since belong to another host program, so the name is checked before
        // anything is signalled.
        if (c.value("pid", 0u) == pid && child_alive(m, pid, c.value("name", std::string()))) {
            return m.HostPlatform::terminate_process(pid) ? EndResult::Ended : EndResult::Denied;
        }
    }
    return EndResult::NotFound;
}

bool is_priority_class(std::string_view name) {
    return std::find(std::begin(kPriorityClasses), std::end(kPriorityClasses), name) !=
           std::end(kPriorityClasses);
}

// The pattern is matched against the lower-case name without ".exe", so "chrome*" matches but
// "chrome.exe" does not. System processes are skipped without an error when not elevated and are
// left out of the count. The priority is stored as given; is_priority_class is the check for its
// spelling.
int set_sim_priority(SimMachine& m, const std::string& name, const std::string& priority,
                     bool elevated) {
    int changed = 0;
    load_table(m);
    update_json(table_file(m), [&](json& t) {
        for (auto& e : t["list"]) {
            if (!ps_like(stem(e.value("name", std::string())), name)) continue;
            if (e.value("system", false) && !elevated) continue;  // access is denied
            e["priority"] = priority;
            ++changed;
        }
    });
    return changed;
}

void set_game_running(SimMachine& m, bool running) {
    if (running) {
        (void)start_game(m, "cod.exe", "test");
    } else {
        (void)end_game(m);
    }
}

bool game_running(SimMachine& m) {
    if (running_game_run(m)) return true;
    // A plain cod.exe row in the table counts as the game too, even with no game run behind it.
    for (const auto& p : sim_processes(m)) {
        if (text::iequals_ascii(p.name, "cod.exe")) return true;
    }
    return false;
}

void track_host_child(SimMachine& m, std::uint32_t pid, const std::string& name) {
    update_json(children_file(m), [&](json& doc) {
        // Stand-ins that have ended are forgotten.
        json kept = json::array();
        // On the first call there is no list yet, and indexing creates a null one.
        if (doc["list"].is_array()) {
            for (auto& c : doc["list"]) {
                if (child_alive(m, c.value("pid", 0u), c.value("name", std::string()))) {
                    kept.push_back(std::move(c));
                }
            }
        }
        kept.push_back({{"pid", pid}, {"name", name}});
        doc["list"] = std::move(kept);
    });
}

// Entries of ended children are filtered out here but stay in the file until track_host_child next
// rewrites it. Both names pass through stem, so callers may write ".exe" or leave it out.
std::vector<std::uint32_t> host_children_named(SimMachine& m, const std::string& name) {
    std::vector<std::uint32_t> out;
    const auto doc = load_json(children_file(m));
    for (const auto& c : doc.value("list", json::array())) {
        const auto pid = c.value("pid", 0u);
        const auto cname = c.value("name", std::string());
        if (stem(cname) == stem(name) && child_alive(m, pid, cname)) out.push_back(pid);
    }
    return out;
}

// The result counts the signals that were accepted, not the processes seen to end; the wait gives
// up after two seconds either way.
int stop_host_children(SimMachine& m, const std::string& name) {
    int n = 0;
    const auto pids = host_children_named(m, name);
    for (auto pid : pids) n += m.HostPlatform::terminate_process(pid) ? 1 : 0;
    // The signal lands a moment later; wait for it, so that the table no longer lists them.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!host_children_named(m, name).empty() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return n;
}

int stop_and_wait(SimMachine& m, const std::string& name, std::chrono::milliseconds timeout) {
    // Stop-Process: the signal only; simulated processes go at once, save those that linger.
    for (auto pid : host_children_named(m, name)) m.HostPlatform::terminate_process(pid);
    int lingering = 0;
    load_table(m);
    // The list is rebuilt with the rows to keep. Neither the system flag nor elevation is checked
    // here, unlike in end_machine_process.
    update_json(table_file(m), [&](json& t) {
        json kept = json::array();
        for (auto& e : t["list"]) {
            if (stem(e.value("name", std::string())) != stem(name)) {
                kept.push_back(std::move(e));
            } else if (e.value("lingers", false)) {
                ++lingering;
                kept.push_back(std::move(e));
            }
        }
        t["list"] = std::move(kept);
    });
    // Wait-Process. A lingering process never ends, so its wait would only sleep out the
    // time-out.
    if (lingering > 0) return lingering + static_cast<int>(host_children_named(m, name).size());
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (!host_children_named(m, name).empty() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return static_cast<int>(host_children_named(m, name).size());
}

// ---- taskkill ----

platform::ProgramExit taskkill_program(SimMachine& m, const std::vector<std::string>& args) {
    // Only the engine's form, `/PID <n> /F`; switches ignore case, as taskkill's do.
    const auto number = [](const std::string& s) -> std::optional<std::uint32_t> {
        std::uint32_t v = 0;
        const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
        // The whole text must be a number that fits 32 bits: an empty text, "12a" and "-1" are all
        // rejected, and the command then ends as invalid syntax.
        if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
        return v;
    };
    const bool by_pid = args.size() >= 2 && text::iequals_ascii(args[0], "/PID");
    const std::optional<std::uint32_t> pid = by_pid ? number(args[1]) : std::nullopt;
    if (pid && args.size() == 2) {
        // Without /F taskkill asks the process to close, which a program without a window
        // cannot do.
        return exit_with(1, "",
                         "ERROR: The process with PID " + args[1] +
                             " could not be terminated.\r\nReason: This process can only be "
                             "terminated forcefully (with /F option).\r\n");
    }
    // The order of the switches is fixed: "/PID 412 /F" is accepted, while "/F /PID 412" is a
    // syntax error.
    if (!pid || args.size() != 3 || !text::iequals_ascii(args[2], "/F")) {
        return exit_with(1, "", "ERROR: Invalid syntax. Type \"TASKKILL /?\" for usage.\r\n");
    }
    const std::string n = std::to_string(*pid);
    switch (end_machine_process(m, *pid, m.elevated())) {
        case EndResult::Ended:
            return exit_with(0, "SUCCESS: The process with PID " + n + " has been terminated.\r\n",
                             "");
        case EndResult::Denied:
            return exit_with(1, "",
                             "ERROR: The process with PID " + n +
                                 " could not be terminated.\r\nReason: Access is denied.\r\n");
        case EndResult::NotFound:
            break;
    }
    // An id that is not found ends with 128, which lets a caller tell it from a refusal or bad
    // syntax, both of which end with 1.
    return exit_with(128, "", "ERROR: The process \"" + n + "\" not found.\r\n");
}

// ---- the machine's process table ----

std::vector<platform::ProcessInfo> SimMachine::processes() {
    // Runs before the table is read, so that whatever it changes there shows in this list.
    settle_game_end(*this);
    // One time for all rows, so that their CPU times belong to the same instant.
    const auto now = now_ms();
    std::vector<platform::ProcessInfo> out;
    const auto table = load_table(*this);
    out.reserve(table["list"].size() + 4);
    for (const auto& e : table["list"]) out.push_back(measured(e, now));
    if (auto self = HostPlatform::process(current_pid())) {
        // The host knows the engine by its own binary's name; the simulated machine lists it under
        // the Windows one.
        self->name = "vantrel.exe";
        out.push_back(std::move(*self));
    }
    const auto children = load_json(children_file(*this));
    for (const auto& c : children.value("list", json::array())) {
        const auto pid = c.value("pid", 0u);
        const auto name = c.value("name", std::string());
        if (!child_alive(*this, pid, name)) continue;
        // Asked again because the child may have ended since the check above. The recorded name
        // then replaces the host's, which may be cut to 15 bytes.
        if (auto p = HostPlatform::process(pid)) {
            p->name = name;
            out.push_back(std::move(*p));
        }
    }
    return out;
}

std::optional<platform::ProcessInfo> SimMachine::process(std::uint32_t pid) {
    for (auto& p : processes()) {
        if (p.pid == pid) return std::move(p);
    }
    return std::nullopt;
}

// Denied and NotFound both become false; call end_machine_process directly where the difference
// matters.
bool SimMachine::terminate_process(std::uint32_t pid) {
    return end_machine_process(*this, pid, elevated()) == EndResult::Ended;
}

bool SimMachine::set_priority_class(std::uint32_t pid, platform::PriorityClass priority) {
    bool changed = false;
    const bool admin = elevated();
    load_table(*this);
    update_json(table_file(*this), [&](json& t) {
        for (auto& e : t["list"]) {
            if (e.value("pid", 0u) != pid || (e.value("system", false) && !admin)) continue;
            // The enumerator's value is the index, so kPriorityClasses must keep the enum's order.
            e["priority"] = kPriorityClasses[static_cast<int>(priority)];
            changed = true;
        }
    });
    return changed;
}

}  // namespace vantrel::simwin

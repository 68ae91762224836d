/*
 * Plays the engine's restore-point script against a stored state of drives, points and settings,
 * and lets tests set that state up. Each access loads the document and passes it through complete,
 * after which the other helpers may rely on its members. The script runs as one update of the
 * file: it turns protection on, notes the last point, tries to add one and checks that a new one
 * is there. A throttled or unprotected machine adds none without an error, so that last check is
 * what reports it.
 */
#include "platform/simwin/system_restore.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "platform/simwin/machine.h"
#include "platform/simwin/store.h"

namespace vantrel::simwin {

namespace {

using namespace std::chrono;

constexpr std::string_view kSystemDrive = "C:";
constexpr auto kThrottle = hours(24);

std::filesystem::path state_file(SimMachine& m) {
    return m.dir() / "restore.json";
}

// The document with every member in place.
void complete(nlohmann::json& s) {
    // Wrongly typed members are replaced like missing ones. It must run before newest_sequence and
    // throttled, which index a const document, where the key has to exist.
    if (!s.contains("protection") || !s["protection"].is_object()) {
        s["protection"] = nlohmann::json::object({{std::string(kSystemDrive), false}});
    }
    if (!s.contains("points") || !s["points"].is_array()) s["points"] = nlohmann::json::array();
    if (!s.contains("throttle") || !s["throttle"].is_boolean()) s["throttle"] = true;
}

// "c:\" and "C:" name drive "C:"; none for anything that is not a drive letter and colon.
std::optional<std::string> drive_of(std::string root) {
    // "c:\" loses its backslash and becomes "C:"; "C", "C:\x" and "1:" give none. The casts are
    // needed because isalpha and toupper are undefined for negative char values.
    if (root.size() == 3 && root[2] == '\\') root.pop_back();
    if (root.size() != 2 || root[1] != ':' || !std::isalpha(static_cast<unsigned char>(root[0]))) {
        return std::nullopt;
    }
    root[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(root[0])));
    return root;
}

std::optional<system_clock::time_point> parse_wmi_date(const std::string& s) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, se = 0, off = 0;
    char sign = '+';
    // Eight values must be read; the six digits after the point are skipped and not counted.
    if (std::sscanf(s.c_str(), "%4d%2d%2d%2d%2d%2d.%*6d%c%3d", &y, &mo, &d, &h, &mi, &se, &sign,
                    &off) != 8) {
        return std::nullopt;
    }
    const auto day = year_month_day{year(y), month(static_cast<unsigned>(mo)),
                                    std::chrono::day(static_cast<unsigned>(d))};
    // Turns away dates that do not exist, such as 30 February.
    if (!day.ok()) return std::nullopt;
    const auto local = sys_days(day) + hours(h) + minutes(mi) + seconds(se);
    // The offset is in minutes ahead of UTC and is taken off: "20250301150509.000000+120" is
    // 15:05:09 local time and 13:05:09 UTC.
    return local - minutes(sign == '-' ? -off : off);
}

std::int64_t newest_sequence(const nlohmann::json& s) {
    std::int64_t n = 0;
    for (const auto& p : s["points"]) n = std::max(n, p.value("SequenceNumber", std::int64_t{0}));
    return n;
}

// Whether a point younger than the throttle's interval exists (one dated later than now
// counts as young, as on Windows).
bool throttled(const nlohmann::json& s, system_clock::time_point now) {
    if (!s["throttle"].get<bool>()) return false;
    for (const auto& p : s["points"]) {
        const auto at = parse_wmi_date(p.value("CreationTime", std::string()));
        // A point exactly 24 hours old no longer counts, and one whose date cannot be read is
        // passed over. A date in the future makes the difference negative, which is below the
        // limit.
        if (at && now - *at < kThrottle) return true;
    }
    return false;
}

void append_point(nlohmann::json& s, const std::string& description, system_clock::time_point at) {
    // Looks at both the points and the last number given: with points up to 5 and last_sequence 7
    // the next is 8, so numbers of points since removed do not come back.
    const std::int64_t seq =
        std::max(newest_sequence(s), s.value("last_sequence", std::int64_t{0})) + 1;
    s["last_sequence"] = seq;
    s["points"].push_back({{"SequenceNumber", seq},
                           {"Description", description},
                           {"CreationTime", wmi_date(at)},
                           {"RestorePointType", 12}});
}

// The errors of a script's cmdlets: the first one stops it when errors stop, otherwise it is
// reported and the script goes on.
struct Steps {
    PsEnv& env;
    PsRun run;
    // False: the script stops here.
    bool fails(std::string message, std::string command) {
        // Later errors are dropped when the script goes on after the first.
        if (!run.error) run.error = PsError{std::move(message), std::move(command)};
        return !env.error_stops;
    }
};

}  // namespace

std::string wmi_date(system_clock::time_point at) {
    // Rounds down, so that instants before 1970 also fall on the right second and day; the
    // fraction is written as zeros.
    const auto secs = floor<seconds>(at);
    const auto day = floor<days>(secs);
    const year_month_day ymd{day};
    const hh_mm_ss hms{secs - day};
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d%02u%02u%02d%02d%02d.000000+000", int(ymd.year()),
                  unsigned(ymd.month()), unsigned(ymd.day()), int(hms.hours().count()),
                  int(hms.minutes().count()), int(hms.seconds().count()));
    return buf;
}

std::vector<RestorePoint> restore_points(SimMachine& m) {
    auto s = load_json(state_file(m));
    // Completes the copy in memory; reading does not write the file.
    complete(s);
    std::vector<RestorePoint> out;
    for (const auto& p : s["points"]) {
        out.push_back({p.value("SequenceNumber", std::int64_t{0}),
                       p.value("Description", std::string()),
                       p.value("CreationTime", std::string()), p.value("RestorePointType", 12)});
    }
    return out;
}

void add_restore_point(SimMachine& m, const std::string& description, system_clock::duration age) {
    update_json(state_file(m), [&](nlohmann::json& s) {
        complete(s);
        // Protection, throttle and the set failure are not asked. Even an old point goes to the
        // end of the list with the highest number.
        append_point(s, description, m.now() - age);
    });
}

std::optional<bool> restore_protection(SimMachine& m, const std::string& drive) {
    auto s = load_json(state_file(m));
    complete(s);
    const auto key = drive_of(drive);
    if (!key || !s["protection"].contains(*key)) return std::nullopt;
    return s["protection"][*key].get<bool>();
}

void set_restore_protection(SimMachine& m, const std::string& drive, bool on) {
    const auto key = drive_of(drive);
    if (!key) return;
    update_json(state_file(m), [&](nlohmann::json& s) {
        complete(s);
        // Adds a drive that was not listed, which makes it one of the machine's fixed drives.
        s["protection"][*key] = on;
    });
}

void set_restore_throttle(SimMachine& m, bool on) {
    update_json(state_file(m), [&](nlohmann::json& s) {
        complete(s);
        s["throttle"] = on;
    });
}

void set_restore_failure(SimMachine& m, std::optional<std::string> message) {
    update_json(state_file(m), [&](nlohmann::json& s) {
        complete(s);
        if (message) {
            s["fail"] = *message;
        } else {
            s.erase("fail");
        }
    });
}

PsRun run_restore_point_script(PsEnv& env, const std::string& root,
                               const std::string& description) {
    Steps steps{env, {}};
    const auto now = env.machine.now();
    bool go_on = true;
    // The whole script runs under one exclusive lock, so no other process can add a point between
    // reading `before` and the check.
    update_json(state_file(env.machine), [&](nlohmann::json& s) {
        complete(s);
        // Enable-ComputerRestore -Drive <root>
        const auto drive = drive_of(root);
        if (!env.elevated) {
            go_on = steps.fails("Access is denied.", "Enable-ComputerRestore");
        } else if (!drive || !s["protection"].contains(*drive)) {
            go_on = steps.fails("The drive '" + root + "' is not a valid fixed drive.",
                                "Enable-ComputerRestore");
        } else {
            s["protection"][*drive] = true;
        }
        // Leaves just the callback: update_json still writes the document, so steps already done
        // persist, as they would on a real machine.
        if (!go_on) return;
        // $before = [int64](Get-ComputerRestorePoint | Select-Object -Last 1).SequenceNumber
        const std::int64_t before =
            s["points"].empty() ? 0 : s["points"].back().value("SequenceNumber", std::int64_t{0});
        // Checkpoint-Computer -Description <description> -RestorePointType MODIFY_SETTINGS
        // -WarningAction SilentlyContinue: under the throttle its warning is not shown.
        if (!env.elevated) {
            go_on = steps.fails("Access is denied.", "Checkpoint-Computer");
        } else if (s.contains("fail") && s["fail"].is_string()) {
            go_on = steps.fails(s["fail"].get<std::string>(), "Checkpoint-Computer");
        } else if (s["protection"].value(std::string(kSystemDrive), false) && !throttled(s, now)) {
            append_point(s, description, now);
        }
        if (!go_on) return;
        // $rp = Get-ComputerRestorePoint | Select-Object -Last 1; the check and its throw.
        const nlohmann::json* rp = s["points"].empty() ? nullptr : &s["points"].back();
        // With 4 as the last number, a throttled run still finds 4, which is not above `before`,
        // and throws; a new point has 5 and passes if its description is the same.
        if (!rp || rp->value("SequenceNumber", std::int64_t{0}) <= before ||
            rp->value("Description", std::string()) != description) {
            // Set directly, not through fails: the script's own throw ends it in either error mode
            // and replaces an error noted earlier.
            steps.run.error = PsError{std::string(kNoRestorePoint), ""};
        }
    });
    return steps.run;
}

}  // namespace vantrel::simwin

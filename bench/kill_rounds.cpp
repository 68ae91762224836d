// Changes cut short by SIGKILL, against the real executable: starts `vantrel --serve` (this
// build's, or PATH) on a new simulated machine in a temporary folder, notes what the changes can
// touch (registry values with their types and bytes, service start modes, the active plan, the
// game's settings files, by name and bytes), then, round after round, sends applies and restores of
// every kind without pause, kills the engine at a random moment, starts it again, runs
// `restore_all` and compares the machine with what it was at the round's start. Prints each round,
// the totals and whether the machine after the last round is as it was before the first.
//
//   bench_kill_rounds [--rounds N] [--exe PATH] [--seed S] [--max-ms M]
//
// Loopback only; each round is bounded (the engine's start and every command time out).
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/store.h"
#include "game/game.h"
#include "platform/simwin/gamefiles.h"
#include "platform/simwin/machine.h"
#include "platform/simwin/powercfg.h"
#include "platform/simwin/services.h"
#include "served_process.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using vantrel::bench::read_text;

struct Options {
    std::string exe = VANTREL_BINARY_DIR "/vantrel";
    int rounds = 30;
    unsigned seed = 0;
    int max_ms = 1500;
};

std::optional<Options> parse(int argc, char** argv) {
    Options o;
    o.seed = static_cast<unsigned>(std::random_device{}());
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc) return std::nullopt;
        const std::string v = argv[++i];
        if (a == "--rounds") {
            o.rounds = std::atoi(v.c_str());
        } else if (a == "--exe") {
            o.exe = v;
        } else if (a == "--seed") {
            o.seed = static_cast<unsigned>(std::strtoul(v.c_str(), nullptr, 10));
        } else if (a == "--max-ms") {
            o.max_ms = std::atoi(v.c_str());
        } else {
            return std::nullopt;
        }
    }
    if (o.rounds < 1 || o.max_ms < 1) return std::nullopt;
    return o;
}

// What the changes can touch. Registry keys without values are left out: a key an apply made
// may stay behind empty.
struct World {
    json registry = json::object();
    std::map<std::string, std::string> services;
    std::string active_plan;
    std::map<std::string, std::string> game_files;
    bool operator==(const World&) const = default;
};

World world_of(const fs::path& sim) {
    World w;
    const json doc = json::parse(read_text(sim / "registry.json"), nullptr, false);
    for (const char* hive : {"HKCU", "HKLM"}) {
        if (!doc.contains(hive)) continue;
        for (const auto& [key, body] : doc[hive].items()) {
            if (body.contains("values") && !body["values"].empty()) {
                w.registry[hive][key] = body["values"];
            }
        }
    }
    vantrel::simwin::SimMachine m{sim};
    for (const auto& s : vantrel::simwin::sim_services(m)) w.services[s.name] = s.start_mode;
    for (const auto& p : vantrel::simwin::power_plans(m)) {
        if (p.active) w.active_plan = p.guid;
    }
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(vantrel::simwin::game_players_dir(m), ec)) {
        if (!e.is_regular_file()) continue;
        const std::string name = e.path().filename().string();
        if (vantrel::config_file_tag(name)) w.game_files[name] = read_text(e.path());
    }
    return w;
}

// Temporary files a write cut short left in the game's folder (never read as settings).
int stray_files(const fs::path& sim) {
    vantrel::simwin::SimMachine m{sim};
    int n = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(vantrel::simwin::game_players_dir(m), ec)) {
        if (e.is_regular_file() && e.path().extension() == ".tmp") ++n;
    }
    return n;
}

// The first difference, for the round's line.
std::string first_difference(const World& a, const World& b) {
    if (a.registry != b.registry) {
        for (const char* hive : {"HKCU", "HKLM"}) {
            const json none = json::object();
            const json& x = a.registry.contains(hive) ? a.registry[hive] : none;
            const json& y = b.registry.contains(hive) ? b.registry[hive] : none;
            for (const auto& [key, v] : y.items()) {
                if (!x.contains(key) || x[key] != v) return std::string(hive) + "\\" + key;
            }
            for (const auto& [key, v] : x.items()) {
                if (!y.contains(key)) return std::string(hive) + "\\" + key;
            }
        }
    }
    for (const auto& [name, mode] : a.services) {
        const auto it = b.services.find(name);
        if (it == b.services.end() || it->second != mode) return "servicio " + name;
    }
    if (a.active_plan != b.active_plan) return "plan " + a.active_plan + " -> " + b.active_plan;
    if (a.game_files != b.game_files) return "archivos del juego";
    return "";
}

// One session of the page with the engine.
struct Page {
    int port = 0;
    httplib::Headers headers;

    static std::optional<Page> open(const std::string& url) {
        const auto slash = url.find('/', 17);  // after "http://127.0.0.1:"
        if (slash == std::string::npos) return std::nullopt;
        Page p;
        p.port = std::atoi(url.substr(17, slash - 17).c_str());
        httplib::Client c("127.0.0.1", p.port);
        c.set_connection_timeout(5);
        auto login = c.Get(url.substr(slash).c_str());
        if (!login || login->status != 303) return std::nullopt;
        const std::string cookie = login->get_header_value("Set-Cookie");
        p.headers = {{"Cookie", cookie.substr(0, cookie.find(';'))},
                     {"Origin", "http://127.0.0.1:" + std::to_string(p.port)}};
        return p;
    }
    // The status and the answer; {0, null} when none came.
    std::pair<int, json> call(const std::string& name, const json& args = json::object()) const {
        httplib::Client c("127.0.0.1", port);
        c.set_connection_timeout(5);
        c.set_read_timeout(60);
        auto r = c.Post(("/invoke/" + name).c_str(), headers, args.dump(), "application/json");
        if (!r) return {0, nullptr};
        return {r->status, json::parse(r->body, nullptr, false)};
    }
};

struct Running {
    vantrel::bench::ServedProcess process;
    Page page;
};

std::optional<Running> start(const Options& o, const fs::path& log) {
    auto child = vantrel::bench::start_serve(o.exe, log, "bench_kill_rounds");
    if (!child) return std::nullopt;
    const std::string url = vantrel::bench::read_launch_url(child->out);
    auto page = url.empty() ? std::nullopt : Page::open(url);
    if (!page) {
        std::fprintf(stderr, "bench_kill_rounds: the engine gave no session; its errors:\n%s",
                     read_text(log).c_str());
        kill(child->pid, SIGKILL);
        waitpid(child->pid, nullptr, 0);
        close(child->out);
        return std::nullopt;
    }
    return Running{*child, *page};
}

void end(Running& r, bool hard) {
    if (hard) {
        kill(r.process.pid, SIGKILL);
        waitpid(r.process.pid, nullptr, 0);
    } else {
        vantrel::bench::end_process(r.process.pid);
    }
    close(r.process.out);
}

const std::vector<std::string> kTweaks = {
    "reg:game_mode",        "reg:game_dvr_off", "reg:gamebar_tips_off",
    "reg:bg_apps_off",      "reg:hags_on",      "reg:mouse_accel_off",
    "reg:transparency_off", "power:maximum",    "startup:Spotify",
    "startup:Discord",      "svc:Fax",          "svc:MapsBroker"};
const std::vector<std::string> kPresets = {"maximum", "balanced", "efficient"};

// An editable setting of the game's file and a value it accepts other than its own.
std::optional<std::pair<std::string, std::string>> game_setting(const Page& page) {
    const auto [status, view] = page.call("game_config_view");
    if (status != 200) return std::nullopt;
    std::optional<std::pair<std::string, std::string>> found;
    const std::function<void(const json&)> walk = [&](const json& j) {
        if (found) return;
        if (j.is_object()) {
            if (j.value("editable", false) && j.contains("options") && j["options"].is_array() &&
                j.contains("uid") && j.contains("value")) {
                for (const json& o : j["options"]) {
                    if (o.is_string() && o != j["value"]) {
                        found = std::pair{j["uid"].get<std::string>(), o.get<std::string>()};
                        return;
                    }
                }
            }
            for (const auto& [k, v] : j.items()) walk(v);
        } else if (j.is_array()) {
            for (const json& v : j) walk(v);
        }
    };
    walk(view);
    return found;
}

// Changes without pause until the engine stops answering.
void keep_changing(const Page& page, unsigned seed,
                   const std::optional<std::pair<std::string, std::string>>& setting,
                   std::atomic<int>& sent) {
    std::mt19937 rng(seed);
    for (;;) {
        const unsigned pick = rng() % 20;
        std::pair<int, json> r;
        if (pick < 11) {
            r = page.call("apply_tweak", {{"id", kTweaks[rng() % kTweaks.size()]}});
        } else if (pick < 15) {
            r = page.call("restore_tweak", {{"id", kTweaks[rng() % kTweaks.size()]}});
        } else if (pick < 18) {
            r = page.call("energy_apply_preset", {{"preset", kPresets[rng() % kPresets.size()]}});
        } else if (setting && pick == 18) {
            r = page.call(
                "game_config_apply",
                {{"changes", json::array({json::array({setting->first, setting->second})})}});
        } else {
            r = page.call("game_config_restore");
        }
        if (r.first == 0) return;
        ++sent;
    }
}

}  // namespace

int main(int argc, char** argv) {
    const auto options = parse(argc, argv);
    if (!options) {
        std::fputs("Usage: bench_kill_rounds [--rounds N] [--exe PATH] [--seed S] [--max-ms M]\n",
                   stderr);
        return 2;
    }
    const auto folder = vantrel::bench::fresh_serve_folder("vantrel-kill", "bench_kill_rounds");
    if (!folder) return 1;
    const fs::path sim = *folder / "sim";
    const fs::path log = *folder / "stderr.txt";

    // The first start makes the machine; what it holds then is the start.
    auto first = start(*options, log);
    if (!first) return 1;
    const auto setting = game_setting(first->page);
    end(*first, false);
    const World start_world = world_of(sim);

    std::printf("bench_kill_rounds: %d rounds, seed %u, kill within %d ms, %s\n", options->rounds,
                options->seed, options->max_ms, options->exe.c_str());
    if (setting) {
        std::printf("game setting changed: %s -> %s\n", setting->first.c_str(),
                    setting->second.c_str());
    }
    std::printf("%-6s %8s %9s %8s %9s %7s  %s\n", "round", "kill ms", "commands", "settled",
                "restored", "failed", "machine");
    std::mt19937 rng(options->seed);
    int failures = 0;
    int total_settled = 0;
    for (int round = 1; round <= options->rounds; ++round) {
        const World round_start = world_of(sim);
        auto running = start(*options, log);
        if (!running) return 1;
        std::atomic<int> sent{0};
        const unsigned seed = static_cast<unsigned>(rng());
        const int delay = static_cast<int>(rng() % static_cast<unsigned>(options->max_ms));
        std::thread changer(keep_changing, running->page, seed, setting, std::ref(sent));
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        end(*running, true);
        changer.join();

        auto again = start(*options, log);
        if (!again) return 1;
        // The start names each change the kill cut short before it serves.
        int settled = 0;
        const std::string errors = read_text(log);
        for (auto at = errors.find("cambio sin terminar"); at != std::string::npos;
             at = errors.find("cambio sin terminar", at + 1)) {
            ++settled;
        }
        total_settled += settled;
        const auto [status, restored] = again->page.call("restore_all");
        int ok = 0;
        int failed = 0;
        if (status == 200 && restored.is_array()) {
            for (const json& r : restored) (r.value("ok", false) ? ok : failed)++;
        } else {
            failed = 1;
        }
        const auto [log_status, rows] = again->page.call("change_log");
        int open = 0;
        if (log_status == 200 && rows.is_array()) {
            for (const json& r : rows) {
                const std::string id = r.value("tweak_id", "");
                if (r["restored_at"].is_null() && !id.starts_with("restore_point") &&
                    !id.starts_with("note:")) {
                    ++open;
                }
            }
        }
        const auto [verify_status, broken] = again->page.call("verify_log");
        end(*again, false);
        const std::string diff = first_difference(round_start, world_of(sim));
        const bool good =
            diff.empty() && failed == 0 && open == 0 && verify_status == 200 && broken.is_null();
        if (!good) ++failures;
        std::string note = diff.empty() ? "as at the start" : "differs: " + diff;
        if (open) note += ", " + std::to_string(open) + " row(s) still open";
        if (verify_status != 200 || !broken.is_null()) note += ", chain broken";
        std::printf("%-6d %8d %9d %8d %9d %7d  %s\n", round, delay, sent.load(), settled, ok,
                    failed, note.c_str());
        std::fflush(stdout);
    }
    const std::string overall = first_difference(start_world, world_of(sim));
    std::printf(
        "rounds %d, failures %d, changes settled at start %d; the machine after the last round: "
        "%s; temporary files left in the game's folder: %d\n",
        options->rounds, failures, total_settled,
        overall.empty() ? "as at the start" : ("differs: " + overall).c_str(), stray_files(sim));
    return failures == 0 && overall.empty() ? 0 : 1;
}

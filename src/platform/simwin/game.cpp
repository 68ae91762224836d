#include "platform/simwin/game.h"

#include "core/text.h"
#include "platform/simwin/gamefiles.h"
#include "platform/simwin/machine.h"
#include "platform/simwin/processes.h"
#include "platform/simwin/store.h"

namespace vantrel::simwin {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

fs::path game_file(SimMachine& m) {
    return m.dir() / "game.json";
}

// A file the game reads its settings from: "s.<...>.cod<...>.txt", ".txt0" or ".txt1".
bool is_settings_name(const std::string& name) {
    const std::string n = text::ascii_lower(name);
    return n.starts_with("s.") && n.find(".cod") != std::string::npos &&
           (n.ends_with(".txt") || n.ends_with(".txt0") || n.ends_with(".txt1"));
}

// As the game does on a machine it never ran on: without a settings file it writes its own.
void create_settings_when_missing(SimMachine& m) {
    const fs::path dir = game_players_dir(m);
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        if (entry.is_regular_file(ec) && is_settings_name(entry.path().filename().string())) {
            return;
        }
    }
    fs::create_directories(dir, ec);
    write_file_atomic(dir / "s.1.0.cod24.txt0", game_settings_crlf_bom());
}

bool pid_listed(SimMachine& m, std::uint32_t pid) {
    for (const auto& p : sim_processes(m)) {
        if (p.pid == pid) return true;
    }
    return false;
}

}  // namespace

std::optional<GameRun> running_game_run(SimMachine& m) {
    const json g = load_json(game_file(m));
    if (!g.contains("pid")) return std::nullopt;
    GameRun run{g.value("pid", 0u), g.value("exe", std::string()), g.value("via", std::string())};
    if (!pid_listed(m, run.pid)) return std::nullopt;
    return run;
}

std::variant<GameRun, platform::StartFailure> start_game(SimMachine& m, const std::string& exe,
                                                         const std::string& via) {
    if (auto failure = game_start_failure(m)) return platform::StartFailure{*failure, 2};
    if (auto running = running_game_run(m)) return *running;
    create_settings_when_missing(m);
    game_settings_at_start(m);
    // A game at play: three and a half processors' worth of work and ten gigabytes.
    const std::uint32_t pid = start_sim_process(m, SimProcess{0, exe, 3.4, 9800, false, "Normal"});
    update_json(game_file(m), [&](json& g) {
        g["pid"] = pid;
        g["exe"] = exe;
        g["via"] = via;
    });
    return GameRun{pid, exe, via};
}

bool end_game(SimMachine& m) {
    const auto run = running_game_run(m);
    update_json(game_file(m), [](json& g) {
        g.erase("pid");
        g.erase("exe");
        g.erase("via");
    });
    if (!run) return false;
    game_settings_at_exit(m);
    (void)end_machine_process(m, run->pid, /*elevated=*/true);
    return true;
}

void settle_game_end(SimMachine& m) {
    const json g = load_json(game_file(m));
    if (!g.contains("pid") || pid_listed(m, g.value("pid", 0u))) return;
    bool ended = false;
    update_json(game_file(m), [&](json& doc) {
        ended = doc.contains("pid") && doc.value("pid", 0u) == g.value("pid", 0u);
        doc.erase("pid");
        doc.erase("exe");
        doc.erase("via");
    });
    if (ended) game_settings_at_exit(m);
}

void set_game_start_failure(SimMachine& m, std::optional<std::string> message) {
    update_json(game_file(m), [&](json& g) {
        if (message) {
            g["start_failure"] = *message;
        } else {
            g.erase("start_failure");
        }
    });
}

std::optional<std::string> game_start_failure(SimMachine& m) {
    const json g = load_json(game_file(m));
    if (!g.contains("start_failure") || !g["start_failure"].is_string()) return std::nullopt;
    return g["start_failure"].get<std::string>();
}

}  // namespace vantrel::simwin

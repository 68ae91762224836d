/*
 * Lays out one chosen install of the game as registry entries and files, answers the PowerShell
 * queries that read them, and supplies the programs that start the game. launchers.json holds both
 * the state wanted ("install") and the state last laid out ("installed"); sync_game_install
 * compares the two and rebuilds the machine when they differ. The queries sync first and then read
 * the registry itself, so entries changed by other means show up in their answers. The detached
 * programs start the launcher's process and, for the right argument, go on to start_game.
 */
#include "platform/simwin/launchers.h"

#include "core/text.h"
#include "platform/simwin/game.h"
#include "platform/simwin/machine.h"
#include "platform/simwin/processes.h"
#include "platform/simwin/ps_json.h"
#include "platform/simwin/registry.h"
#include "platform/simwin/store.h"

namespace vantrel::simwin {

namespace fs = std::filesystem;
using nlohmann::json;
using platform::RegRoot;

namespace {

// Used both to write the entries and to read them back, so the two sides agree on where they are.
constexpr const char* kUninstall = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
constexpr const char* kUninstall32 =
    "SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
constexpr const char* kSteamKey = "Software\\Valve\\Steam";
// The path is quoted because it contains spaces and entries_of appends arguments to it.
constexpr const char* kAgent = "\"C:\\ProgramData\\Battle.net\\Agent\\Blizzard Uninstaller.exe\"";
// The uid that marks the released game in its uninstall command. It has to match the uid in
// entries_of, and the Battle.net handler expects it in the launch argument.
constexpr const char* kInstalledCode = "auks";

fs::path state_file(SimMachine& m) {
    return m.dir() / "launchers.json";
}

// These names are stored in launchers.json. After a rename, state_from no longer knows the old
// name and game_install falls back to Battle.net.
const char* state_name(GameInstallState s) {
    switch (s) {
        case GameInstallState::BattleNet:
            return "battlenet";
        case GameInstallState::Steam:
            return "steam";
        case GameInstallState::Xbox:
            return "xbox";
        case GameInstallState::None:
            return "none";
    }
    return "none";
}

std::optional<GameInstallState> state_from(const std::string& name) {
    // Comparing through state_name keeps both directions in step, but a new state must be added to
    // this list or it can be stored and not read back.
    for (auto s : {GameInstallState::BattleNet, GameInstallState::Steam, GameInstallState::Xbox,
                   GameInstallState::None}) {
        if (name == state_name(s)) return s;
    }
    return std::nullopt;
}

// One uninstall entry: where it goes in the registry and the three values that install writes
// there.
struct Entry {
    RegRoot root;
    std::string key;
    std::string display;
    // Written as is, quotes included: the per-user Battle.net entry has a quoted path and the
    // others do not, so readers meet both forms.
    std::string location;
    std::string uninstall;
};

std::vector<Entry> entries_of(GameInstallState s) {
    const std::string agent = kAgent;
    switch (s) {
        // The beta and the released game share the display name "Call of Duty"; what tells them
        // apart is the uid in the uninstall command, auks_beta against auks.
        case GameInstallState::BattleNet:
            return {
                {RegRoot::LocalMachine, std::string(kUninstall) + "\\Call of Duty Beta",
                 "Call of Duty", "C:\\Program Files (x86)\\Call of Duty",
                 agent + " --lang=enUS --uid=auks_beta --displayname=\"Call of Duty\""},
                {RegRoot::LocalMachine, std::string(kUninstall32) + "\\Battle.net", "Battle.net",
                 "C:\\Program Files (x86)\\Battle.net",
                 agent + " --lang=enUS --uid=battle.net --displayname=\"Battle.net\""},
                {RegRoot::LocalMachine, std::string(kUninstall32) + "\\Call of Duty",
                 "Call of Duty", "C:\\Program Files (x86)\\Call of Duty",
                 agent + " --lang=enUS --uid=auks --displayname=\"Call of Duty\""},
                {RegRoot::CurrentUser, std::string(kUninstall) + "\\Call of Duty", "Call of Duty",
                 "\"C:\\Program Files (x86)\\Call of Duty\"",
                 agent + " --lang=enUS --uid=auks --displayname=\"Call of Duty\""},
            };
        // The game's entry here has the same display name but no "--uid=" in its command, so
        // installed_code finds nothing on a Steam machine.
        case GameInstallState::Steam:
            return {
                {RegRoot::LocalMachine, std::string(kUninstall) + "\\Steam App 1938090",
                 "Call of Duty", "D:\\SteamLibrary\\steamapps\\common\\Call of Duty HQ",
                 "\"C:\\Program Files (x86)\\Steam\\steam.exe\" steam://uninstall/1938090"},
                {RegRoot::LocalMachine, std::string(kUninstall32) + "\\Steam", "Steam",
                 "C:\\Program Files (x86)\\Steam",
                 "\"C:\\Program Files (x86)\\Steam\\uninstall.exe\""},
            };
        // Xbox and None leave no uninstall entries. An Xbox install shows only in its files.
        default:
            return {};
    }
}

// Files of an install state, by Windows path, with their contents.
std::vector<std::pair<std::string, std::string>> files_of(GameInstallState s) {
    constexpr const char* kExe = "MZ";  // a marker: the machine never runs these
    switch (s) {
        case GameInstallState::BattleNet:
            return {
                {"C:\\Program Files (x86)\\Battle.net\\Battle.net.exe", kExe},
                {"C:\\Program Files (x86)\\Call of Duty\\_retail_\\cod.exe", kExe},
                {"C:\\Program Files (x86)\\Call of Duty\\_beta_\\cod.exe", kExe},
            };
        case GameInstallState::Steam:
            return {
                {"C:\\Program Files (x86)\\Steam\\steam.exe", kExe},
                {"C:\\Program Files (x86)\\Steam\\steamapps\\libraryfolders.vdf",
                 "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"C:\\\\Program Files "
                 "(x86)\\\\Steam\"\n\t\t\"label\"\t\t\"\"\n\t\t\"contentid\"\t\t"
                 "\"5114721937542938712\"\n\t\t\"totalsize\"\t\t\"0\"\n\t\t\"apps\"\n\t\t{\n\t\t\t"
                 "\"228980\"\t\t\"379392196\"\n\t\t}\n\t}\n\t\"1\"\n\t{\n\t\t\"path\"\t\t"
                 "\"D:\\\\SteamLibrary\"\n\t\t\"label\"\t\t\"\"\n\t\t\"contentid\"\t\t"
                 "\"2205417468383213347\"\n\t\t\"totalsize\"\t\t\"1000203087872\"\n\t\t\"apps\"\n\t"
                 "\t"
                 "{\n\t\t\t\"1938090\"\t\t\"162379210562\"\n\t\t}\n\t}\n}\n"},
                {"D:\\SteamLibrary\\steamapps\\appmanifest_1938090.acf",
                 "\"AppState\"\n{\n\t\"appid\"\t\t\"1938090\"\n\t\"Universe\"\t\t\"1\"\n\t"
                 "\"name\"\t\t\"Call of Duty\"\n\t\"StateFlags\"\t\t\"4\"\n\t\"installdir\"\t\t"
                 "\"Call of Duty HQ\"\n\t\"SizeOnDisk\"\t\t\"162379210562\"\n}\n"},
                {"D:\\SteamLibrary\\steamapps\\common\\Call of Duty HQ\\cod.exe", kExe},
            };
        case GameInstallState::Xbox:
            return {{"C:\\XboxGames\\Call of Duty\\Content\\cod.exe", kExe}};
        case GameInstallState::None:
            return {};
    }
    return {};
}

// The folders each state owns, removed when another state is installed.
constexpr const char* kOwnedFolders[] = {
    "C:\\Program Files (x86)\\Battle.net",
    "C:\\Program Files (x86)\\Call of Duty",
    "C:\\Program Files (x86)\\Steam",
    "D:\\SteamLibrary",
    "C:\\XboxGames",
};

void install(SimMachine& m, GameInstallState s) {
    std::error_code ec;
    // Everything any state may own is removed, whichever state was there before, so nothing has to
    // be known about the previous one. A folder that does not exist is no error.
    for (const char* folder : kOwnedFolders) {
        if (auto p = m.windows_path(folder)) fs::remove_all(*p, ec);
    }
    // Only these two states have entries. The subkeys are deleted one by one, so other programs'
    // entries under the uninstall keys stay.
    for (auto other : {GameInstallState::BattleNet, GameInstallState::Steam}) {
        for (const auto& e : entries_of(other)) (void)m.registry().delete_tree(e.root, e.key);
    }
    (void)m.registry().delete_value(RegRoot::CurrentUser, kSteamKey, "SteamPath");
    for (const auto& e : entries_of(s)) {
        (void)m.registry().set(e.root, e.key, "DisplayName", reg_sz(e.display));
        (void)m.registry().set(e.root, e.key, "InstallLocation", reg_sz(e.location));
        (void)m.registry().set(e.root, e.key, "UninstallString", reg_sz(e.uninstall));
    }
    // Follows the general clean-up, which deleted SteamPath, so the value exists only in the Steam
    // state.
    if (s == GameInstallState::Steam) {
        (void)m.registry().set(RegRoot::CurrentUser, kSteamKey, "SteamPath",
                               reg_sz("c:/program files (x86)/steam"));
    }
    for (const auto& [windows, bytes] : files_of(s)) {
        // The first character of the path is the drive letter. This is how drive D comes into
        // being for the Steam library; the drive folder itself stays when another state is
        // installed later, since only D:\SteamLibrary is owned.
        fs::create_directories(m.drive_folder(windows[0]), ec);
        if (auto p = m.windows_path(windows)) {
            fs::create_directories(p->parent_path(), ec);
            write_file_atomic(*p, bytes);
        }
    }
}

// Empty for a missing value and for one that is not a string type, so callers cannot tell these
// from an empty string. Variables in an ExpandSz value are not expanded.
std::string reg_text(SimMachine& m, RegRoot root, const std::string& key, const std::string& name) {
    auto v = m.registry().get(root, key, name);
    if (!v || (v->type != platform::RegType::Sz && v->type != platform::RegType::ExpandSz)) {
        return {};
    }
    std::string s = text::utf16le_to_utf8(v->data);
    while (!s.empty() && s.back() == '\0') s.pop_back();
    return s;
}

// The values of one subkey as the queries print them: display name, install location and uninstall
// command.
struct ReadEntry {
    std::string name, loc, un;
};

// Get-ItemProperty over the uninstall keys, in key order.
std::vector<ReadEntry> read_entries(SimMachine& m, bool with_user) {
    // The order of this list is the order of the answer: the machine's plain key, its WOW6432Node
    // key, then the user's key when asked for.
    std::vector<std::pair<RegRoot, std::string>> keys = {{RegRoot::LocalMachine, kUninstall},
                                                         {RegRoot::LocalMachine, kUninstall32}};
    if (with_user) keys.emplace_back(RegRoot::CurrentUser, kUninstall);
    std::vector<ReadEntry> out;
    for (const auto& [root, key] : keys) {
        const auto subkeys = m.registry().subkey_names(root, key);
        // An absent uninstall key adds nothing and does not fail the query.
        if (!subkeys) continue;
        // Each subkey gives an entry, even one with none of the three values; choosing among them
        // is left to the callers.
        for (const auto& sub : *subkeys) {
            const std::string k = key + "\\" + sub;
            out.push_back({reg_text(m, root, k, "DisplayName"),
                           reg_text(m, root, k, "InstallLocation"),
                           reg_text(m, root, k, "UninstallString")});
        }
    }
    return out;
}

// PowerShell's -like '*Call of Duty*' and -eq ignore case.
bool contains_ci(const std::string& s, std::string_view part) {
    return text::ascii_lower(s).find(text::ascii_lower(part)) != std::string::npos;
}

// Gives the error set by set_uninstall_query_failure, or none while the knob is unset or not a
// string.
std::optional<PsRun> query_failure(SimMachine& m) {
    const json s = load_json(state_file(m));
    if (!s.contains("query_fails") || !s["query_fails"].is_string()) return std::nullopt;
    return error(s["query_fails"].get<std::string>(), "Get-ItemProperty");
}

std::string installed_code(SimMachine& m) {
    for (const auto& e : read_entries(m, false)) {
        // The space after the code matters: "--uid=auks " is not found in "--uid=auks_beta ", so a
        // machine with only the beta gives an empty code. Per-user entries are not searched.
        if (text::iequals_ascii(e.name, "Call of Duty") &&
            e.un.find(std::string("--uid=") + kInstalledCode + " ") != std::string::npos) {
            return kInstalledCode;
        }
    }
    return {};
}

// Keeps a launcher to one process: a name already in the table, in any ASCII case, is left as it
// is, with its own load and memory.
void ensure_process(SimMachine& m, const std::string& name, double share, std::uint64_t mem) {
    for (const auto& p : sim_processes(m)) {
        if (text::iequals_ascii(p.name, name)) return;
    }
    start_sim_process(m, SimProcess{0, name, share, mem, false, "Normal"});
}

}  // namespace

void set_game_install(SimMachine& m, GameInstallState state) {
    // Only the wish is stored here. The sync that follows compares it with "installed" and does
    // the work, so choosing the current state again rebuilds nothing.
    update_json(state_file(m), [&](json& s) { s["install"] = state_name(state); });
    sync_game_install(m);
}

GameInstallState game_install(SimMachine& m) {
    const json s = load_json(state_file(m));
    return state_from(s.value("install", std::string("battlenet")))
        .value_or(GameInstallState::BattleNet);
}

void sync_game_install(SimMachine& m) {
    const GameInstallState want = game_install(m);
    // Read first, as for the other seeds: the write lock only when something is to change.
    if (load_json(state_file(m)).value("installed", std::string()) == state_name(want)) return;
    bool apply = false;
    update_json(state_file(m), [&](json& s) {
        // Compared again inside the update, so that of several programs arriving together only the
        // one that changes the marker runs the install.
        apply = s.value("installed", std::string()) != state_name(want);
        s["installed"] = state_name(want);
    });
    if (apply) install(m, want);
}

void set_uninstall_query_failure(SimMachine& m, std::optional<std::string> message) {
    update_json(state_file(m), [&](json& s) {
        if (message) {
            s["query_fails"] = *message;
        } else {
            s.erase("query_fails");
        }
    });
}

PsRun install_locations_query(PsEnv& env) {
    // The sync comes before the failure check, so the install is laid out even when the query is
    // set to fail.
    sync_game_install(env.machine);
    if (auto f = query_failure(env.machine)) return *f;
    std::string out = "[";
    bool first = true;
    // The user's entries are included here. From a Battle.net layout three locations come out: the
    // beta's, the released game's and the user's, the last still in its quotes. Entries without a
    // location are dropped.
    for (const auto& e : read_entries(env.machine, true)) {
        if (!contains_ci(e.name, "Call of Duty") || e.loc.empty()) continue;
        out += first ? "{\"loc\":" : ",{\"loc\":";
        append_ps_json_string(out, e.loc);
        out += "}";
        first = false;
    }
    // The answer is an array even for one match or none; an empty one reads "[]" and a line end.
    return output(out + "]\r\n");
}

PsRun launcher_entries_query(PsEnv& env) {
    sync_game_install(env.machine);
    if (auto f = query_failure(env.machine)) return *f;
    std::string out = "[";
    bool first = true;
    // Machine-wide entries only, matched on the whole name and not on a part of it. Both the beta
    // and the released game pass, which is why the uninstall command is given too. An empty
    // location is kept, unlike in install_locations_query.
    for (const auto& e : read_entries(env.machine, false)) {
        if (!text::iequals_ascii(e.name, "Call of Duty") &&
            !text::iequals_ascii(e.name, "Battle.net")) {
            continue;
        }
        out += first ? "{\"name\":" : ",{\"name\":";
        append_ps_json_string(out, e.name);
        out += ",\"loc\":";
        append_ps_json_string(out, e.loc);
        out += ",\"un\":";
        append_ps_json_string(out, e.un);
        out += "}";
        first = false;
    }
    return output(out + "]\r\n");
}

void add_launcher_programs(SimMachine& m) {
    // Neither handler reports that the game did not start: none as an answer says only that the
    // program itself could be run.
    m.add_detached_program(
        "explorer",
        [](SimMachine& machine, const std::string& tail) -> std::optional<platform::StartFailure> {
            if (auto f = game_start_failure(machine)) return platform::StartFailure{*f, 2};
            // Only the Steam link for this game has an effect; with any other argument the start
            // succeeds and nothing more happens.
            if (tail != "steam://rungameid/1938090") return std::nullopt;
            // The file check below needs the layout to be current, or it could look at the
            // previous state's folders.
            sync_game_install(machine);
            const auto steam = machine.windows_path("C:\\Program Files (x86)\\Steam\\steam.exe");
            std::error_code ec;
            if (!steam || !fs::is_regular_file(*steam, ec)) return std::nullopt;  // no handler
            ensure_process(machine, "steam.exe", 0.004, 120);
            // The presence of steam.exe is not enough: unless Steam is the chosen state, its
            // process starts and the game does not.
            if (game_install(machine) == GameInstallState::Steam) {
                (void)start_game(machine, "cod.exe", "steam");
            }
            return std::nullopt;
        });
    m.add_detached_program(
        "battle.net",
        [](SimMachine& machine, const std::string& tail) -> std::optional<platform::StartFailure> {
            if (auto f = game_start_failure(machine)) return platform::StartFailure{*f, 2};
            // The launcher opens whatever the argument is; only the exact launch argument below
            // also starts the game.
            ensure_process(machine, "Battle.net.exe", 0.006, 210);
            const std::string code = installed_code(machine);
            // With the code auks the argument must be exactly --exec="launch auks". The test for
            // an empty code keeps --exec="launch " from starting a game where Battle.net has none
            // installed.
            if (!code.empty() && tail == "--exec=\"launch " + code + "\"") {
                (void)start_game(machine, "cod.exe", "battle.net");
            }
            return std::nullopt;
        });
}

}  // namespace vantrel::simwin

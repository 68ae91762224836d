#include "game/install.h"

#include <gtest/gtest.h>

#include "game/game.h"
#include "game/launch.h"
#include "platform/simwin/game.h"
#include "platform/simwin/launchers.h"
#include "platform/simwin/store.h"
#include "support/engine.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using simwin::GameInstallState;

TEST(VdfPathLine, Lines) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"\t\t\"path\"\t\t\"D:\\\\SteamLibrary\"", "D:\\SteamLibrary"},
        {"  \"path\"   \"C:\\\\Program Files (x86)\\\\Steam\"  \r",
         "C:\\Program Files (x86)\\Steam"},
        {"\"path\"\t\t\"\"", std::nullopt},
        {"\"label\"\t\t\"D:\\\\x\"", std::nullopt},
        {"\"PATH\"\t\t\"D:\\\\x\"", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [line, want] : cases) EXPECT_EQ(parse_vdf_path_line(line), want) << line;
}

TEST(SteamCommon, Paths) {
    EXPECT_TRUE(is_under_steam_common("D:\\SteamLibrary\\steamapps\\common\\Call of Duty HQ"));
    EXPECT_TRUE(is_under_steam_common("d:/lib/SteamApps/Common/x"));
    EXPECT_FALSE(is_under_steam_common("D:\\SteamLibrary\\steamapps\\common"));
    EXPECT_FALSE(is_under_steam_common("C:\\Program Files (x86)\\Call of Duty"));
}

class Install : public testing::SimEngine {
  protected:
    void write(const std::string& windows, const std::string& bytes = "MZ") {
        const auto p = machine.windows_path(windows);
        ASSERT_TRUE(p);
        fs::create_directories(p->parent_path());
        simwin::write_file_atomic(*p, bytes);
    }
};

TEST_F(Install, DetectionPerInstallState) {
    struct Case {
        GameInstallState state;
        bool query_fails;
        std::string source;
        std::optional<std::string> dir;
        std::vector<std::pair<std::string, std::string>> exes;
    };
    const std::string bnet = "C:\\Program Files (x86)\\Call of Duty";
    const std::string steam = "D:\\SteamLibrary\\steamapps\\common\\Call of Duty HQ";
    const Case cases[] = {
        {GameInstallState::BattleNet,
         false,
         std::string(kSourceUninstall),
         bnet,
         {{bnet + "\\_retail_\\cod.exe", "retail"}, {bnet + "\\_beta_\\cod.exe", "beta"}}},
        // Without the query the same folder is still one of the usual ones.
        {GameInstallState::BattleNet,
         true,
         std::string(kSourceUsual),
         bnet,
         {{bnet + "\\_retail_\\cod.exe", "retail"}, {bnet + "\\_beta_\\cod.exe", "beta"}}},
        // Steam's own uninstall entry comes first and keeps its label.
        {GameInstallState::Steam,
         false,
         std::string(kSourceUninstall),
         steam,
         {{steam + "\\cod.exe", "retail"}}},
        {GameInstallState::Steam,
         true,
         std::string(kSourceSteam),
         steam,
         {{steam + "\\cod.exe", "retail"}}},
        {GameInstallState::Xbox,
         false,
         std::string(kSourceXbox),
         "C:\\XboxGames\\Call of Duty",
         {{"C:\\XboxGames\\Call of Duty\\Content\\cod.exe", "retail"}}},
        {GameInstallState::None, false, std::string(kSourceNotFound), std::nullopt, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source + (c.query_fails ? " (query failing)" : ""));
        simwin::set_game_install(machine, c.state);
        simwin::set_uninstall_query_failure(
            machine, c.query_fails ? std::optional<std::string>("denied") : std::nullopt);
        const GameInstall g = detect_cod_install(machine, "cod.exe");
        EXPECT_EQ(g.installed, c.dir.has_value());
        EXPECT_EQ(g.source, c.source);
        EXPECT_EQ(g.install_dir, c.dir);
        std::vector<std::pair<std::string, std::string>> exes;
        for (const auto& e : g.executables) exes.emplace_back(e.path, e.channel);
        EXPECT_EQ(exes, c.exes);
        EXPECT_EQ(g.exe_path,
                  c.exes.empty() ? std::nullopt : std::optional<std::string>(c.exes[0].first));
        EXPECT_TRUE(g.running);
        EXPECT_EQ(g.running_exe, "cod.exe");
    }
}

TEST_F(Install, ChannelOrderAndEmptyCandidates) {
    simwin::set_game_install(machine, GameInstallState::None);
    // An empty candidate is passed over; beta under _beta_ sorts after retail under Content.
    write("C:\\Call of Duty\\readme.txt");
    write("D:\\Games\\Call of Duty\\_beta_\\cod24-cod.exe");
    write("D:\\Games\\Call of Duty\\Content\\cod.exe");
    write("D:\\Games\\Call of Duty\\Content\\notcod.exe");
    fs::create_directories(
        *machine.windows_path("D:\\Games\\Call of Duty\\Content\\cod23-cod.exe"));
    const GameInstall g = detect_cod_install(machine, std::nullopt);
    EXPECT_EQ(g.install_dir, "D:\\Games\\Call of Duty");
    EXPECT_EQ(g.source, kSourceUsual);
    ASSERT_EQ(g.executables.size(), 2u);
    EXPECT_EQ(g.exe_path, "D:\\Games\\Call of Duty\\Content\\cod.exe");
    EXPECT_EQ(g.executables[1].channel, "beta");
    EXPECT_FALSE(g.running);
    EXPECT_EQ(g.running_exe, std::nullopt);
}

TEST(ProductCode, UninstallStrings) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"\"C:\\x\\Uninstaller.exe\" --lang=enUS --uid=auks --displayname=\"x\"", "auks"},
        {"--uid=auks\"", "auks"},
        {"--uid=odin_x9--uid=other", "odin_x9"},
        {"--uid=auks_beta", std::nullopt},
        {"--uid=", std::nullopt},
        {"--uid= auks", std::nullopt},
        {"\"C:\\Steam\\steam.exe\" steam://uninstall/1938090", std::nullopt},
    };
    for (const auto& [un, want] : cases) EXPECT_EQ(product_code(un), want) << un;
}

class Launch : public testing::SimEngine {
  protected:
    std::string last_start() {
        std::string out;
        for (const auto& r : machine.runs()) {
            if (r.program == "powershell") continue;
            out = r.program + " " + (r.args.empty() ? "" : r.args[0]);
        }
        return out;
    }
};

TEST_F(Launch, EachRouteAndTheGameJoiningTheProcessTable) {
    const fs::path bnet_exe =
        *machine.windows_path("C:\\Program Files (x86)\\Battle.net\\Battle.net.exe");
    struct Case {
        GameInstallState state;
        bool ok;
        std::string answer;
        std::string started;  // program and command-line tail; "" for none
        bool game_starts;
    };
    const Case cases[] = {
        {GameInstallState::BattleNet, true,
         "Abriendo Call of Duty en Battle.net... Elige Warzone en el menu del juego.",
         bnet_exe.string() + " --exec=\"launch auks\"", true},
        {GameInstallState::Steam, true, "Abriendo Call of Duty en Steam...",
         "explorer.exe steam://rungameid/1938090", true},
        {GameInstallState::Xbox, false,
         "Tu juego es de Xbox / Game Pass: abrelo desde la app Xbox.", "", false},
        {GameInstallState::None, false, "No se encontro Call of Duty instalado.", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        simwin::end_game(machine);
        simwin::set_game_install(machine, c.state);
        const std::string before = last_start();
        auto r = warzone_launch(machine);
        ASSERT_EQ(static_cast<bool>(r), c.ok) << (r ? *r : r.error());
        EXPECT_EQ(r ? *r : r.error(), c.answer);
        EXPECT_EQ(last_start() == before ? "" : last_start(), c.started);
        const auto run = simwin::running_game_run(machine);
        EXPECT_EQ(run.has_value(), c.game_starts);
        if (run) {
            EXPECT_TRUE(is_game_running(machine));
        }
    }
}

TEST_F(Launch, BattleNetWithoutCodeOrLauncherAndStartFailures) {
    const std::string key =
        "SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Call of Duty";
    const auto sz = [](const std::string& s) { return platform::reg_sz(s); };
    // No code: Battle.net alone, no game.
    machine.registry().set(platform::RegRoot::LocalMachine, key, "UninstallString",
                           sz("\"C:\\x\\Uninstaller.exe\" --lang=enUS"));
    auto r = warzone_launch(machine);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, "Se abrio Battle.net: pulsa Jugar en Call of Duty.");
    EXPECT_FALSE(simwin::running_game_run(machine));

    // A launcher that cannot start.
    simwin::set_game_start_failure(machine, "Acceso denegado.");
    r = warzone_launch(machine);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Acceso denegado.");
    machine.registry().set(platform::RegRoot::LocalMachine, key, "UninstallString",
                           sz("x --uid=auks --lang=enUS"));
    r = warzone_launch(machine);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "No se pudo abrir Battle.net: Acceso denegado.");
    simwin::set_game_install(machine, GameInstallState::Steam);
    r = warzone_launch(machine);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Acceso denegado.");
    simwin::set_game_start_failure(machine, std::nullopt);
}

TEST_F(Launch, ALauncherFolderThatIsNotAbsoluteIsNeverSearched) {
    const std::string key =
        "SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Battle.net";
    const auto sz = [](const std::string& s) { return platform::reg_sz(s); };
    // The launcher is gone from its folder and from the fallbacks; one sits in the working
    // folder, which an empty or relative location would name.
    fs::remove_all(*machine.windows_path("C:\\Program Files (x86)\\Battle.net"));
    const fs::path cwd = fs::current_path();
    fs::current_path(tmp.path());
    simwin::write_file_atomic(tmp.path() / "Battle.net.exe", "MZ");
    fs::create_directories(tmp.path() / "Battle.net");
    simwin::write_file_atomic(tmp.path() / "Battle.net" / "Battle.net.exe", "MZ");
    for (const char* loc : {"", "\"\"", "Battle.net", ".\\Battle.net"}) {
        SCOPED_TRACE(loc);
        machine.registry().set(platform::RegRoot::LocalMachine, key, "InstallLocation", sz(loc));
        auto r = warzone_launch(machine);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(),
                  "No se encontro Battle.net ni Steam. Abre el juego desde su launcher.");
    }
    fs::current_path(cwd);
    // The fallback folder is still found when the entry names none.
    const fs::path fallback =
        *machine.windows_path("C:\\Program Files\\Battle.net\\Battle.net.exe");
    fs::create_directories(fallback.parent_path());
    simwin::write_file_atomic(fallback, "MZ");
    auto r = warzone_launch(machine);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, "Abriendo Call of Duty en Battle.net... Elige Warzone en el menu del juego.");
    EXPECT_EQ(machine.runs().back().program, fallback.string());
}

}  // namespace
}  // namespace vantrel

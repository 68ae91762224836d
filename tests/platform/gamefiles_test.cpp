// The game's own side of its settings file on the simulated machine: created when missing,
// held from its start, written back at its end with the settings it reverts.
#include "platform/simwin/gamefiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "platform/simwin/files.h"
#include "platform/simwin/machine.h"
#include "platform/simwin/processes.h"
#include "platform/simwin/store.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using simwin::read_bytes;

// Follows the simulated game's settings file through a run. Starting the game makes it hold the
// file's text, creating the file first if the folder is empty; ending it writes the held text
// back, with the listed settings returned to their default lines. That list sits under
// game_reverts in the machine's state.json, and the tests fill it before the start. A game that
// disappears from the process table gets its write-back when the processes are next listed.
TEST(GameSettingsWriteBack, OnlyTheRevertedSettingsTakeTheGamesOwnLines) {
    // Lines as Vantrel left them: LF and CRLF ends, a byte that is not UTF-8, a BOM.
    const std::string held =
        "\xEF\xBB\xBF// x\r\n"
        "VSync@0;18436;1 = Disabled // one of Disabled, Enabled\n"
        "RendererWorkerCount@0;3310;5 = 2 // 1 to 16\r\n"
        "RendererWorkerCount@2;3310;5 = 2 // 1 to 16\r\n"
        "// caf\xE9\r\n"
        "MaxFpsInGame = 200 // 30 to 300";
    struct Case {
        const char* name;
        // A plain VSync finds the line keyed VSync@0;18436;1, while RendererWorkerCount@2 picks
        // that index and leaves @0 alone.
        std::vector<std::string> reverts;
        std::string after;
    };
    // Only the text of a reverted line changes; its ending stays as held. VSync goes from Disabled
    // to Enabled and keeps its bare LF, and MaxFpsInGame goes from 200 to 144 without gaining a
    // line end. The lone \xE9 has to survive, so the text must be handled as bytes, not decoded.
    const Case cases[] = {
        {"none listed", {}, held},
        {"a uid the defaults lack", {"NotASetting", "MaxFpsInGame@1"}, held},
        {"an LF line and the last line without an end",
         {"VSync", "MaxFpsInGame"},
         "\xEF\xBB\xBF// x\r\n"
         "VSync@0;18436;1 = Enabled // one of Disabled, Enabled\n"
         "RendererWorkerCount@0;3310;5 = 2 // 1 to 16\r\n"
         "RendererWorkerCount@2;3310;5 = 2 // 1 to 16\r\n"
         "// caf\xE9\r\n"
         "MaxFpsInGame = 144 // 30 to 300"},
        {"one index of a repeated key",
         {"RendererWorkerCount@2"},
         "\xEF\xBB\xBF// x\r\n"
         "VSync@0;18436;1 = Disabled // one of Disabled, Enabled\n"
         "RendererWorkerCount@0;3310;5 = 2 // 1 to 16\r\n"
         "RendererWorkerCount@2;3310;5 = 4 // 1 to 16\r\n"
         "// caf\xE9\r\n"
         "MaxFpsInGame = 200 // 30 to 300"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(simwin::game_settings_written_back(held, c.reverts), c.after) << c.name;
    }
}

// Members are built in the order written: the folder, the machine inside it, then the path asked
// of that machine. Moving them would use one before it exists.
class GameSide : public ::testing::Test {
  protected:
    testing::TempDir tmp;
    simwin::SimMachine machine{tmp.path() / "sim"};
    fs::path file = simwin::game_settings_file(machine);

    // Assigns the whole list, so a second call replaces the first one's settings instead of adding
    // to them.
    void set_reverts(const std::vector<std::string>& uids) {
        simwin::update_json(machine.dir() / "state.json",
                            [&](nlohmann::json& s) { s["game_reverts"] = uids; });
    }
};

TEST_F(GameSide, TheGameWritesBackWhatItReadAtItsStart) {
    const std::string seeded = read_bytes(file);
    // A new machine already has its settings file; the steps below compare against this text, so
    // the test stops here if it differs.
    ASSERT_EQ(seeded, simwin::game_settings_crlf_bom());
    // An end without a game writes nothing.
    std::ofstream(file, std::ios::binary) << "A = 1\n";
    simwin::set_game_running(machine, false);
    EXPECT_EQ(read_bytes(file), "A = 1\n");

    // Put back before the start, because the start is when the game reads the file.
    std::ofstream(file, std::ios::binary) << seeded;
    simwin::set_game_running(machine, true);
    // Lost on purpose: the end of the run overwrites it with the text held since the start.
    std::ofstream(file, std::ios::binary) << "written while the game ran\n";
    simwin::set_game_running(machine, false);
    EXPECT_EQ(read_bytes(file), seeded);
    // Held for one run only: the end of the next run without a file writes nothing.
    fs::remove(simwin::game_players_dir(machine) / "s.1.0.cod24.txt1");
    fs::remove(file);
    std::ofstream(simwin::game_players_dir(machine) / "s.1.0.cod24.txt", std::ios::binary)
        << "B = 2\n";
    simwin::set_game_running(machine, true);
    simwin::set_game_running(machine, false);
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(GameSide, ItCreatesItsFileWhenMissingAndRevertsTheListedSettings) {
    // Every entry goes, not just the game's file, since another settings file left here could keep
    // the game from creating its own.
    for (const auto& e : fs::directory_iterator(simwin::game_players_dir(machine))) {
        fs::remove(e.path());
    }
    simwin::set_game_running(machine, true);
    // Checked while the game runs: the file appears at the start, not only with the write-back.
    EXPECT_EQ(read_bytes(file), simwin::game_settings_crlf_bom());
    simwin::set_game_running(machine, false);
    EXPECT_EQ(read_bytes(file), simwin::game_settings_crlf_bom());

    std::string changed = simwin::game_settings_crlf_bom();
    for (auto [from, to] : std::vector<std::pair<std::string, std::string>>{
             {"VSync@0;18436;1 = Enabled", "VSync@0;18436;1 = Disabled"},
             {"MaxFpsInGame = 144", "MaxFpsInGame = 240"}}) {
        // If a default line ever changes, find gives npos and replace throws, so the test fails
        // instead of going on with unchanged text.
        changed.replace(changed.find(from), from.size(), to);
    }
    std::ofstream(file, std::ios::binary) << changed;
    set_reverts({"VSync"});
    simwin::set_game_running(machine, true);
    simwin::set_game_running(machine, false);
    std::string want = simwin::game_settings_crlf_bom();
    // Only VSync was listed, so it is back at its default and the frame limit keeps 240. 18 is the
    // length of the text searched for.
    want.replace(want.find("MaxFpsInGame = 144"), 18, "MaxFpsInGame = 240");
    EXPECT_EQ(read_bytes(file), want);
}

TEST_F(GameSide, AGameTakenOutOfTheProcessTableWritesBackOnce) {
    const std::string seeded = read_bytes(file);
    set_reverts({"MaxFpsInGame"});
    simwin::set_game_running(machine, true);
    std::string changed = seeded;
    changed.replace(changed.find("MaxFpsInGame = 144"), 18, "MaxFpsInGame = 240");
    // This setting is not in the revert list. Its return to 60 shows that the whole held text was
    // written, not just the reverted line.
    changed.replace(changed.find("MaxFpsInMenu = 60"), 17, "MaxFpsInMenu = 90");
    std::ofstream(file, std::ios::binary) << changed;
    // A person ends the game by taking its process out of the table.
    simwin::update_json(machine.dir() / "processes.json", [](nlohmann::json& t) {
        auto& list = t["list"];
        // The default in value() lets entries without a name pass through instead of throwing.
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [](const auto& p) { return p.value("name", "") == "cod.exe"; }),
                   list.end());
    });
    (void)machine.processes();
    // The listing just above is what noticed the missing process and wrote the file.
    EXPECT_EQ(read_bytes(file), seeded);
    EXPECT_FALSE(simwin::game_running(machine));
    // Ended once: later listings write nothing.
    std::ofstream(file, std::ios::binary) << changed;
    (void)machine.processes();
    // The held text is gone after one write-back, so a file changed later keeps its content.
    EXPECT_EQ(read_bytes(file), changed);
}

}  // namespace
}  // namespace vantrel

// The game's own side of its settings file on the simulated machine: created when missing,
// held from its start, written back at its end with the settings it reverts.
#include "platform/simwin/gamefiles.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/simwin/files.h"
#include "platform/simwin/machine.h"
#include "platform/simwin/store.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using simwin::read_bytes;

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
        std::vector<std::string> reverts;
        std::string after;
    };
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

class GameSide : public ::testing::Test {
  protected:
    testing::TempDir tmp;
    simwin::SimMachine machine{tmp.path() / "sim"};
    fs::path file = simwin::game_settings_file(machine);

    void set_reverts(const std::vector<std::string>& uids) {
        simwin::update_json(machine.dir() / "state.json",
                            [&](nlohmann::json& s) { s["game_reverts"] = uids; });
    }
};

TEST_F(GameSide, TheGameWritesBackWhatItReadAtItsStart) {
    const std::string seeded = read_bytes(file);
    ASSERT_EQ(seeded, simwin::game_settings_crlf_bom());
    // An end without a start writes nothing.
    std::ofstream(file, std::ios::binary) << "A = 1\n";
    simwin::game_settings_on_exit(machine);
    EXPECT_EQ(read_bytes(file), "A = 1\n");

    std::ofstream(file, std::ios::binary) << seeded;
    simwin::game_settings_on_start(machine);
    std::ofstream(file, std::ios::binary) << "written while the game ran\n";
    simwin::game_settings_on_exit(machine);
    EXPECT_EQ(read_bytes(file), seeded);
    // Held once: a second end writes nothing.
    std::ofstream(file, std::ios::binary) << "B = 2\n";
    simwin::game_settings_on_exit(machine);
    EXPECT_EQ(read_bytes(file), "B = 2\n");
}

TEST_F(GameSide, ItCreatesItsFileWhenMissingAndRevertsTheListedSettings) {
    fs::remove(file);
    simwin::game_settings_on_start(machine);
    EXPECT_EQ(read_bytes(file), simwin::game_settings_crlf_bom());
    simwin::game_settings_on_exit(machine);

    std::string changed = simwin::game_settings_crlf_bom();
    for (auto [from, to] : std::vector<std::pair<std::string, std::string>>{
             {"VSync@0;18436;1 = Enabled", "VSync@0;18436;1 = Disabled"},
             {"MaxFpsInGame = 144", "MaxFpsInGame = 240"}}) {
        changed.replace(changed.find(from), from.size(), to);
    }
    std::ofstream(file, std::ios::binary) << changed;
    set_reverts({"VSync"});
    simwin::game_settings_on_start(machine);
    simwin::game_settings_on_exit(machine);
    std::string want = simwin::game_settings_crlf_bom();
    want.replace(want.find("MaxFpsInGame = 144"), 18, "MaxFpsInGame = 240");
    EXPECT_EQ(read_bytes(file), want);
}

}  // namespace
}  // namespace vantrel

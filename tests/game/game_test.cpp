/*
 * Checks how the game is recognised by executable name, by settings file name and by folder, and
 * how the answers follow the state of the machine. The name checks are plain tables or row lists
 * that need no machine. The folder and process checks each build a simulated machine over a
 * temporary directory of their own, change its environment or its running game between calls, and
 * expect the next call to reflect the change.
 */
#include "game/game.h"

#include <gtest/gtest.h>

#include "core/store.h"
#include "platform/simwin/machine.h"
#include "platform/simwin/processes.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

TEST(Game, RecognisesItsExecutablesByName) {
    struct Case {
        const char* name;
        bool game;
    };
    // Case is ignored and one ".exe" is optional, so a doubled ".exe" leaves a name that no longer
    // fits. The number in "cod<n>-cod" has one to three ASCII digits: 1 and 999 pass, 1000 and a
    // missing number do not.
    const Case cases[] = {
        {"cod.exe", true},
        {"COD.EXE", true},
        {"cod", true},
        {"ModernWarfare.exe", true},
        {"modernwarfare", true},
        {"cod22-cod.exe", true},
        {"cod24-cod.exe", true},
        {"Cod26-Cod", true},
        {"cod1-cod.exe", true},
        {"cod999-cod.exe", true},
        {"cod1000-cod.exe", false},
        {"cod-cod.exe", false},
        {"cod2x-cod.exe", false},
        {"cod24-cod.exe.exe", false},
        {"codex.exe", false},
        {"blackops.exe", false},
        {"", false},
        {"cod24-cod.EXE", true},
        {"\u0130cod.exe", false},
        {"cod\u0662\u0664-cod.exe", false},  // Arabic-Indic digits
    };
    for (const auto& c : cases) EXPECT_EQ(is_cod_exe(c.name), c.game) << c.name;
}

TEST(Game, RunningGameIsTheFirstGameRowInListOrder) {
    std::vector<ProcessGroup> rows(3);
    rows[0].name = "chrome.exe";
    rows[1].name = "cod24-cod.exe";
    rows[2].name = "cod.exe";
    EXPECT_EQ(running_game(rows), "cod24-cod.exe");
    // Leaves only chrome.exe, for which the answer is no value rather than an empty name.
    rows.erase(rows.begin() + 1, rows.end());
    EXPECT_EQ(running_game(rows), std::nullopt);
}

TEST(Game, SettingsFileTags) {
    struct Case {
        const char* name;
        std::optional<std::string> tag;
    };
    // The tag is the lower-cased name with one ending cut off, so the .txt0 and .txt1 files share
    // a tag. Only the last ending goes: "s.x.cod.txt.txt0" keeps its inner ".txt".
    const Case cases[] = {
        {"s.1.0.cod24.txt0", "s.1.0.cod24"},
        {"s.1.0.cod24.txt1", "s.1.0.cod24"},
        {"S.1.0.COD24.TXT", "s.1.0.cod24"},
        {"s.1.0.cod24.txt2", std::nullopt},
        {"s.1.0.cod24.cfg", std::nullopt},
        {"options.3.cod22.cst", std::nullopt},
        {"s.settings.txt", std::nullopt},  // no ".cod"
        {"s.", std::nullopt},
        {"s.cod.txt", "s.cod"},
        {"s.x.cod.txt.txt0", "s.x.cod.txt"},
    };
    for (const auto& c : cases) EXPECT_EQ(config_file_tag(c.name), c.tag) << c.name;
}

TEST(Game, SettingsFoldersAndBackupFolderOnTheMachine) {
    testing::TempDir tmp;
    simwin::SimMachine m(tmp.path());
    const fs::path local = *m.env("LOCALAPPDATA");
    const fs::path profile = *m.env("USERPROFILE");
    EXPECT_EQ(
        game_config_dirs(m),
        (std::vector<fs::path>{local / "Activision" / "Call of Duty" / "players",
                               profile / "Documents" / "Call of Duty" / "players",
                               profile / "OneDrive" / "Documents" / "Call of Duty" / "players"}));
    // USERPROFILE accounts for two of the three folders, so one is left; a missing variable drops
    // its folders and is no error.
    m.set_env("USERPROFILE", std::nullopt);
    EXPECT_EQ(game_config_dirs(m).size(), 1u);
    m.set_env("LOCALAPPDATA", std::nullopt);
    EXPECT_TRUE(game_config_dirs(m).empty());

    m.set_env("LOCALAPPDATA", local.string());
    const fs::path backups = game_backup_dir(m);
    EXPECT_EQ(backups, data_dir(m) / "respaldos-juego");
    // The folder must exist once its path is returned, so callers can copy into it straight away.
    EXPECT_TRUE(fs::is_directory(backups));
}

TEST(Game, IsGameRunningScansTheProcessTableAfresh) {
    testing::TempDir tmp;
    simwin::SimMachine m(tmp.path());
    EXPECT_FALSE(is_game_running(m));
    simwin::set_game_running(m, true);
    EXPECT_TRUE(is_game_running(m));
    simwin::set_game_running(m, false);
    EXPECT_FALSE(is_game_running(m));
}

}  // namespace
}  // namespace vantrel

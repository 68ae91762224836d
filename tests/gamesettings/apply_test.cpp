// Checking, writing and restoring the game's settings, on the simulated machine.
#include "gamesettings/config_apply.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/backup.h"
#include "core/changelog.h"
#include "core/settings.h"
#include "game/game.h"
#include "gamesettings/config_restore.h"
#include "gamesettings/config_view.h"
#include "platform/simwin/files.h"
#include "platform/simwin/gamefiles.h"
#include "platform/simwin/processes.h"
#include "platform/simwin/store.h"
#include "support/engine.h"
#include "support/temp_dir.h"
#include "tweaks/restore.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using simwin::FileFault;
using simwin::read_bytes;

ConfigEntry entry_of(const std::string& line) {
    auto e = parse_config(line);
    if (e.size() != 1) ADD_FAILURE() << line;
    return e.front();
}

TEST(ValidateChange, NormalisesOrRefusesEachKindOfValue) {
    struct Case {
        const char* line;
        const char* requested;
        bool ok;
        const char* answer;
    };
    const Case cases[] = {
        {"MaxFpsOutOfFocus = 60.000000 // 1 to 300", "30", true, "30.000000"},
        {"MaxFpsOutOfFocus = 60.000000 // 1 to 300", " 143.6 ", true, "143.600000"},
        {"R = 4 // 1 to 16", "2.5", true, "3"},
        {"R = 4 // -16 to 16", "-2.5", true, "-3"},
        {"R = 4 // 1 to 16", "143.6", false, "R: 143.6 esta fuera del rango 1 a 16"},
        {"R = 4 // 0.5 to 1e2", "abc", false, "R: 'abc' no es un numero"},
        {"R = 4 // 0.5 to 1e2", "1e999", false, "R: '1e999' no es un numero"},
        {"R = 4 // 0.5 to 1e2", "101", false, "R: 101 esta fuera del rango 0.5 a 100"},
        {"R = 4 // 0.5 to 1e2", "1,5", false, "R: '1,5' no es un numero"},
        {"VSync = Enabled // one of Disabled, Enabled", "disabled", true, "Disabled"},
        {"VSync = Enabled // one of Disabled, Enabled", "off", false,
         "VSync: 'off' no es una opcion valida (Disabled, Enabled)"},
        {"CapFps = true", "FALSE", true, "false"},
        {"WindowWidth = 1920 // 640 to 7680", "1280", false,
         "WindowWidth no se puede editar desde Vantrel"},
        {"QuotedBool = \"true\"", "false", false, "QuotedBool no se puede editar desde Vantrel"},
        // An option read from a byte that is not UTF-8 is offered as U+FFFD: writing it back
        // would put EF BF BD where the file had its own byte.
        {"Lang = b // one of a\xE9, b", "a\xEF\xBF\xBD", false,
         "Lang: 'a\xEF\xBF\xBD' no se leyo bien del archivo (bytes no validos)"},
        {"Lang = b // one of a\xE9, b", "B", true, "b"},
    };
    for (const auto& c : cases) {
        const auto r = validate_config_change(entry_of(c.line), c.requested);
        ASSERT_EQ(r.ok(), c.ok) << c.line << " <- " << c.requested;
        EXPECT_EQ(r.ok() ? *r : r.error(), c.answer) << c.line;
    }
}

std::string rewrite(const std::string& bytes, std::map<std::string, std::string> values) {
    std::string out;
    for (const auto& p : rewrite_config_lines(split_config_lines(bytes), values).pieces) out += p;
    return out;
}

TEST(RewriteLines, ChangesOnlyTheValueAndKeepsEverythingElseByteForByte) {
    struct Case {
        const char* name;
        std::string before;
        std::map<std::string, std::string> values;
        std::string after;
    };
    const Case cases[] = {
        {"spacing and comment",
         "VSync =  Enabled   // one of Disabled, Enabled\n",
         {{"VSync", "Disabled"}},
         "VSync =  Disabled   // one of Disabled, Enabled\n"},
        {"quoted old value",
         "D@0;1 = \"Fullscreen\" // one of A, B \n",
         {{"D", "Borderless"}},
         "D@0;1 = \"Borderless\" // one of A, B \n"},
        {"quoted old and new value", "D = \"A\" // x\n", {{"D", "\"B\""}}, "D = \"B\" // x\n"},
        {"CRLF without comment",
         "A = 1\r\nB = true\r\n",
         {{"B", "false"}},
         "A = 1\r\nB = false\r\n"},
        {"no final line end", "A = 1\nB = true", {{"B", "false"}}, "A = 1\nB = false"},
        {"mixed line ends",
         "A = 1 // 0 to 9\r\nB = true\nC = 3 // 0 to 9\r\n",
         {{"B", "false"}},
         "A = 1 // 0 to 9\r\nB = false\nC = 3 // 0 to 9\r\n"},
        {"invalid bytes elsewhere",
         "// caf\xE9\r\nA@1;x = 1 // \xE9\r\nA = 2\r\n",
         {{"A@1", "5"}},
         "// caf\xE9\r\nA@1;x = 5 // \xE9\r\nA = 2\r\n"},
        {"every line of the uid", "A = 1\nA@0;9 = 1\n", {{"A", "2"}}, "A = 2\nA@0;9 = 2\n"},
        {"a line grows, a later one shrinks more",
         "A = 1\nB = 22222\nC = 3\n",
         {{"A", "1111"}, {"B", "2"}},
         "A = 1111\nB = 2\nC = 3\n"},
        {"a line shrinks, a later one grows more",
         "A = 1111\nB = 2\nC = 3",
         {{"A", "1"}, {"B", "22222"}},
         "A = 1\nB = 22222\nC = 3"},
        {"first and last lines",
         "A = 1\nB = 2\nC = 3",
         {{"A", "10"}, {"C", "30"}},
         "A = 10\nB = 2\nC = 30"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rewrite(c.before, c.values), c.after) << c.name;
        // The same lines rebuilt in the file's own buffer.
        std::string in_place = c.before;
        splice_in_place(in_place, config_edits(in_place, c.values));
        EXPECT_EQ(in_place, c.after) << c.name;
    }
}

TEST(RewriteLines, InPlaceTheBytesReadStayInTheirBufferAndTheMarkComesBack) {
    testing::TempDir tmp;
    const fs::path file = tmp.path() / "s.1.0.cod24.txt0";
    std::ofstream(file, std::ios::binary) << "\xEF\xBB\xBF// x\r\nA = 1 // 0 to 9999\r\nB = 2\r\n";
    auto read = read_config_file(file);
    ASSERT_TRUE(read.ok());
    ASSERT_TRUE(read->had_bom);
    auto edits = config_edits(read->bytes, {{"A", "1000"}});
    ASSERT_EQ(edits.size(), 1u);
    edits.insert(edits.begin(), {0, 0, "\xEF\xBB\xBF"});
    const char* buffer = read->bytes.data();
    splice_in_place(read->bytes, edits);
    EXPECT_EQ(read->bytes, "\xEF\xBB\xBF// x\r\nA = 1000 // 0 to 9999\r\nB = 2\r\n");
    EXPECT_EQ(read->bytes.data(), buffer);
    EXPECT_TRUE(file_holds_bytes(file, "\xEF\xBB\xBF// x\r\nA = 1 // 0 to 9999\r\nB = 2\r\n"));
    EXPECT_FALSE(file_holds_bytes(file, "\xEF\xBB\xBF// x\r\nA = 1 // 0 to 9999\r\nB = 2\r"));
    EXPECT_FALSE(file_holds_bytes(file, read->bytes));
}

class GameConfig : public testing::SimEngine {
  protected:
    fs::path dir;
    fs::path main_file;
    fs::path older_file;
    void SetUp() override {
        dir = simwin::game_players_dir(machine);
        main_file = dir / "s.1.0.cod24.txt0";
        older_file = dir / "s.1.0.cod24.txt1";
    }
    Result<std::string> apply(const TextPairs& changes) {
        auto conn = state.db.lock();
        return apply_game_config(*conn, machine, changes);
    }
    Result<std::string> restore() {
        auto conn = state.db.lock();
        return restore_change(machine, engine.elevation, conn, "game:config");
    }
    GameConfigView view() {
        auto conn = state.db.lock();
        return build_config_view(*conn, machine);
    }
    int open_changes() {
        auto conn = state.db.lock();
        auto stmt = conn->prepare("SELECT count(*) FROM changes WHERE restored_at IS NULL");
        (void)stmt->step();
        return static_cast<int>(stmt->column_i64(0));
    }
    std::vector<fs::path> copies() {
        std::vector<fs::path> out;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(game_backup_dir(machine), ec)) {
            out.push_back(e.path());
        }
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(GameConfig, ApplyWritesOnlyTheChangedLinesOfEveryFileOfTheGroup) {
    const std::string main_before = read_bytes(main_file);
    const std::string older_before = read_bytes(older_file);
    auto r = apply({{"VSync", "disabled"},
                    {"DisplayMode", "fullscreen borderless window"},
                    {"SkipIntro", "true"},
                    {"SkipIntro", "false"}});
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r,
              "3 ajuste(s) aplicados en 2 archivo(s). Abre el juego: veras los cambios en su menu "
              "de graficos.");
    auto expect_main = main_before;
    for (auto [from, to] : std::vector<std::pair<std::string, std::string>>{
             {"VSync@0;18436;1 = Enabled", "VSync@0;18436;1 = Disabled"},
             {"= \"Fullscreen\" //", "= \"Fullscreen borderless window\" //"}}) {
        expect_main.replace(expect_main.find(from), from.size(), to);
    }
    // The byte-order mark, CRLF and the byte that is not UTF-8 stay; SkipIntro was already false.
    EXPECT_EQ(read_bytes(main_file), expect_main);
    auto expect_older = older_before;
    expect_older.replace(expect_older.find("= Enabled //"), 9, "= Disabled");
    expect_older.replace(expect_older.find("\"Fullscreen\" //"), 12,
                         "\"Fullscreen borderless window\"");
    EXPECT_EQ(read_bytes(older_file), expect_older);
    // The newer file, written first, is still the one the game and the view read.
    EXPECT_EQ(find_config_files(machine)->files.front(), main_file);
    EXPECT_EQ(view().path, main_file.string());

    // One copy of each file, the newer listed first in the change's backup.
    const auto saved = copies();
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(read_bytes(saved[0]), main_before);
    EXPECT_EQ(read_bytes(saved[1]), older_before);
    auto conn = state.db.lock();
    const auto change = find_open_change(*conn, "game:config");
    ASSERT_TRUE(change);
    EXPECT_EQ(change->title, "Configuracion de Call of Duty: 3 ajuste(s)");
    const auto b = parse_backup(change->backup);
    ASSERT_TRUE(b.ok());
    const auto& files = std::get<backup::GameConfig>(*b).files;
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].path, main_file.string());
    EXPECT_EQ(files[1].path, older_file.string());
    const auto expected = settings_get(*conn, "game_cfg_expected");
    ASSERT_TRUE(expected);
    EXPECT_NE(expected->find("\"values\":{\"DisplayMode\":\"Fullscreen borderless window\","
                             "\"SkipIntro\":\"false\",\"VSync\":\"Disabled\"}}"),
              std::string::npos)
        << *expected;
    // The stored text byte for byte: the local time of the apply, then the values by uid.
    const auto at_end = expected->find("\",\"values\":");
    ASSERT_NE(at_end, std::string::npos) << *expected;
    const std::string at = expected->substr(7, at_end - 7);
    EXPECT_EQ(at.size(), 25u) << at;  // 2026-01-05T04:07:38+00:00
    EXPECT_EQ(*expected, "{\"at\":\"" + at +
                             "\",\"values\":{\"DisplayMode\":\"Fullscreen borderless window\","
                             "\"SkipIntro\":\"false\",\"VSync\":\"Disabled\"}}");
}

TEST_F(GameConfig, AQuotedSettingIsKeptInTheCheckAndNotProposedAgain) {
    ASSERT_TRUE(apply({{"DisplayMode", "Fullscreen borderless window"}}).ok());
    auto v = view();
    ASSERT_TRUE(v.check);
    EXPECT_EQ(v.check->total, 1u);
    EXPECT_EQ(v.check->kept, 1u);
    EXPECT_TRUE(v.check->reverted.empty());
    // The file's own "Fullscreen" is what competitive proposes: after going back to it, nothing.
    ASSERT_TRUE(apply({{"DisplayMode", "Fullscreen"}}).ok());
    for (const auto& r : recommend_config("competitive", view().entries, "NVIDIA")) {
        EXPECT_NE(r.uid, "DisplayMode");
    }
    // The game puts its own value back: the check says so.
    std::string bytes = read_bytes(main_file);
    const std::string was = "= \"Fullscreen\" //";
    bytes.replace(bytes.find(was), was.size(), "= \"Windowed\" //");
    std::ofstream(main_file, std::ios::binary) << bytes;
    v = view();
    ASSERT_EQ(v.check->reverted.size(), 1u);
    EXPECT_EQ(v.check->reverted[0],
              (std::vector<std::string>{"DisplayMode", "Fullscreen", "\"Windowed\""}));
}

TEST_F(GameConfig, TheGamesRevertAtItsEndShowsInTheCheckAndRestoreGivesTheOriginal) {
    const std::string original = read_bytes(main_file);
    ASSERT_TRUE(apply({{"VSync", "Disabled"}, {"MaxFpsInGame", "240"}}).ok());
    simwin::update_json(machine.dir() / "state.json",
                        [](nlohmann::json& s) { s["game_reverts"] = {"VSync"}; });
    simwin::set_game_running(machine, true);
    simwin::set_game_running(machine, false);
    const auto v = view();
    ASSERT_TRUE(v.check);
    EXPECT_EQ(v.check->total, 2u);
    EXPECT_EQ(v.check->kept, 1u);
    ASSERT_EQ(v.check->reverted.size(), 1u);
    EXPECT_EQ(v.check->reverted[0], (std::vector<std::string>{"VSync", "Disabled", "Enabled"}));
    const auto r = restore();
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(read_bytes(main_file), original);
    EXPECT_FALSE(view().check);
}

TEST_F(GameConfig, RefusalsBeforeAnyFileWorkTouchNothing) {
    const std::string before = read_bytes(main_file);
    struct Case {
        TextPairs changes;
        const char* answer;
    };
    const Case cases[] = {
        {{}, "No hay cambios que aplicar"},
        {{{"Nope", "1"}}, "El ajuste Nope no existe en el archivo"},
        {{{"VSync", "Enabled"}, {"RendererWorkerCount", "99"}},
         "RendererWorkerCount: 99 esta fuera del rango 1 a 16"},
        {{{"GPUName", "x"}}, "GPUName no se puede editar desde Vantrel"},
    };
    for (const auto& c : cases) {
        auto r = apply(c.changes);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), c.answer);
    }
    simwin::set_game_running(machine, true);
    EXPECT_EQ(apply({{"VSync", "Disabled"}}).error(),
              "Cierra Call of Duty antes de aplicar: si el juego esta abierto sobrescribe el "
              "archivo al salir.");
    simwin::set_game_running(machine, false);
    EXPECT_EQ(read_bytes(main_file), before);
    EXPECT_TRUE(copies().empty());
    EXPECT_EQ(open_changes(), 0);
    fs::remove_all(dir);
    EXPECT_EQ(apply({{"VSync", "Disabled"}}).error(),
              "No se encontro el archivo de configuracion de Call of Duty. Abre el juego una vez y "
              "vuelve a intentarlo.");
}

TEST_F(GameConfig, FailuresWhileWritingPutEveryFileBack) {
    const std::string main_before = read_bytes(main_file);
    const std::string older_before = read_bytes(older_file);
    const std::string nothing = ". No se cambio nada: se restauraron los archivos originales.";
    struct Case {
        const char* name;
        FileFault fault;
        fs::path* at;
        std::string answer;
    };
    const Case cases[] = {
        {"second file cannot be written", FileFault::ReplaceFails, &older_file,
         "No se pudo escribir " + older_file.string() +
             ": The process cannot access the file because it is being used by another "
             "process." +
             nothing},
        {"short write", FileFault::ShortWrite, &older_file,
         "La verificacion fallo despues de escribir" + nothing},
        {"short write of the first file", FileFault::ShortWrite, &main_file,
         "La verificacion fallo despues de escribir" + nothing},
        {"no copy can be made", FileFault::CopyFromFails, &older_file,
         "No se pudo crear la copia de respaldo: Access is denied." + nothing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        machine.set_file_fault(c.fault, *c.at, true);
        auto r = apply({{"VSync", "Disabled"}});
        machine.set_file_fault(c.fault, *c.at, false);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), c.answer);
        EXPECT_EQ(read_bytes(main_file), main_before);
        EXPECT_EQ(read_bytes(older_file), older_before);
        EXPECT_EQ(open_changes(), 0);
    }
}

TEST_F(GameConfig, AFailedCopyBackIsNamedInTheAnswer) {
    // The second file cannot be written, and the first cannot be put back.
    machine.set_file_fault(FileFault::ReplaceFails, older_file, true);
    machine.set_file_fault(FileFault::CopyToFails, main_file, true);
    auto r = apply({{"VSync", "Disabled"}});
    ASSERT_FALSE(r.ok());
    const auto saved = copies();
    ASSERT_EQ(saved.size(), 2u);
    const fs::path main_copy =
        saved[0].filename().string().starts_with("s.1.0.cod24.txt0.") ? saved[0] : saved[1];
    EXPECT_EQ(r.error(), "No se pudo escribir " + older_file.string() +
                             ": The process cannot access the file because it is being used by "
                             "another process.. No se pudo devolver a su estado: " +
                             main_file.string() + " (copia: " + main_copy.string() + ").");
    EXPECT_NE(read_bytes(main_file).find("VSync@0;18436;1 = Disabled"), std::string::npos);
}

TEST_F(GameConfig, AChangeThatCannotBeRecordedPutsTheFilesBack) {
    const std::string before = read_bytes(main_file);
    {
        auto conn = state.db.lock();
        ASSERT_TRUE(conn->exec("CREATE TRIGGER refuse BEFORE INSERT ON changes BEGIN "
                               "SELECT RAISE(ABORT, 'refused'); END;")
                        .ok());
    }
    auto r = apply({{"VSync", "Disabled"}});
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().starts_with("No se pudo registrar el cambio (")) << r.error();
    EXPECT_TRUE(r.error().ends_with("); se restauraron los archivos originales.")) << r.error();
    EXPECT_EQ(read_bytes(main_file), before);
    // And when a copy back fails too, the answer says which file stays changed.
    machine.set_file_fault(FileFault::CopyToFails, older_file, true);
    r = apply({{"VSync", "Disabled"}});
    EXPECT_NE(
        r.error().find("). No se pudo devolver a su estado: " + older_file.string() + " (copia: "),
        std::string::npos)
        << r.error();
}

TEST_F(GameConfig, CopiesOfTheSameMillisecondGetAFreeName) {
    fs::create_directories(game_backup_dir(machine));
    ASSERT_TRUE(apply({{"VSync", "Disabled"}}).ok());
    ASSERT_TRUE(apply({{"VSync", "Enabled"}}).ok());
    std::set<std::string> names;
    for (const auto& c : copies()) names.insert(c.filename().string());
    EXPECT_EQ(names.size(), 4u);
}

TEST_F(GameConfig, RestoreGivesBackTheOriginalBytesNewestChangeFirst) {
    const std::string original = read_bytes(main_file);
    ASSERT_TRUE(apply({{"VSync", "Disabled"}}).ok());
    const std::string after_first = read_bytes(main_file);
    ASSERT_TRUE(apply({{"CapFps", "false"}}).ok());
    EXPECT_EQ(restore().value(), "Restaurado.");
    EXPECT_EQ(read_bytes(main_file), after_first);
    EXPECT_EQ(view().check, std::nullopt);
    EXPECT_EQ(restore().value(), "Restaurado.");
    EXPECT_EQ(read_bytes(main_file), original);
    EXPECT_EQ(restore().error(), "No hay un cambio pendiente de restaurar para este elemento");
}

TEST_F(GameConfig, RestoreRefusesBackupsOutsideItsFoldersBeforeCopyingAnything) {
    const std::string backup_dir = game_backup_dir(machine).string();
    const std::string copy = backup_dir + "/s.1.0.cod24.txt0.20250101_000000_000";
    std::ofstream(copy) << "A = 1\n";
    const std::string players = dir.string();
    struct Case {
        const char* name;
        std::string tweak;
        std::vector<FileBackup> files;
        std::string answer;
    };
    const Case cases[] = {
        {"another id",
         "reg:x",
         {{main_file.string(), copy}},
         "Respaldo de configuracion no valido"},
        {"file in a sub-folder",
         "game:config",
         {{players + "/sub/s.1.0.cod24.txt0", copy}},
         "Respaldo no valido: " + players + "/sub/s.1.0.cod24.txt0"},
        {"dot dot",
         "game:config",
         {{players + "/../players/s.1.0.cod24.txt0", copy}},
         "Respaldo no valido: " + players + "/../players/s.1.0.cod24.txt0"},
        {"not a settings file",
         "game:config",
         {{players + "/notes.txt", copy}},
         "Respaldo no valido: " + players + "/notes.txt"},
        {"copy outside the backup folder",
         "game:config",
         {{main_file.string(), dir.string() + "/s.1.0.cod24.txt1"}},
         "Respaldo no valido: " + main_file.string()},
        {"second entry bad, first not copied",
         "game:config",
         {{older_file.string(), copy}, {players + "/x.txt", copy}},
         "Respaldo no valido: " + players + "/x.txt"},
        {"copy gone",
         "game:config",
         {{main_file.string(), backup_dir + "/gone"}},
         "No se encontro la copia de respaldo " + backup_dir + "/gone"},
    };
    const std::string older_before = read_bytes(older_file);
    for (const auto& c : cases) {
        auto conn = state.db.lock();
        auto r = restore_game_config(*conn, machine, c.tweak, backup::GameConfig{c.files});
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(r.error(), c.answer) << c.name;
    }
    EXPECT_EQ(read_bytes(older_file), older_before);

    // A link in the settings file's place is not written through.
    const fs::path outside = tmp.path() / "outside.txt";
    std::ofstream(outside) << "keep";
    fs::remove(older_file);
    fs::create_symlink(outside, older_file);
    {
        auto conn = state.db.lock();
        auto r = restore_game_config(*conn, machine, "game:config",
                                     backup::GameConfig{{{older_file.string(), copy}}});
        EXPECT_EQ(r.error(), "Respaldo no valido: " + older_file.string());
    }
    EXPECT_EQ(read_bytes(outside), "keep");

    // While the game runs nothing is copied; afterwards the copy goes back and the expectation
    // is gone.
    {
        auto conn = state.db.lock();
        ASSERT_TRUE(settings_set(*conn, "game_cfg_expected", "{}").ok());
    }
    simwin::set_game_running(machine, true);
    {
        auto conn = state.db.lock();
        EXPECT_EQ(restore_game_config(*conn, machine, "game:config",
                                      backup::GameConfig{{{main_file.string(), copy}}})
                      .error(),
                  "Cierra Call of Duty antes de restaurar su configuracion.");
    }
    simwin::set_game_running(machine, false);
    auto conn = state.db.lock();
    ASSERT_TRUE(restore_game_config(*conn, machine, "game:config",
                                    backup::GameConfig{{{main_file.string(), copy}}})
                    .ok());
    EXPECT_EQ(read_bytes(main_file), "A = 1\n");
    EXPECT_EQ(settings_get(*conn, "game_cfg_expected"), std::nullopt);
}

}  // namespace
}  // namespace vantrel

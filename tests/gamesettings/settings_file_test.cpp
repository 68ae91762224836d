// Reading the game's settings files: names, groups, bytes and the line grammar.
#include "gamesettings/settings_file.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/record_json.h"
#include "platform/simwin/gamefiles.h"
#include "platform/simwin/machine.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

// Grammar and editability in one file (LF).
constexpr const char* kFixture1 =
    "// Archivo de ejemplo\n"
    "//\n"
    "//\n"
    "// Display\n"
    "// Modo de la ventana del juego\n"
    "DisplayMode@0;11806;1 = \"Fullscreen\" // one of Windowed, Fullscreen, , Borderless \n"
    "VSync = Enabled // one of Disabled, Enabled\n"
    "//\n"
    "// Graphics\n"
    "RendererWorkerCount@0;3310;5 = 4 // 1 to 16\n"
    "RendererWorkerCount@2;3310;5 = 4 // 1 to 16\n"
    "MaxFpsOutOfFocus = 60.000000 // 1 to 300\n"
    "CapFps = true\n"
    "QuotedBool = \"true\"\n"
    "CapitalBool = True\n"
    "WindowWidth = 1920 // 640 to 7680\n"
    "// Do Not Modify: valor calculado\n"
    "RecommendedQuality = High // one of Low, High\n"
    "Name:7 = x // one of x, y\n"
    "bad-name = 1 // 0 to 9\n"
    " = 5\n"
    "no equals sign here\n";

using Opts = std::optional<std::vector<std::string>>;
using Range = std::optional<std::pair<double, double>>;

TEST(SettingsFile, ParsesEveryKindOfLineOfTheGrammarFixture) {
    struct Want {
        const char* uid;
        const char* value;
        const char* desc;
        const char* section;
        Opts options;
        Range range;
        bool editable;
    };
    const std::vector<Want> want = {
        {"DisplayMode", "\"Fullscreen\"", "Modo de la ventana del juego", "Display",
         std::vector<std::string>{"Windowed", "Fullscreen", "Borderless"}, std::nullopt, true},
        {"VSync", "Enabled", "", "Display", std::vector<std::string>{"Disabled", "Enabled"},
         std::nullopt, true},
        {"RendererWorkerCount", "4", "", "Graphics", std::nullopt, std::pair{1.0, 16.0}, true},
        {"RendererWorkerCount@2", "4", "", "Graphics", std::nullopt, std::pair{1.0, 16.0}, true},
        {"MaxFpsOutOfFocus", "60.000000", "", "Graphics", std::nullopt, std::pair{1.0, 300.0},
         true},
        {"CapFps", "true", "", "Graphics", std::vector<std::string>{"true", "false"}, std::nullopt,
         true},
        {"QuotedBool", "\"true\"", "", "Graphics", std::nullopt, std::nullopt, false},
        {"CapitalBool", "True", "", "Graphics", std::nullopt, std::nullopt, false},
        {"WindowWidth", "1920", "", "Graphics", std::nullopt, std::pair{640.0, 7680.0}, false},
        {"RecommendedQuality", "High", "Do Not Modify: valor calculado", "Graphics",
         std::vector<std::string>{"Low", "High"}, std::nullopt, false},
        {"Name", "x", "", "Graphics", std::vector<std::string>{"x", "y"}, std::nullopt, true},
    };
    const auto got = parse_config(kFixture1);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(want[i].uid);
        EXPECT_EQ(got[i].uid, want[i].uid);
        EXPECT_EQ(got[i].value, want[i].value);
        EXPECT_EQ(got[i].desc, want[i].desc);
        EXPECT_EQ(got[i].section, want[i].section);
        EXPECT_EQ(got[i].options, want[i].options);
        EXPECT_EQ(got[i].range, want[i].range);
        EXPECT_EQ(got[i].editable, want[i].editable);
    }
    EXPECT_EQ(got[3].key, "RendererWorkerCount");
    EXPECT_EQ(got[3].idx, 2u);
}

TEST(SettingsFile, LineGrammarEdges) {
    struct Case {
        const char* line;
        std::optional<std::pair<std::string, std::uint32_t>> key_idx;
        const char* value;
    };
    const Case cases[] = {
        {"A@x;1 = 1", std::pair{std::string("A"), 0u}, "1"},
        {"A@+5;1 = 1", std::pair{std::string("A"), 5u}, "1"},
        {"A@-;1 = 1", std::pair{std::string("A"), 0u}, "1"},
        {"A@4294967295 = 1", std::pair{std::string("A"), 4294967295u}, "1"},
        {"A@4294967296 = 1", std::pair{std::string("A"), 0u}, "1"},
        {"A = http://x // c", std::pair{std::string("A"), 0u}, "http:"},
        {"  A.b_9 =   v v  ", std::pair{std::string("A.b_9"), 0u}, "v v"},
        {"\tA\t=\u00a0v\u2003// c\r", std::pair{std::string("A"), 0u}, "v"},
        {"\u3000A@2 = \"v\"\u00a0", std::pair{std::string("A"), 2u}, "\"v\""},
        {"\u00e9 = 1", std::nullopt, ""},
        {"// A = 1", std::nullopt, ""},
        {"A", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        const auto p = parse_config_line(c.line);
        ASSERT_EQ(p.has_value(), c.key_idx.has_value()) << c.line;
        if (!p) continue;
        EXPECT_EQ(p->key, c.key_idx->first) << c.line;
        EXPECT_EQ(p->idx, c.key_idx->second) << c.line;
        EXPECT_EQ(p->value, c.value) << c.line;
    }
}

// The read-back check's walk must find the same settings with the same values.
TEST(SettingsFile, TheSettingCursorAgreesWithTheFullParse) {
    const std::string files[] = {
        kFixture1,
        simwin::game_settings_crlf_bom().substr(3),
        simwin::game_settings_lf(),
        "A = 1\r\nB = \xff\xfe // 0 to 9\n\xc3 C@3 = x\r\n//\nD = \"q\"",
    };
    for (const auto& bytes : files) {
        const auto full = parse_config(bytes);
        SettingCursor cursor(bytes);
        for (const auto& e : full) {
            const auto parts = cursor.next();
            ASSERT_TRUE(parts) << e.uid;
            EXPECT_EQ(config_uid(parts->key, parts->idx), e.uid);
            EXPECT_EQ(parts->value, e.value);
        }
        EXPECT_FALSE(cursor.next()) << bytes;
    }
}

TEST(SettingsFile, RangesAndNumbersAreReadWithoutLocale) {
    struct Case {
        const char* text;
        std::optional<double> v;
    };
    const Case cases[] = {
        {"1.5", 1.5}, {"+2", 2.0}, {"-0.25", -0.25}, {"1e3", 1000.0}, {".5", 0.5},
        {"5.", 5.0},  {"1,5", {}}, {"0x10", {}},     {"inf", {}},     {"nan", {}},
        {"", {}},     {"1e", {}},  {" 1", {}},       {".", {}},       {"1e-999", 0.0},
    };
    for (const auto& c : cases) EXPECT_EQ(read_decimal(c.text), c.v) << c.text;
    EXPECT_EQ(read_decimal("1e999"), HUGE_VAL);

    // An overflowing bound is kept and written as null; "one of ," gives no options.
    const auto e = parse_config("A = 1 // 1e999 to 5\nB = 1 // one of ,\n");
    ASSERT_EQ(e.size(), 2u);
    EXPECT_NE(record_json::to_json(e[0]).find("\"range\":[null,5.0]"), std::string::npos)
        << record_json::to_json(e[0]);
    EXPECT_EQ(e[1].options, std::nullopt);
    EXPECT_EQ(e[1].range, std::nullopt);
}

TEST(SettingsFile, SectionsAndDescriptions) {
    const auto a = parse_config("//\n//\n// Display\nA = true\n");
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].section, "Display");
    EXPECT_EQ(a[0].desc, "");
    const auto b = parse_config("//\n\n// Display\nA = true\nB = true\n");
    EXPECT_EQ(b[0].section, "");
    EXPECT_EQ(b[0].desc, "Display");
    EXPECT_EQ(b[1].desc, "");
    // A line that is not a setting keeps the pending description.
    const auto c = parse_config("// desc\nnot a setting\nA = true\n");
    EXPECT_EQ(c[0].desc, "desc");
}

TEST(SettingsFile, ReadsBytesAndTheByteOrderMark) {
    testing::TempDir tmp;
    const auto write = [&](const char* name, const std::string& bytes) {
        std::ofstream(tmp.path() / name, std::ios::binary) << bytes;
        return tmp.path() / name;
    };
    auto only_bom = read_config_file(write("a", "\xEF\xBB\xBF"));
    ASSERT_TRUE(only_bom.ok());
    EXPECT_TRUE(only_bom->had_bom);
    EXPECT_EQ(only_bom->bytes, "");
    auto raw = read_config_file(write("b", "A = 1\r\n// caf\xE9\r\n"));
    ASSERT_TRUE(raw.ok());
    EXPECT_FALSE(raw->had_bom);
    EXPECT_EQ(raw->bytes, "A = 1\r\n// caf\xE9\r\n");  // kept as bytes
    // Invalid bytes read as replacement characters where a line is parsed.
    const auto e = parse_config("// caf\xE9\nA = true\n");
    EXPECT_EQ(e[0].desc, "caf\xEF\xBF\xBD");
    auto missing = read_config_file(tmp.path() / "none");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().rfind("No se pudo leer " + (tmp.path() / "none").string() + ": ", 0),
              0u)
        << missing.error();
}

class SettingsFolders : public ::testing::Test {
  protected:
    testing::TempDir tmp;
    simwin::SimMachine m{tmp.path() / "sim"};
    fs::path local = tmp.path() / "local" / "Activision" / "Call of Duty" / "players";
    fs::path docs = tmp.path() / "profile" / "Documents" / "Call of Duty" / "players";

    void SetUp() override {
        m.set_env("LOCALAPPDATA", (tmp.path() / "local").string());
        m.set_env("USERPROFILE", (tmp.path() / "profile").string());
        fs::create_directories(local);
        fs::create_directories(docs);
    }
    void file(const fs::path& dir, const char* name, int t) {
        std::ofstream(dir / name) << "A = true\n";
        fs::last_write_time(dir / name,
                            fs::file_time_type(std::chrono::seconds(1'700'000'000 + t)));
    }
};

TEST_F(SettingsFolders, ChoosesTheGroupWithTheNewestFile) {
    file(local, "s.1.0.cod24.txt0", 100);
    file(local, "s.1.0.cod24.txt1", 200);
    file(local, "S.1.0.COD25.TXT", 150);
    for (const char* other : {"s.1.0.cod24.bak", "settings.txt", "s.1.0.txt0"}) {
        file(local, other, 999);
    }
    auto f = find_config_files(m);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->game_tag, "cod24");
    EXPECT_EQ(f->files,
              (std::vector<fs::path>{local / "s.1.0.cod24.txt1", local / "s.1.0.cod24.txt0"}));

    // The same tag in a second folder is a group of its own; the newer one wins.
    file(docs, "s.1.0.cod24.txt0", 300);
    f = find_config_files(m);
    EXPECT_EQ(f->files, (std::vector<fs::path>{docs / "s.1.0.cod24.txt0"}));

    // A tie goes to the folder searched first.
    file(docs, "s.1.0.cod24.txt0", 200);
    f = find_config_files(m);
    EXPECT_EQ(f->files.front(), local / "s.1.0.cod24.txt1");

    // Only the group of one folder and tag: S.1.0.COD25.TXT made newest.
    file(local, "S.1.0.COD25.TXT", 500);
    f = find_config_files(m);
    EXPECT_EQ(f->game_tag, "cod25");
}

TEST_F(SettingsFolders, LinksAndFoldersNamedLikeSettingsFilesAreNotSettingsFiles) {
    const fs::path outside = tmp.path() / "outside.txt";
    std::ofstream(outside) << "A = true\n";
    fs::create_symlink(outside, docs / "s.1.0.cod24.txt0");
    fs::create_directory(local / "s.1.0.cod25.txt0");
    EXPECT_EQ(find_config_files(m), std::nullopt);
    file(docs, "s.1.0.cod24.txt1", 1);
    EXPECT_EQ(find_config_files(m)->files, (std::vector<fs::path>{docs / "s.1.0.cod24.txt1"}));
}

TEST_F(SettingsFolders, UnsetVariablesDropTheirFolders) {
    file(docs, "s.1.0.cod24.txt0", 1);
    m.set_env("USERPROFILE", std::nullopt);
    EXPECT_EQ(find_config_files(m), std::nullopt);
    file(local, "s.1.0.cod24.txt0", 1);
    EXPECT_TRUE(find_config_files(m));
    m.set_env("LOCALAPPDATA", std::nullopt);
    EXPECT_EQ(find_config_files(m), std::nullopt);
}

}  // namespace
}  // namespace vantrel

#include "core/store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>

#include "core/settings.h"
#include "platform/simwin/machine.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

TEST(Schema, IsTheDocumentedBatchAndKeepsItsLayoutInTheDatabase) {
    EXPECT_EQ(kSchema.size(), 837u);
    TempDir tmp;
    auto db = open_database(tmp.path());
    ASSERT_TRUE(db.ok()) << db.error();
    auto s = db->prepare("SELECT name, sql FROM sqlite_master WHERE type='table' ORDER BY name");
    std::map<std::string, std::string> tables;
    while (*s->step()) tables[*s->column_text(0)] = s->column_text(1).value_or("");
    EXPECT_EQ(tables.size(), 5u);  // the four tables and sqlite_sequence
    EXPECT_EQ(tables["settings"],
              "CREATE TABLE settings(key TEXT PRIMARY KEY, value TEXT NOT NULL)");
    EXPECT_EQ(tables["runs"],
              "CREATE TABLE runs(\n            id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
              "            started_at TEXT NOT NULL,\n            data TEXT NOT NULL\n        )");
    EXPECT_TRUE(tables["changes"].find("            restored_at TEXT,\n") != std::string::npos);
    auto idx = db->prepare(
        "SELECT count(*) FROM sqlite_master WHERE type IN ('index','view','trigger') AND sql IS "
        "NOT NULL");
    ASSERT_TRUE(*idx->step());
    EXPECT_EQ(idx->column_i64(0), 0);
}

// A file's permission bits in octal, as `ls` and `chmod` write them.
std::string mode_of(const fs::path& file) {
    char text[8];
    std::snprintf(text, sizeof text, "%o",
                  static_cast<unsigned>(fs::status(file).permissions() & fs::perms::mask));
    return text;
}
constexpr const char* kOwnerOnly = "600";

// A umask that lets others read what is created, for the life of the object.
struct PermissiveUmask {
    mode_t old = ::umask(022);
    ~PermissiveUmask() { ::umask(old); }
};

// Whatever the umask lets through, a new database and its journal are the owner's alone.
TEST(Schema, ANewDatabaseIsReadableByItsOwnerOnly) {
    PermissiveUmask umask;
    TempDir tmp;
    auto db = open_database(tmp.path());
    ASSERT_TRUE(db.ok()) << db.error();
    EXPECT_EQ(mode_of(tmp / "vantrel.db"), kOwnerOnly);
    ASSERT_TRUE(db->exec("BEGIN IMMEDIATE; INSERT INTO settings VALUES('k','v')").ok());
    ASSERT_TRUE(fs::exists(tmp / "vantrel.db-journal"));
    EXPECT_EQ(mode_of(tmp / "vantrel.db-journal"), kOwnerOnly);
    ASSERT_TRUE(db->exec("COMMIT").ok());
}

TEST(Schema, AnExistingDatabaseKeepsItsRows) {
    TempDir tmp;
    {
        auto db = open_database(tmp.path()).value();
        ASSERT_TRUE(settings_set(db, "auto_profile", "balanced").ok());
    }
    auto db = open_database(tmp.path()).value();
    EXPECT_EQ(settings_get(db, "auto_profile"), "balanced");
}

// What the start is told about the database it opens: nothing at a first start or a sound
// one; a database found empty or gone where one was made, or pages found damaged, by name.
TEST(Schema, TheStartIsToldWhatIsWrongWithTheDatabase) {
    const auto problems_of = [](const fs::path& dir) {
        std::vector<std::string> problems;
        auto db = open_database(dir, &problems);
        EXPECT_TRUE(db.ok()) << db.error();
        std::string all;
        for (const auto& p : problems) all += p + "\n";
        return all;
    };
    const std::string lost =
        " y se creo de nuevo: se perdieron el registro de cambios (lo aplicado antes ya no se "
        "puede deshacer desde Vantrel), las pruebas guardadas, el historial de controladores y "
        "los ajustes\n";
    TempDir tmp;
    EXPECT_EQ(problems_of(tmp.path()), "");  // a first start
    EXPECT_EQ(problems_of(tmp.path()), "");  // and the next
    {
        std::ofstream(tmp / "vantrel.db", std::ios::trunc);  // its bytes gone
    }
    EXPECT_EQ(problems_of(tmp.path()), "la base de datos local (vantrel.db) estaba vacia" + lost);
    EXPECT_EQ(problems_of(tmp.path()), "");
    fs::remove(tmp / "vantrel.db");
    EXPECT_EQ(problems_of(tmp.path()), "la base de datos local (vantrel.db) no estaba" + lost);

    // A page of the runs' rows overwritten: the quick check, run over every table, names it.
    {
        auto db = open_database(tmp.path()).value();
        ASSERT_TRUE(db.exec("BEGIN").ok());
        for (int i = 0; i < 400; ++i) {
            ASSERT_TRUE(
                db.exec("INSERT INTO runs(started_at,data) VALUES('t',printf('%.500c','x'))").ok());
        }
        ASSERT_TRUE(db.exec("COMMIT").ok());
    }
    {
        std::fstream f(tmp / "vantrel.db", std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(4096 * 20);
        const std::string junk(4096, '\x5a');
        f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
    }
    const std::string damaged = problems_of(tmp.path());
    EXPECT_TRUE(damaged.starts_with("la base de datos local (vantrel.db) esta danada: "))
        << damaged;
}

TEST(Settings, GetSetDelete) {
    TempDir tmp;
    auto db = open_database(tmp.path()).value();
    EXPECT_EQ(settings_get(db, "k"), std::nullopt);
    EXPECT_EQ(*settings_set(db, "k", "1"), 1);
    EXPECT_EQ(settings_get(db, "k"), "1");
    EXPECT_EQ(*settings_set(db, "k", "2"), 1);
    EXPECT_EQ(settings_get(db, "k"), "2");
    {
        auto count = db.prepare("SELECT count(*) FROM settings");
        ASSERT_TRUE(*count->step());
        EXPECT_EQ(count->column_i64(0), 1);
    }
    EXPECT_EQ(*settings_set(db, "empty", ""), 1);
    EXPECT_EQ(settings_get(db, "empty"), "");
    EXPECT_EQ(*settings_delete(db, "nope"), 0);
    EXPECT_EQ(*settings_delete(db, "k"), 1);
    EXPECT_EQ(settings_get(db, "k"), std::nullopt);
    ASSERT_TRUE(db.exec("DROP TABLE settings").ok());
    EXPECT_EQ(settings_get(db, "empty"), std::nullopt);
    EXPECT_FALSE(settings_set(db, "k", "v").ok());
}

class DataDir : public ::testing::Test {
  protected:
    TempDir tmp;
    simwin::SimMachine m{tmp.path() / "sim"};
    fs::path base = tmp.path() / "base";

    void SetUp() override { m.set_env("LOCALAPPDATA", base.string()); }
    fs::path legacy() { return base / "QuellVane" / "quell-vane.db"; }
    fs::path current() { return base / "Vantrel" / "vantrel.db"; }
};

TEST_F(DataDir, CopiesTheFormerDatabaseOnceWhenOursIsAbsent) {
    PermissiveUmask umask;
    write_file(legacy(), "old database");
    EXPECT_EQ(data_dir(m), base / "Vantrel");
    EXPECT_EQ(read_file(current()), "old database");
    EXPECT_EQ(fs::last_write_time(current()), fs::last_write_time(legacy()));
    EXPECT_EQ(mode_of(current()), kOwnerOnly);  // the former file was the umask's
    write_file(legacy(), "changed later");
    data_dir(m);
    EXPECT_EQ(read_file(current()), "old database");
}

TEST_F(DataDir, LeavesAnExistingDatabaseAlone) {
    write_file(legacy(), "old database");
    write_file(current(), "our database");
    data_dir(m);
    EXPECT_EQ(read_file(current()), "our database");
}

// A database whose information cannot be read is not "missing": nothing is copied over it.
TEST_F(DataDir, ADatabaseThatCannotBeInspectedIsNotReplaced) {
    write_file(legacy(), "old database");
    fs::create_directories(base);
    fs::create_symlink("Vantrel", base / "Vantrel");  // a loop: every lookup fails with ELOOP
    data_dir(m);
    std::error_code ec;
    (void)fs::symlink_status(current(), ec);
    EXPECT_TRUE(ec);
    EXPECT_EQ(ec.value(), ELOOP);
    EXPECT_FALSE(fs::exists(base / "Vantrel", ec));
}

TEST_F(DataDir, NothingIsCopiedFromAFolderOrALink) {
    fs::create_directories(legacy());
    data_dir(m);
    EXPECT_FALSE(fs::exists(current()));
    fs::remove(legacy());
    write_file(base / "elsewhere.db", "x");
    fs::create_symlink(base / "elsewhere.db", legacy());
    data_dir(m);
    EXPECT_FALSE(fs::exists(current()));
}

TEST_F(DataDir, IsItsOwnersAlone) {
    PermissiveUmask umask;
    EXPECT_EQ(mode_of(data_dir(m)), "700");
}

TEST_F(DataDir, BaseFolderFollowsTheVariable) {
    m.set_env("LOCALAPPDATA", std::nullopt);
    EXPECT_EQ(data_dir(m), m.temp_dir() / "Vantrel");
    m.set_env("LOCALAPPDATA", "");
    EXPECT_EQ(data_dir(m), fs::path("Vantrel"));  // relative to the working folder
    std::error_code ec;
    fs::remove(fs::path("Vantrel"), ec);
}

}  // namespace
}  // namespace vantrel

#include "core/changelog.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <map>

#include "core/store.h"
#include "core/timefmt.h"
#include "platform/host/host.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using testing::TempDir;

// A host whose clock and zone are fixed.
class FixedClock : public platform::HostPlatform {
  public:
    // 13:05:09 UTC with the offset of one hour gives 2025-03-01T14:05:09+01:00, the timestamp in
    // the first fixed vector. That lets a row written through this host be compared with that
    // hash.
    system_clock::time_point at = sys_days{2025y / 3 / 1} + 13h + 5min + 9s;
    seconds offset{3600};
    system_clock::time_point now() override { return at; }
    seconds utc_offset(system_clock::time_point) override { return offset; }
};

// The arguments are the previous hash, tweak id, title, backup text and timestamp. The second call
// takes the first result as its previous hash, as two consecutive rows would.
TEST(ChangeHash, MatchesFixedVectors) {
    EXPECT_EQ(change_hash("", "reg:game_mode", "Activar Game Mode", R"({"kind":"Reg","ops":[]})",
                          "2025-03-01T14:05:09+01:00"),
              "12192d7b0bbd1f9a7d4dc2a48bfe4646bcb531fa9af85f5b4a9b8626193a2a40");
    EXPECT_EQ(change_hash("12192d7b0bbd1f9a7d4dc2a48bfe4646bcb531fa9af85f5b4a9b8626193a2a40",
                          "note:pawnio", "t", R"({"kind":"Note","text":"x"})",
                          "2025-03-01T14:05:09+00:00"),
              "90a9d8b9016ce29c5a1f5988c3452044017818bb66ba742906d819730516d8bf");
}

TEST(Rfc3339, OffsetsZeroPositiveAndNegative) {
    // The 700 ms must be cut off; rounding would turn second 9 into 10 in the results below.
    const auto t = sys_days{2025y / 3 / 1} + 13h + 5min + 9s + 700ms;
    EXPECT_EQ(format_rfc3339(t, seconds(0)), "2025-03-01T13:05:09+00:00");
    EXPECT_EQ(format_rfc3339(t, seconds(3600)), "2025-03-01T14:05:09+01:00");
    EXPECT_EQ(format_rfc3339(t, seconds(-5 * 3600)), "2025-03-01T08:05:09-05:00");
    EXPECT_EQ(format_rfc3339(t, seconds(5 * 3600 + 1800)), "2025-03-01T18:35:09+05:30");
    // -12600 s is minus 3 h 30 min. Rounding the hours down instead of splitting the absolute
    // value would give -04 with 30 minutes.
    EXPECT_EQ(format_rfc3339(t, seconds(-(3 * 3600 + 1800))), "2025-03-01T09:35:09-03:30");
    // Crossing midnight backwards into the previous month.
    EXPECT_EQ(format_rfc3339(sys_days{2025y / 3 / 1} + 1h, seconds(-2 * 3600)),
              "2025-02-28T23:00:00-02:00");
}

// Members are built in this order: the database needs the directory's path, and in reverse it is
// closed before the directory object is destroyed.
class ChangeLog : public ::testing::Test {
  protected:
    TempDir tmp;
    FixedClock os;
    Db db = open_database(tmp.path()).value();

    // Returns the table oldest first, with columns by position: 0 tweak id, 1 applied, 2 restored,
    // 3 previous hash, 4 hash, 5 backup. An SQL NULL becomes "<null>" so that it differs from
    // stored text.
    std::vector<std::vector<std::string>> rows() {
        auto s = db.prepare(
            "SELECT tweak_id,applied_at,restored_at,prev_hash,hash,backup FROM changes ORDER BY "
            "id");
        std::vector<std::vector<std::string>> out;
        while (*s->step()) {
            std::vector<std::string> r;
            for (int i = 0; i < 6; ++i) r.push_back(s->column_text(i).value_or("<null>"));
            out.push_back(r);
        }
        return out;
    }
};

TEST_F(ChangeLog, RowsChainToTheNewestRowRestoredOrNot) {
    ASSERT_TRUE(record_change(db, os, "reg:game_mode", "Activar Game Mode", backup::Reg{}).ok());
    // Marks the row as restored directly in SQL. restored_at is not among the hashed texts, so the
    // row's hash stays valid and the next row can still chain to it.
    ASSERT_TRUE(
        db.exec("UPDATE changes SET restored_at='2025-03-01T15:00:00+01:00' WHERE id=1").ok());
    ASSERT_TRUE(record_change(db, os, "reg:game_mode", "Activar Game Mode", backup::Reg{}).ok());
    auto id =
        insert_change(db, os, "game:config", "Ajustes", R"({"kind":"GameConfig","files":[]})");
    ASSERT_TRUE(id.ok());
    EXPECT_EQ(*id, 3);
    const auto r = rows();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0][1], "2025-03-01T14:05:09+01:00");
    EXPECT_EQ(r[0][3], "");
    // Equals the first fixed vector, because id, title, backup text and time are the same.
    EXPECT_EQ(r[0][4], "12192d7b0bbd1f9a7d4dc2a48bfe4646bcb531fa9af85f5b4a9b8626193a2a40");
    EXPECT_EQ(r[0][5], R"({"kind":"Reg","ops":[]})");
    // Same second, same texts: the hashes still differ through the chain.
    EXPECT_EQ(r[1][3], r[0][4]);
    EXPECT_NE(r[1][4], r[0][4]);
    EXPECT_EQ(r[2][3], r[1][4]);
    EXPECT_EQ(r[1][2], "<null>");
}

// Rows 1 and 2 belong to the same tweak and row 3 to another. The lookup returns row 2, then row 1
// once row 2 is closed, then nothing. Any restored_at that is not NULL closes a row; here it is
// just 'x'.
TEST_F(ChangeLog, FindOpenChangeTakesTheNewestOpenRowOnly) {
    EXPECT_FALSE(find_open_change(db, "power:ultimate").has_value());
    ASSERT_TRUE(record_change(db, os, "power:ultimate", "Plan", backup::Power{"a"}).ok());
    ASSERT_TRUE(record_change(db, os, "power:ultimate", "Plan", backup::Power{"b"}).ok());
    ASSERT_TRUE(record_change(db, os, "reg:x", "X", backup::Reg{}).ok());
    auto open = find_open_change(db, "power:ultimate");
    ASSERT_TRUE(open.has_value());
    EXPECT_EQ(open->id, 2);
    EXPECT_EQ(open->backup, R"({"kind":"Power","prev_guid":"b"})");
    EXPECT_FALSE(open->restored_at.has_value());
    ASSERT_TRUE(db.exec("UPDATE changes SET restored_at='x' WHERE id=2").ok());
    EXPECT_EQ(find_open_change(db, "power:ultimate")->id, 1);
    ASSERT_TRUE(db.exec("UPDATE changes SET restored_at='x' WHERE id=1").ok());
    EXPECT_FALSE(find_open_change(db, "power:ultimate").has_value());
}

// The open rows are kept between two lookups; whatever changes the log meanwhile (another
// connection, this one by hand, a transaction undone, a dropped table) is seen by the next.
TEST_F(ChangeLog, FindOpenChangeSeesEveryChangeOfTheLog) {
    Db other = open_database(tmp.path()).value();
    const auto open_id = [&] {
        auto r = find_open_change_checked(db, "reg:x");
        if (!r) return std::string("error: ") + r.error();
        return *r ? std::to_string((*r)->id) : std::string("none");
    };
    const auto append = [&](Db& on) {
        return insert_change(on, os, "reg:x", "X", R"({"kind":"Reg","ops":[]})").value();
    };
    EXPECT_EQ(open_id(), "none");
    const auto first = append(db);
    EXPECT_EQ(open_id(), std::to_string(first));
    ASSERT_TRUE(mark_restored(db, first, "2025-03-01T15:00:00+01:00").ok());
    EXPECT_EQ(open_id(), "none");
    const auto second = append(other);  // another connection
    EXPECT_EQ(open_id(), std::to_string(second));
    ASSERT_TRUE(
        other.exec("UPDATE changes SET restored_at='x' WHERE id=" + std::to_string(second)).ok());
    EXPECT_EQ(open_id(), "none");
    ASSERT_TRUE(db.exec("UPDATE changes SET restored_at=NULL WHERE id=" + std::to_string(first))
                    .ok());  // this one, by hand
    EXPECT_EQ(open_id(), std::to_string(first));
    ASSERT_TRUE(db.exec("BEGIN").ok());
    ASSERT_TRUE(mark_restored(db, first, "x").ok());
    ASSERT_TRUE(db.exec("ROLLBACK").ok());  // undone
    EXPECT_EQ(open_id(), std::to_string(first));
    ASSERT_TRUE(db.exec("DROP TABLE changes").ok());
    EXPECT_TRUE(open_id().starts_with("error: no such table")) << open_id();
}

// A broken database must not read as "nothing open" for callers about to change the system.
TEST_F(ChangeLog, CheckedLookupFailsOnADatabaseError) {
    ASSERT_TRUE(db.exec("DROP TABLE changes").ok());
    // The plain lookup answers as if nothing were open, the same as for an unknown tweak; the
    // checked one passes the database error on.
    EXPECT_FALSE(find_open_change(db, "reg:x").has_value());
    auto checked = find_open_change_checked(db, "reg:x");
    ASSERT_FALSE(checked.ok());
    EXPECT_NE(checked.error().find("no such table"), std::string::npos) << checked.error();
}

TEST_F(ChangeLog, NotesAreRecordedAndTheirFailuresDropped) {
    record_note(db, os, "note:pawnio", "Driver", "Instalado");
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows()[0][5], R"({"kind":"Note","text":"Instalado"})");
    // query_only makes SQLite refuse writes on this connection while reads go on working, so
    // rows() can still be used to look.
    ASSERT_TRUE(db.exec("PRAGMA query_only=1").ok());
    record_note(db, os, "note:pawnio", "Driver", "otra");  // refused write: no sign of failure
    EXPECT_EQ(rows().size(), 1u);                          // and no row
    // Under the same refusal record_change does report the failure, unlike record_note.
    EXPECT_FALSE(record_change(db, os, "reg:x", "X", backup::Reg{}).ok());
    ASSERT_TRUE(db.exec("PRAGMA query_only=0").ok());
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows()[0][5], R"({"kind":"Note","text":"Instalado"})");
    // The chain goes on from the last row that was written.
    record_note(db, os, "note:pawnio", "Driver", "tercera");
    const auto r = rows();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[1][3], r[0][4]);
    EXPECT_EQ(r[1][5], R"({"kind":"Note","text":"tercera"})");
}

// What breaks the chain, row by row: a row whose `prev_hash` is not the hash of the row before
// it, or whose own hash does not cover its texts.
std::vector<std::string> chain_faults(Db& db) {
    auto s = db.prepare(
        "SELECT id,tweak_id,title,backup,applied_at,prev_hash,hash FROM changes ORDER BY id");
    std::vector<std::string> faults;
    // Starts empty, so the first row is expected to have an empty previous hash.
    std::string prev;
    while (*s->step()) {
        std::string c[7];
        for (int i = 1; i < 7; ++i) c[i] = s->column_text(i).value_or("");
        const std::string id = std::to_string(s->column_i64(0));
        if (c[5] != prev) faults.push_back("row " + id + " chains to " + c[5] + ", not " + prev);
        // Hashes with the previous hash stored in the row itself, not with prev, so a wrong link
        // is not reported a second time as a wrong hash.
        if (c[6] != change_hash(c[5], c[1], c[2], c[3], c[4]))
            faults.push_back("row " + id + " has a wrong hash");
        // Going on from the stored hash keeps one fault from being repeated for all later rows.
        prev = c[6];
    }
    return faults;
}

constexpr int kRowsPerWriter = 300;

// One writer of the test below, run as a process of its own (this test program started again):
// it opens the log, says it is ready, waits for the word and appends its rows as fast as it can.
TEST(ChangeLogWriter, DISABLED_AppendsWhenTold) {
    const char* dir = std::getenv("VANTREL_TEST_CHANGELOG_DIR");
    const char* tag = std::getenv("VANTREL_TEST_CHANGELOG_TAG");
    if (!dir || !tag) GTEST_SKIP() << "started by TwoProcessesAppendingAtOnceKeepOneChain";
    auto db = open_database(dir);
    ASSERT_TRUE(db.ok()) << db.error();
    platform::HostPlatform os;
    testing::write_file(fs::path(dir) / (std::string(tag) + ".ready"), "");
    ASSERT_TRUE(testing::eventually([&] { return fs::exists(fs::path(dir) / "go"); }));
    for (int i = 0; i < kRowsPerWriter; ++i) {
        // SQLite's wait for the lock is no queue: while the other writer appends row after row
        // (each commit slow on a busy disk), this one can find the log locked for longer than
        // its connection waits. A row refused so was not written, and is tried again until the
        // other writer lets go; any other error ends the writer.
        for (;;) {
            auto id = insert_change(*db, os, std::string("note:") + tag,
                                    "Fila " + std::to_string(i), R"({"kind":"Note","text":"x"})");
            if (id.ok()) break;
            ASSERT_EQ(id.error(), "database is locked");
        }
    }
}

// The database lock is per process; the newest hash is read and the row written as one
// transaction, so two processes appending at once still make one chain.
TEST(ChangeLogProcesses, TwoProcessesAppendingAtOnceKeepOneChain) {
    TempDir tmp;
    // Creates the database beforehand, so the two writers find it ready and do not both try to set
    // it up.
    ASSERT_TRUE(open_database(tmp.path()).ok());
    platform::HostPlatform host;
    // On Linux this link points to the running executable, whatever path it was started from.
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    std::vector<std::unique_ptr<platform::Child>> writers;
    for (const char* tag : {"a", "b"}) {
        ::setenv("VANTREL_TEST_CHANGELOG_DIR", tmp.path().c_str(), 1);
        ::setenv("VANTREL_TEST_CHANGELOG_TAG", tag, 1);
        // The writer learns its directory and tag from the environment, so both are set before
        // this call. Its DISABLED_ prefix requires the first flag, and the filter keeps the child
        // from running this test too and starting children of its own.
        auto spawned =
            host.spawn(self, {"--gtest_also_run_disabled_tests",
                              "--gtest_filter=ChangeLogWriter.DISABLED_AppendsWhenTold"});
        ASSERT_TRUE(std::holds_alternative<std::unique_ptr<platform::Child>>(spawned));
        writers.push_back(std::move(std::get<std::unique_ptr<platform::Child>>(spawned)));
    }
    ::unsetenv("VANTREL_TEST_CHANGELOG_DIR");
    ::unsetenv("VANTREL_TEST_CHANGELOG_TAG");
    // "go" is held back until both are ready; otherwise the first could finish its 300 rows before
    // the second began, and nothing would overlap.
    ASSERT_TRUE(testing::eventually(
        [&] { return fs::exists(tmp / "a.ready") && fs::exists(tmp / "b.ready"); }));
    testing::write_file(tmp / "go", "");
    for (auto& w : writers) {
        std::string out;
        // Reads the output to its end before waiting, so a child with much to print is not stuck
        // on a full pipe. The text is shown if its exit code is not 0.
        for (std::string chunk; !(chunk = w->read_some(4096)).empty();) out += chunk;
        EXPECT_EQ(w->wait(), 0u) << out;
    }

    auto db = open_database(tmp.path()).value();
    std::map<std::string, int> per_writer;
    auto s = db.prepare("SELECT tweak_id,count(*) FROM changes GROUP BY tweak_id");
    while (*s->step()) per_writer[*s->column_text(0)] = static_cast<int>(s->column_i64(1));
    // Shows that no row was lost or written twice. It also catches a writer that skipped its test,
    // since that exits with 0 as well.
    EXPECT_EQ(per_writer,
              (std::map<std::string, int>{{"note:a", kRowsPerWriter}, {"note:b", kRowsPerWriter}}));
    const auto faults = chain_faults(db);
    // The message is built just when the check fails, so front() is not called on an empty list.
    EXPECT_TRUE(faults.empty()) << faults.size() << " faults, first: " << faults.front();
}

}  // namespace
}  // namespace vantrel

#include "core/changelog.h"

#include <gtest/gtest.h>

#include "core/store.h"
#include "core/timefmt.h"
#include "platform/host/host.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

using namespace std::chrono;
using testing::TempDir;

// A host whose clock and zone are fixed.
class FixedClock : public platform::HostPlatform {
  public:
    system_clock::time_point at = sys_days{2025y / 3 / 1} + 13h + 5min + 9s;
    seconds offset{3600};
    system_clock::time_point now() override { return at; }
    seconds utc_offset(system_clock::time_point) override { return offset; }
};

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
    const auto t = sys_days{2025y / 3 / 1} + 13h + 5min + 9s + 700ms;
    EXPECT_EQ(format_rfc3339(t, seconds(0)), "2025-03-01T13:05:09+00:00");
    EXPECT_EQ(format_rfc3339(t, seconds(3600)), "2025-03-01T14:05:09+01:00");
    EXPECT_EQ(format_rfc3339(t, seconds(-5 * 3600)), "2025-03-01T08:05:09-05:00");
    EXPECT_EQ(format_rfc3339(t, seconds(5 * 3600 + 1800)), "2025-03-01T18:35:09+05:30");
    EXPECT_EQ(format_rfc3339(t, seconds(-(3 * 3600 + 1800))), "2025-03-01T09:35:09-03:30");
    // Crossing midnight backwards into the previous month.
    EXPECT_EQ(format_rfc3339(sys_days{2025y / 3 / 1} + 1h, seconds(-2 * 3600)),
              "2025-02-28T23:00:00-02:00");
}

class ChangeLog : public ::testing::Test {
  protected:
    TempDir tmp;
    FixedClock os;
    Db db = open_database(tmp.path()).value();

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
    EXPECT_EQ(r[0][4], "12192d7b0bbd1f9a7d4dc2a48bfe4646bcb531fa9af85f5b4a9b8626193a2a40");
    EXPECT_EQ(r[0][5], R"({"kind":"Reg","ops":[]})");
    // Same second, same texts: the hashes still differ through the chain.
    EXPECT_EQ(r[1][3], r[0][4]);
    EXPECT_NE(r[1][4], r[0][4]);
    EXPECT_EQ(r[2][3], r[1][4]);
    EXPECT_EQ(r[1][2], "<null>");
}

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

// A broken database must not read as "nothing open" for callers about to change the system.
TEST_F(ChangeLog, CheckedLookupFailsOnADatabaseError) {
    ASSERT_TRUE(db.exec("DROP TABLE changes").ok());
    EXPECT_FALSE(find_open_change(db, "reg:x").has_value());
    auto checked = find_open_change_checked(db, "reg:x");
    ASSERT_FALSE(checked.ok());
    EXPECT_NE(checked.error().find("no such table"), std::string::npos) << checked.error();
}

TEST_F(ChangeLog, NotesAreRecordedAndTheirFailuresDropped) {
    record_note(db, os, "note:pawnio", "Driver", "Instalado");
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows()[0][5], R"({"kind":"Note","text":"Instalado"})");
    ASSERT_TRUE(db.exec("PRAGMA query_only=1").ok());
    record_note(db, os, "note:pawnio", "Driver", "otra");  // refused write: no sign of failure
    EXPECT_EQ(rows().size(), 1u);                          // and no row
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

}  // namespace
}  // namespace vantrel

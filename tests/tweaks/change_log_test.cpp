/*
 * Checks the two read-only views of the change table: the list of recorded changes, newest first,
 * and the check of the hash chain that links each row to the one before it. Rows go in through
 * insert_change, which fills in the chain, and are then altered with plain SQL to imitate outside
 * edits. The views are called directly and also through the command dispatcher, to pin the JSON
 * the page receives. The connection is taken in short scopes that end before a view is called on
 * the same database.
 */
#include "tweaks/change_log.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "core/dispatch.h"
#include "support/engine.h"
#include "tweaks/commands.h"

namespace vantrel {
namespace {

// The helpers share the engine's one database, so the rows a test inserts are the ones its
// commands read.
class ChangeLogViews : public testing::SimEngine {
  protected:
    Database& db() { return state.db; }

    void insert(const std::string& tweak_id, const std::string& title,
                const std::string& backup = R"({"kind":"Note","text":"x"})") {
        auto conn = db().lock();
        ASSERT_TRUE(insert_change(*conn, machine, tweak_id, title, backup).ok());
    }
    // Titles and tweak ids count from 1. In a table whose numbering is fresh they therefore agree
    // with the row ids, which the SQL of the tests relies on.
    void insert_rows(int n) {
        for (int i = 1; i <= n; ++i)
            insert("reg:row" + std::to_string(i), "Cambio " + std::to_string(i));
    }
    // The text may hold several statements separated by semicolons, and it is printed when it
    // fails.
    void exec(const std::string& sql) {
        auto conn = db().lock();
        ASSERT_TRUE(conn->exec(sql).ok()) << sql;
    }
    // Keeps three outcomes apart: no value when the chain holds, the id of the first bad row, and
    // -1 for a database error, which is also recorded as a failure. Row ids here start at 1, so -1
    // cannot be taken for one.
    std::optional<std::int64_t> broken_at() {
        auto r = verify_log(db());
        EXPECT_TRUE(r.ok()) << r.error();
        return r.ok() ? *r : std::optional<std::int64_t>(-1);
    }

    // A command answered through the table, as the page receives it.
    std::pair<bool, std::string> invoke(const std::string& name, const std::string& args = "{}") {
        // The dispatcher is handed an executor that runs the task on the spot, so no second thread
        // is needed to get an answer.
        Dispatcher d([](std::function<void()> task) { task(); });
        register_tweaks_commands(d, engine);
        // The reply writes into this promise by reference, so it must outlive the call. It takes
        // one answer; setting a second would throw.
        std::promise<std::pair<bool, std::string>> answer;
        EXPECT_TRUE(d.invoke(name, args, Reply([&](bool ok, std::string json) {
                                 answer.set_value({ok, std::move(json)});
                             })));
        return answer.get_future().get();
    }
};

TEST_F(ChangeLogViews, AnEmptyTableListsNothingAndItsChainHolds) {
    // Both answers are successes: an empty list is "[]", and a chain without a broken row is
    // "null".
    EXPECT_EQ(invoke("change_log"), std::make_pair(true, std::string("[]")));
    EXPECT_EQ(invoke("verify_log"), std::make_pair(true, std::string("null")));
}

TEST_F(ChangeLogViews, RowsComeNewestFirstWithTheBackupAsTextAndRestoredAtOrNull) {
    // The quotes in the title and in the backup show that both are escaped as JSON text; the
    // backup is not embedded as an object.
    insert("reg:game_mode", "Activar \"Game Mode\"", R"({"kind":"Reg","ops":[]})");
    insert("restore_point", "Vantrel: Manual", R"({"kind":"Note"})");
    exec("UPDATE changes SET restored_at='2025-03-01T15:00:00+01:00' WHERE id=1");

    auto rows = change_log(db());
    ASSERT_TRUE(rows.ok()) << rows.error();
    ASSERT_EQ(rows->size(), 2u);
    EXPECT_EQ((*rows)[0].id, 2);
    EXPECT_EQ((*rows)[1].restored_at, "2025-03-01T15:00:00+01:00");

    const auto [ok, json] = invoke("change_log");
    ASSERT_TRUE(ok) << json;
    // The time of insertion is not known beforehand, so applied_at is taken from the rows read
    // above and the rest is spelled out.
    const std::string newest = R"({"id":2,"tweak_id":"restore_point","title":"Vantrel: Manual",)"
                               R"("backup":"{\"kind\":\"Note\"}","applied_at":")" +
                               (*rows)[0].applied_at + R"(","restored_at":null})";
    const std::string oldest =
        R"({"id":1,"tweak_id":"reg:game_mode","title":"Activar \"Game Mode\"",)"
        R"("backup":"{\"kind\":\"Reg\",\"ops\":[]}","applied_at":")" +
        (*rows)[1].applied_at + R"(","restored_at":"2025-03-01T15:00:00+01:00"})";
    EXPECT_EQ(json, "[" + newest + "," + oldest + "]");
}

TEST_F(ChangeLogViews, OnlyThe500NewestRowsAreListed) {
    {
        // One lock serves all 501 inserts, and the block gives it up before change_log asks for
        // the database.
        auto conn = db().lock();
        for (int i = 1; i <= 501; ++i) {
            ASSERT_TRUE(insert_change(*conn, machine, "reg:x", std::to_string(i), "{}").ok());
        }
    }
    auto rows = change_log(db());
    ASSERT_TRUE(rows.ok()) << rows.error();
    ASSERT_EQ(rows->size(), 500u);
    // With 501 rows and a limit of 500, the list runs from id 501 down to 2, and row 1 drops out.
    EXPECT_EQ(rows->front().id, 501);
    EXPECT_EQ(rows->back().id, 2);
    // The check is not bound by that limit. Had it begun at row 2, that row's link to row 1 would
    // have counted as a break, as it does when the first row is deleted.
    EXPECT_EQ(broken_at(), std::nullopt);
}

// Four chained rows, one thing done to them, the row the check names (none: the chain holds).
TEST_F(ChangeLogViews, TheChainCheckNamesTheFirstRowThatNoLongerFits) {
    struct Case {
        std::string what;
        std::string sql;
        std::optional<std::int64_t> broken;
    };
    // Deleting row 2 is noticed at row 3, whose prev_hash no longer matches the row before it.
    // Deleting row 4 goes unnoticed, since no later row refers to it. Marking a row restored
    // changes nothing because restored_at is not part of the hash.
    const Case cases[] = {
        {"an intact chain", "", std::nullopt},
        {"a tweak id edited", "UPDATE changes SET tweak_id='reg:otro' WHERE id=2", 2},
        {"a title edited", "UPDATE changes SET title='Cambio cualquiera' WHERE id=3", 3},
        {"a backup edited",
         "UPDATE changes SET backup='{\"kind\":\"Note\",\"text\":\"y\"}' WHERE id=2", 2},
        {"an applied_at edited",
         "UPDATE changes SET applied_at='2020-01-01T00:00:00+00:00' WHERE id=4", 4},
        {"a prev_hash edited", "UPDATE changes SET prev_hash='00' WHERE id=3", 3},
        {"a hash edited", "UPDATE changes SET hash=upper(hash) WHERE id=2", 2},
        {"the first row's prev_hash set", "UPDATE changes SET prev_hash='x' WHERE id=1", 1},
        {"a row restored", "UPDATE changes SET restored_at='2025-03-01T15:00:00+01:00' WHERE id=2",
         std::nullopt},
        {"the newest row deleted", "DELETE FROM changes WHERE id=4", std::nullopt},
        {"a middle row deleted", "DELETE FROM changes WHERE id=2", 3},
        {"the first row deleted", "DELETE FROM changes WHERE id=1", 2},
        // A row rewritten with a hash of its own texts still breaks at its successor.
        {"a row rehashed after an edit", "", 3},
        // Two edits: only the first is named.
        {"two rows edited",
         "UPDATE changes SET title='x' WHERE id=4; UPDATE changes SET title='y' WHERE id=2", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clearing sqlite_sequence restarts the AUTOINCREMENT numbering at 1. Without it the
        // second case would get ids 5 to 8, and its "WHERE id=2" would touch no row.
        exec("DELETE FROM changes; DELETE FROM sqlite_sequence");
        insert_rows(4);
        if (!c.sql.empty()) exec(c.sql);
        // This case needs a hash computed at run time, so its SQL cannot stand in the table. It is
        // recognised by its text, which must stay the same in both places.
        if (c.what == "a row rehashed after an edit") {
            auto conn = db().lock();
            auto s = conn->prepare(
                "SELECT prev_hash,tweak_id,backup,applied_at FROM changes WHERE id=2");
            ASSERT_TRUE(s.ok() && *s->step());
            // The arguments are prev_hash, tweak id, title, backup and time, with the new title in
            // third place. Row 2 then agrees with itself, but row 3 still carries the old hash of
            // row 2, so 3 is named.
            const std::string hash = change_hash(*s->column_text(0), *s->column_text(1), "Otro",
                                                 *s->column_text(2), *s->column_text(3));
            ASSERT_TRUE(
                conn->exec("UPDATE changes SET title='Otro', hash='" + hash + "' WHERE id=2").ok());
        }
        EXPECT_EQ(broken_at(), c.broken);
        const auto [ok, json] = invoke("verify_log");
        EXPECT_TRUE(ok);
        EXPECT_EQ(json, c.broken ? std::to_string(*c.broken) : "null");
    }
}

TEST_F(ChangeLogViews, DatabaseErrorsAreTheCommandsErrorsNeverAPartialListOrAVerdict) {
    insert_rows(2);
    // A row whose text column holds a null (a table altered outside the application).
    exec(
        "ALTER TABLE changes RENAME TO old_changes;"
        "CREATE TABLE changes(id INTEGER PRIMARY KEY AUTOINCREMENT, tweak_id TEXT, title TEXT,"
        " backup TEXT, applied_at TEXT, restored_at TEXT, prev_hash TEXT, hash TEXT);"
        "INSERT INTO changes SELECT * FROM old_changes;"
        "UPDATE changes SET title=NULL WHERE id=1");
    // Counting from 0, the title is column 2 after id and tweak_id, for both commands. Row 2 is
    // intact, yet it is not returned: one unreadable row fails the whole answer.
    EXPECT_EQ(invoke("change_log"),
              std::make_pair(
                  false, std::string(R"("Invalid column type Null at index: 2, name: title")")));
    EXPECT_EQ(invoke("verify_log"),
              std::make_pair(
                  false, std::string(R"("Invalid column type Null at index: 2, name: title")")));

    exec("DROP TABLE changes");
    // Called directly, the views return the bare message; through a command the same kind of text
    // arrives as a quoted JSON string.
    const auto list = change_log(db());
    const auto check = verify_log(db());
    ASSERT_FALSE(list.ok());
    ASSERT_FALSE(check.ok());
    EXPECT_EQ(list.error(), "no such table: changes");
    EXPECT_EQ(check.error(), "no such table: changes");
}

}  // namespace
}  // namespace vantrel

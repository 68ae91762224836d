#include "core/journal.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/store.h"
#include "platform/host/host.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

using testing::TempDir;

class Journal : public ::testing::Test {
  protected:
    TempDir tmp;
    platform::HostPlatform os;
    Db db = open_database(tmp.path()).value();
    const Backup before = backup::Service{"Fax", "Auto"};

    int count(const char* table) {
        auto s = db.prepare(std::string("SELECT count(*) FROM ") + table);
        EXPECT_TRUE(*s->step());
        return static_cast<int>(s->column_i64(0));
    }
    // The change log's rows: tweak id, title, backup.
    std::vector<std::vector<std::string>> rows() {
        auto s = db.prepare("SELECT tweak_id,title,backup FROM changes ORDER BY id");
        std::vector<std::vector<std::string>> out;
        while (*s->step()) {
            out.push_back({s->column_text(0).value_or(""), s->column_text(1).value_or(""),
                           s->column_text(2).value_or("")});
        }
        return out;
    }
    void refuse_inserts_into(const char* table) {
        ASSERT_TRUE(db.exec(std::string("CREATE TRIGGER refuse BEFORE INSERT ON ") + table +
                            " BEGIN SELECT RAISE(ABORT, 'disco lleno'); END")
                        .ok());
    }
};

// The entry with its backup is on disk while the change runs, and the row replaces it after.
TEST_F(Journal, TheEntryIsWrittenBeforeTheChangeAndGivesWayToTheRow) {
    // The log's open rows are known before; the journal's writes keep them in step.
    ASSERT_FALSE(find_open_change_checked(db, "svc:Fax").value().has_value());
    std::vector<PendingChange> seen;
    const Status s = journaled_change(
        db, os, "svc:Fax", "Servicio Fax a Manual", before,
        [&] {
            // Another connection reads the entry: it was committed before the change.
            Db other = Db::open(tmp.path() / "vantrel.db").value();
            seen = pending_changes(other).value();
            EXPECT_EQ(count("changes"), 0);
            return ChangeOutcome::made();
        },
        [](std::string e) { return ChangeOutcome::failed(e, true); });
    ASSERT_TRUE(s.ok()) << s.error();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].tweak_id, "svc:Fax");
    EXPECT_EQ(seen[0].title, "Servicio Fax a Manual");
    EXPECT_EQ(seen[0].backup, write_backup_json(before));
    EXPECT_EQ(rows(), (std::vector<std::vector<std::string>>{
                          {"svc:Fax", "Servicio Fax a Manual", write_backup_json(before)}}));
    EXPECT_EQ(count("pending_changes"), 0);
    const auto open = find_open_change_checked(db, "svc:Fax").value();
    ASSERT_TRUE(open.has_value());
    EXPECT_EQ(open->backup, write_backup_json(before));
}

// The row is the change log's own: chained like any other, its hash over the same texts.
TEST_F(Journal, TheRowChainsLikeARecordedOne) {
    ASSERT_TRUE(record_change(db, os, "reg:x", "X", backup::Reg{}).ok());
    ASSERT_TRUE(journaled_change(
                    db, os, "svc:Fax", "T", before, [] { return ChangeOutcome::made(); },
                    [](std::string e) { return ChangeOutcome::failed(e, true); })
                    .ok());
    auto s = db.prepare(
        "SELECT prev_hash,hash,tweak_id,title,backup,applied_at FROM changes ORDER BY id");
    std::vector<std::vector<std::string>> r;
    while (*s->step()) {
        std::vector<std::string> row;
        for (int i = 0; i < 6; ++i) row.push_back(s->column_text(i).value_or(""));
        r.push_back(row);
    }
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[1][0], r[0][1]);
    EXPECT_EQ(r[1][1], change_hash(r[1][0], r[1][2], r[1][3], r[1][4], r[1][5]));
}

TEST_F(Journal, NoEntryNoChange) {
    refuse_inserts_into("pending_changes");
    bool ran = false;
    const Status s = journaled_change(
        db, os, "svc:Fax", "T", before,
        [&] {
            ran = true;
            return ChangeOutcome::made();
        },
        [](std::string e) { return ChangeOutcome::failed(e, true); });
    ASSERT_FALSE(s.ok());
    EXPECT_NE(s.error().find("disco lleno"), std::string::npos) << s.error();
    EXPECT_FALSE(ran);
    EXPECT_EQ(count("changes"), 0);
}

// Whatever ends the change without its row, the entry stays exactly while the system may hold
// part of the change.
TEST_F(Journal, TheEntryStaysWhileTheSystemMayBeChanged) {
    struct Case {
        const char* name;
        ChangeOutcome change;
        bool refuse_row;
        bool undo_as_before;
        const char* error;  // "" for success
        int entries;
        int rows;
    };
    const Case cases[] = {
        {"made", ChangeOutcome::made(), false, true, "", 0, 1},
        {"already so", ChangeOutcome::as_it_was(), false, true, "", 0, 0},
        {"failed, put back", ChangeOutcome::failed("no", true), false, true, "no", 0, 0},
        {"failed, part stays", ChangeOutcome::failed("no", false), false, true, "no", 1, 0},
        {"row refused, undone", ChangeOutcome::made(), true, true, "deshecho", 0, 0},
        {"row refused, undo failed", ChangeOutcome::made(), true, false, "deshecho", 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(db.exec("DELETE FROM changes; DELETE FROM pending_changes; DROP TRIGGER IF "
                            "EXISTS refuse")
                        .ok());
        if (c.refuse_row) refuse_inserts_into("changes");
        std::string undo_saw;
        const Status s = journaled_change(
            db, os, "svc:Fax", "T", before, [&] { return c.change; },
            [&](std::string e) {
                undo_saw = e;
                return ChangeOutcome::failed("deshecho", c.undo_as_before);
            });
        EXPECT_EQ(s.ok() ? "" : s.error(), c.error);
        if (c.refuse_row) {
            EXPECT_NE(undo_saw.find("disco lleno"), std::string::npos) << undo_saw;
        }
        EXPECT_EQ(count("pending_changes"), c.entries);
        EXPECT_EQ(count("changes"), c.rows);
    }
}

TEST(WithNote, OneStopBetweenTheErrorAndTheNote) {
    const std::pair<const char*, const char*> cases[] = {
        {"database is locked", "database is locked. Se deshizo el cambio."},
        {"Cancelado.", "Cancelado. Se deshizo el cambio."},
        {"powershell (codigo 1): falta:", "powershell (codigo 1): falta: Se deshizo el cambio."},
        {"linea\n", "linea. Se deshizo el cambio."},
        {"", "Se deshizo el cambio."},
    };
    for (const auto& [error, expected] : cases) {
        EXPECT_EQ(with_note(error, "Se deshizo el cambio."), expected) << error;
    }
}

// The start-up's side: an undo that records what it was given, refused when told to.
std::vector<std::string> undone;
bool refuse_undo = false;

Status undo_service_for_test(const UndoRequest& r, const backup::Service& b) {
    if (refuse_undo) return fail("Se cancelo la solicitud de permisos");
    undone.push_back(std::string(r.tweak_id) + "=" + b.prev_start);
    return {};
}
Status undo_group_for_test(const UndoRequest&, const backup::PerfGroup& b) {
    undone.push_back("group:" + b.user);
    return {};
}

class Reconcile : public Journal {
  protected:
    Reconcile() {
        register_undo<backup::Service, undo_service_for_test>();
        register_undo<backup::PerfGroup, undo_group_for_test>(Unfinished::Record);
        undone.clear();
        refuse_undo = false;
    }
    Elevation elevation;
    std::vector<Reconciled> reconcile() {
        Database database(std::move(db));
        auto out = reconcile_pending_changes(os, elevation, database);
        db = Db::open(tmp.path() / "vantrel.db").value();
        return out;
    }
};

TEST_F(Reconcile, PutsBackNewestFirstOrRecordsTheRow) {
    ASSERT_TRUE(write_pending_change(db, "svc:Fax", "Fax", backup::Service{"Fax", "Auto"}).ok());
    ASSERT_TRUE(write_pending_change(db, "svc:Fax", "Fax", backup::Service{"Fax", "Manual"}).ok());
    ASSERT_TRUE(write_pending_change(db, "fps:perf_group", "Grupo", backup::PerfGroup{"ana"}).ok());
    ASSERT_TRUE(db.exec("INSERT INTO pending_changes(tweak_id,title,backup) "
                        "VALUES('reg:x','X','{\"kind\":')")
                    .ok());
    const auto out = reconcile();
    // Newest first, so that the oldest backup is the one left in place.
    EXPECT_EQ(undone, (std::vector<std::string>{"svc:Fax=Manual", "svc:Fax=Auto"}));
    ASSERT_EQ(out.size(), 4u);
    EXPECT_TRUE(out[0].recorded);  // unreadable: kept in the log, where restoring it says why
    EXPECT_NE(out[0].detail.find("Respaldo ilegible"), std::string::npos) << out[0].detail;
    EXPECT_TRUE(out[1].recorded);  // a kind that keeps the change: recorded, never undone
    EXPECT_FALSE(out[1].undone);
    EXPECT_TRUE(out[2].undone);
    EXPECT_TRUE(out[3].undone);
    EXPECT_EQ(rows(), (std::vector<std::vector<std::string>>{
                          {"reg:x", "X", "{\"kind\":"},
                          {"fps:perf_group", "Grupo", R"({"kind":"PerfGroup","user":"ana"})"}}));
    EXPECT_EQ(count("pending_changes"), 0);
}

TEST_F(Reconcile, AFailedUndoKeepsTheChangeRestorableFromTheLog) {
    ASSERT_TRUE(write_pending_change(db, "svc:Fax", "Fax", before).ok());
    refuse_undo = true;
    const auto out = reconcile();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_FALSE(out[0].undone);
    EXPECT_TRUE(out[0].recorded);
    EXPECT_EQ(out[0].detail, "Se cancelo la solicitud de permisos");
    EXPECT_EQ(
        rows(),
        (std::vector<std::vector<std::string>>{{"svc:Fax", "Fax", write_backup_json(before)}}));
    EXPECT_EQ(count("pending_changes"), 0);
}

TEST_F(Reconcile, AnEntryWhoseRowCannotBeWrittenWaitsForTheNextStart) {
    ASSERT_TRUE(write_pending_change(db, "fps:perf_group", "Grupo", backup::PerfGroup{"ana"}).ok());
    refuse_inserts_into("changes");
    const auto out = reconcile();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_FALSE(out[0].recorded);
    EXPECT_NE(out[0].detail.find("disco lleno"), std::string::npos) << out[0].detail;
    EXPECT_EQ(count("pending_changes"), 1);
    EXPECT_EQ(count("changes"), 0);
}

}  // namespace
}  // namespace vantrel

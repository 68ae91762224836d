#include "core/changelog.h"

#include <array>
#include <atomic>

#include "core/text.h"
#include "core/timefmt.h"

#include <memory>
#include <set>
#include <unordered_map>

namespace vantrel {

namespace {

// The open rows of the log by tweak id, read with one pass over the log and kept while the
// database is as this connection last read it: no other connection has committed since (the
// database's data version), no table has changed (its schema version), and this one has changed no
// row but through `insert_change` and `mark_restored`, which keep the list. A lookup of a tweak
// with no open row then costs no pass over every row.
struct OpenRows {
    std::int64_t data_version = -1;
    sqlite3_int64 changes = -1;  // this connection's count of changed rows when in step
    std::unordered_map<std::string, std::set<std::int64_t>> by_tweak;
};

OpenRows& open_rows_of(Db& db) {
    auto& slot = db.log_cache();
    if (!slot) slot = std::make_shared<OpenRows>();
    return *static_cast<OpenRows*>(slot.get());
}

// The database's data version joined with its schema's: either changes when another
// connection commits, the second also when this one changes a table (a dropped log).
Result<std::int64_t> data_version(Db& db) {
    auto stmt = db.prepare(
        "SELECT d.data_version,s.schema_version FROM pragma_data_version AS d,"
        "pragma_schema_version AS s");
    if (!stmt) return std::move(stmt).take_error();
    auto row = stmt->step();
    if (!row) return std::move(row).take_error();
    if (!*row) return fail("PRAGMA data_version");
    return (stmt->column_i64(0) << 32) ^ stmt->column_i64(1);
}

// The list, read again when it is not in step.
Result<const OpenRows*> current_open_rows(Db& db) {
    OpenRows& rows = open_rows_of(db);
    auto version = data_version(db);
    if (!version) return std::move(version).take_error();
    const sqlite3_int64 changes = sqlite3_total_changes64(db.handle());
    if (rows.data_version == *version && rows.changes == changes) return &rows;
    rows.data_version = -1;
    rows.by_tweak.clear();
    auto stmt = db.prepare("SELECT id,tweak_id FROM changes WHERE restored_at IS NULL");
    if (!stmt) return std::move(stmt).take_error();
    for (;;) {
        auto row = stmt->step();
        if (!row) {
            rows.by_tweak.clear();
            return std::move(row).take_error();
        }
        if (!*row) break;
        rows.by_tweak[stmt->column_text(1).value_or("")].insert(stmt->column_i64(0));
    }
    rows.data_version = *version;
    rows.changes = changes;
    return &rows;
}

// After this connection's own change of rows: `keep` updates the list when it was in step
// before (`changes_before`) and no transaction is open that could still undo the change.
template <class F>
void keep_open_rows(Db& db, sqlite3_int64 changes_before, F&& keep) {
    OpenRows& rows = open_rows_of(db);
    if (rows.changes != changes_before || sqlite3_get_autocommit(db.handle()) == 0) {
        rows.changes = -1;
        return;
    }
    keep(rows);
    rows.changes = sqlite3_total_changes64(db.handle());
}

constexpr const char* kOpenRow =
    "SELECT id,tweak_id,title,backup,applied_at,restored_at FROM changes\n"
    "         WHERE id=?1 AND tweak_id=?2 AND restored_at IS NULL";

constexpr const char* kFindOpen =
    "SELECT id,tweak_id,title,backup,applied_at,restored_at FROM changes\n"
    "         WHERE tweak_id=?1 AND restored_at IS NULL ORDER BY id DESC LIMIT 1";

// The read of the newest hash and the insert, inside the caller's transaction.
Result<std::int64_t> append_change(Db& db, platform::Platform& os, std::string_view tweak_id,
                                   std::string_view title, std::string_view backup_json) {
    // A failed read of the newest hash chains the row to "": the change is still recorded, and
    // the chain check names this row later.
    std::string prev_hash;
    if (auto stmt = db.prepare("SELECT hash FROM changes ORDER BY id DESC LIMIT 1")) {
        if (auto row = stmt->step(); row && *row) prev_hash = stmt->column_text(0).value_or("");
    }
    const std::string applied_at = local_now_rfc3339(os);
    const std::string hash = change_hash(prev_hash, tweak_id, title, backup_json, applied_at);
    auto stmt = db.prepare(
        "INSERT INTO changes(tweak_id,title,backup,applied_at,prev_hash,hash) "
        "VALUES(?1,?2,?3,?4,?5,?6)");
    if (!stmt) return std::move(stmt).take_error();
    const std::string_view values[] = {tweak_id, title, backup_json, applied_at, prev_hash, hash};
    for (int i = 0; i < 6; ++i) {
        if (auto s = stmt->bind_text(i + 1, values[i]); !s) return std::move(s).take_error();
    }
    if (auto r = stmt->execute(); !r) return std::move(r).take_error();
    return db.last_insert_rowid();
}

}  // namespace

namespace {

// The row a statement of `kOpenRow` or `kFindOpen` stands on.
ChangeLogEntry entry_of(const Stmt& stmt) {
    ChangeLogEntry e;
    e.id = stmt.column_i64(0);
    e.tweak_id = stmt.column_text(1).value_or("");
    e.title = stmt.column_text(2).value_or("");
    e.backup = stmt.column_text(3).value_or("");
    e.applied_at = stmt.column_text(4).value_or("");
    e.restored_at = stmt.column_text(5);
    return e;
}

}  // namespace

Result<std::optional<ChangeLogEntry>> find_open_change_checked(Db& db, std::string_view tweak_id) {
    auto rows = current_open_rows(db);
    if (!rows) return std::move(rows).take_error();
    const auto open = (*rows)->by_tweak.find(std::string(tweak_id));
    if (open == (*rows)->by_tweak.end() || open->second.empty()) {
        return std::optional<ChangeLogEntry>();
    }
    {
        // The newest open row, by its id.
        auto stmt = db.prepare(kOpenRow);
        if (!stmt) return std::move(stmt).take_error();
        if (auto s = stmt->bind_i64(1, *open->second.rbegin()); !s) {
            return std::move(s).take_error();
        }
        if (auto s = stmt->bind_text(2, tweak_id); !s) return std::move(s).take_error();
        auto row = stmt->step();
        if (!row) return std::move(row).take_error();
        if (*row) return std::optional<ChangeLogEntry>(entry_of(*stmt));
    }
    // Not there after all: the list is read again next time, and the log searched now.
    open_rows_of(db).changes = -1;
    auto stmt = db.prepare(kFindOpen);
    if (!stmt) return std::move(stmt).take_error();
    if (auto s = stmt->bind_text(1, tweak_id); !s) return std::move(s).take_error();
    auto row = stmt->step();
    if (!row) return std::move(row).take_error();
    if (!*row) return std::optional<ChangeLogEntry>();
    return std::optional<ChangeLogEntry>(entry_of(*stmt));
}

std::optional<ChangeLogEntry> find_open_change(Db& db, std::string_view tweak_id) {
    auto r = find_open_change_checked(db, tweak_id);
    if (!r) return std::nullopt;
    return std::move(r).value();
}

std::string change_hash(std::string_view prev_hash, std::string_view tweak_id,
                        std::string_view title, std::string_view backup,
                        std::string_view applied_at) {
    std::string input;
    input.reserve(prev_hash.size() + tweak_id.size() + title.size() + backup.size() +
                  applied_at.size() + 4);
    input.append(prev_hash).push_back('\0');
    input.append(tweak_id).push_back('\0');
    input.append(title).push_back('\0');
    input.append(backup).push_back('\0');
    input.append(applied_at);
    return text::sha256_hex(input);
}

Result<std::int64_t> insert_change(Db& db, platform::Platform& os, std::string_view tweak_id,
                                   std::string_view title, std::string_view backup_json) {
    // The newest hash is read and the row written in one immediate transaction: the write lock
    // is taken before the read (waiting out the connection's busy timeout), so no other
    // connection, in this process or another, can append between the two.
    const sqlite3_int64 changes_before = sqlite3_total_changes64(db.handle());
    if (auto s = db.exec("BEGIN IMMEDIATE"); !s) return std::move(s).take_error();
    auto id = append_change(db, os, tweak_id, title, backup_json);
    if (id) {
        if (auto s = db.exec("COMMIT"); !s) id = std::move(s).take_error();
    }
    if (!id) {
        (void)db.exec("ROLLBACK");
        open_rows_of(db).changes = -1;
        return id;
    }
    keep_open_rows(db, changes_before,
                   [&](OpenRows& rows) { rows.by_tweak[std::string(tweak_id)].insert(*id); });
    return id;
}

Status mark_restored(Db& db, std::int64_t id, std::string_view restored_at) {
    const sqlite3_int64 changes_before = sqlite3_total_changes64(db.handle());
    auto stmt = db.prepare("UPDATE changes SET restored_at=?1 WHERE id=?2");
    if (!stmt) return std::move(stmt).take_error();
    if (auto s = stmt->bind_text(1, restored_at); !s) return std::move(s).take_error();
    if (auto s = stmt->bind_i64(2, id); !s) return std::move(s).take_error();
    if (auto r = stmt->execute(); !r) {
        open_rows_of(db).changes = -1;
        return std::move(r).take_error();
    }
    // No row changed (a trigger ignored the update): the row is still open, and so in the list.
    if (sqlite3_total_changes64(db.handle()) == changes_before) return {};
    keep_open_rows(db, changes_before, [&](OpenRows& rows) {
        for (auto& [tweak, ids] : rows.by_tweak) ids.erase(id);
    });
    return {};
}

Status record_change(Db& db, platform::Platform& os, std::string_view tweak_id,
                     std::string_view title, const Backup& backup) {
    auto r = insert_change(db, os, tweak_id, title, write_backup_json(backup));
    if (!r) return std::move(r).take_error();
    return {};
}

void record_note(Db& db, platform::Platform& os, std::string_view tweak_id, std::string_view title,
                 std::string_view text) {
    (void)record_change(db, os, tweak_id, title, backup::Note{std::string(text)});
}

namespace {

std::array<std::atomic<UndoFn>, std::variant_size_v<Backup>>& undo_table() {
    static std::array<std::atomic<UndoFn>, std::variant_size_v<Backup>> table{};
    return table;
}

}  // namespace

void detail::set_undo(std::size_t kind, UndoFn undo) {
    undo_table()[kind].store(undo);
}

Status undo_backup(const UndoRequest& request, const Backup& backup) {
    if (const auto* note = std::get_if<backup::Note>(&backup)) return fail(note->text);
    const UndoFn undo = undo_table()[backup.index()].load();
    if (!undo) return fail("Este tipo de cambio no se puede restaurar");
    return undo(request, backup);
}

}  // namespace vantrel

#include "core/journal.h"

#include <algorithm>

#include "core/timefmt.h"

namespace vantrel {

const std::string_view kPendingChangesSchema =
    "CREATE TABLE IF NOT EXISTS pending_changes(\n"
    "            id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "            tweak_id TEXT NOT NULL,\n"
    "            title TEXT NOT NULL,\n"
    "            backup TEXT NOT NULL\n"
    "        );";

namespace {

Status delete_pending(Db& db, std::int64_t id) {
    auto stmt = db.prepare("DELETE FROM pending_changes WHERE id=?1");
    if (!stmt) return std::move(stmt).take_error();
    if (auto s = stmt->bind_i64(1, id); !s) return std::move(s).take_error();
    if (auto r = stmt->execute(); !r) return std::move(r).take_error();
    return {};
}

Result<std::optional<PendingChange>> read_pending(Db& db, std::int64_t id) {
    auto stmt = db.prepare("SELECT id,tweak_id,title,backup FROM pending_changes WHERE id=?1");
    if (!stmt) return std::move(stmt).take_error();
    if (auto s = stmt->bind_i64(1, id); !s) return std::move(s).take_error();
    auto row = stmt->step();
    if (!row) return std::move(row).take_error();
    if (!*row) return std::optional<PendingChange>();
    return std::optional<PendingChange>(
        PendingChange{stmt->column_i64(0), stmt->column_text(1).value_or(""),
                      stmt->column_text(2).value_or(""), stmt->column_text(3).value_or("")});
}

}  // namespace

Result<std::int64_t> write_pending_change(Db& db, std::string_view tweak_id, std::string_view title,
                                          const Backup& backup) {
    const std::string json = write_backup_json(backup);
    std::int64_t id = 0;
    Status written = write_beside_log(db, [&](Db& d) -> Status {
        auto stmt =
            d.prepare("INSERT INTO pending_changes(tweak_id,title,backup) VALUES(?1,?2,?3)");
        if (!stmt) return std::move(stmt).take_error();
        const std::string_view values[] = {tweak_id, title, json};
        for (int i = 0; i < 3; ++i) {
            if (auto s = stmt->bind_text(i + 1, values[i]); !s) return s;
        }
        // Outside a transaction the insert commits on its own, synced to disk before it
        // answers.
        if (auto r = stmt->execute(); !r) return std::move(r).take_error();
        id = d.last_insert_rowid();
        return {};
    });
    if (!written) return std::move(written).take_error();
    return id;
}

Status complete_pending_change(Db& db, platform::Platform& os, std::int64_t id) {
    auto entry = read_pending(db, id);
    if (!entry) return std::move(entry).take_error();
    if (!*entry) return fail("El cambio en curso ya no figura en el registro");
    auto row = insert_change_with(db, os, (*entry)->tweak_id, (*entry)->title, (*entry)->backup,
                                  [id](Db& d) { return delete_pending(d, id); });
    if (!row) return std::move(row).take_error();
    return {};
}

Status drop_pending_change(Db& db, std::int64_t id) {
    return write_beside_log(db, [id](Db& d) { return delete_pending(d, id); });
}

Result<std::vector<PendingChange>> pending_changes(Db& db) {
    auto stmt = db.prepare("SELECT id,tweak_id,title,backup FROM pending_changes ORDER BY id");
    if (!stmt) return std::move(stmt).take_error();
    std::vector<PendingChange> out;
    for (;;) {
        auto row = stmt->step();
        if (!row) return std::move(row).take_error();
        if (!*row) return out;
        out.push_back({stmt->column_i64(0), stmt->column_text(1).value_or(""),
                       stmt->column_text(2).value_or(""), stmt->column_text(3).value_or("")});
    }
}

std::string with_note(std::string_view error, std::string_view note) {
    std::string out(error);
    while (!out.empty() && (out.back() == ' ' || out.back() == '\n')) out.pop_back();
    if (out.empty()) return std::string(note);
    const char last = out.back();
    out += last == '.' || last == ':' || last == '!' || last == '?' ? " " : ". ";
    out += note;
    return out;
}

std::vector<Reconciled> reconcile_pending_changes(platform::Platform& os, Elevation& elevation,
                                                  Database& db) {
    auto conn = db.lock();
    std::vector<Reconciled> out;
    auto entries = pending_changes(*conn);
    if (!entries) {
        out.push_back({"", "", false, false, entries.error()});
        return out;
    }
    std::reverse(entries->begin(), entries->end());
    for (const PendingChange& entry : *entries) {
        Reconciled r{entry.tweak_id, entry.title, false, false, {}};
        auto parsed = parse_backup(entry.backup);
        if (parsed && unfinished_policy(*parsed) == Unfinished::PutBack) {
            Status undone = undo_backup({os, elevation, conn, entry.tweak_id}, *parsed);
            if (undone) {
                r.undone = true;
                if (auto s = drop_pending_change(*conn, entry.id); !s) r.detail = s.error();
                out.push_back(std::move(r));
                continue;
            }
            r.detail = undone.error();
        } else if (!parsed) {
            r.detail = "Respaldo ilegible: " + parsed.error();
        }
        // Kept as the change log's row: restoring it from there puts the backup back.
        if (auto s = complete_pending_change(*conn, os, entry.id); s) {
            r.recorded = true;
        } else {
            r.detail = with_note(r.detail, s.error());
        }
        out.push_back(std::move(r));
    }
    return out;
}

}  // namespace vantrel

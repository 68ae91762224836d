#include "core/changelog.h"

#include <array>
#include <atomic>

#include "core/text.h"
#include "core/timefmt.h"

namespace vantrel {

namespace {

constexpr const char* kFindOpen =
    "SELECT id,tweak_id,title,backup,applied_at,restored_at FROM changes\n"
    "         WHERE tweak_id=?1 AND restored_at IS NULL ORDER BY id DESC LIMIT 1";

}  // namespace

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

Result<std::optional<ChangeLogEntry>> find_open_change_checked(Db& db, std::string_view tweak_id) {
    auto stmt = db.prepare(kFindOpen);
    if (!stmt) return std::move(stmt).take_error();
    if (auto s = stmt->bind_text(1, tweak_id); !s) return std::move(s).take_error();
    auto row = stmt->step();
    if (!row) return std::move(row).take_error();
    if (!*row) return std::optional<ChangeLogEntry>();
    ChangeLogEntry e;
    e.id = stmt->column_i64(0);
    e.tweak_id = stmt->column_text(1).value_or("");
    e.title = stmt->column_text(2).value_or("");
    e.backup = stmt->column_text(3).value_or("");
    e.applied_at = stmt->column_text(4).value_or("");
    e.restored_at = stmt->column_text(5);
    return std::optional<ChangeLogEntry>(std::move(e));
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
    if (auto s = db.exec("BEGIN IMMEDIATE"); !s) return std::move(s).take_error();
    auto id = append_change(db, os, tweak_id, title, backup_json);
    if (id) {
        if (auto s = db.exec("COMMIT"); !s) id = std::move(s).take_error();
    }
    if (!id) (void)db.exec("ROLLBACK");
    return id;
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

std::array<std::atomic<Unfinished>, std::variant_size_v<Backup>>& unfinished_table() {
    static std::array<std::atomic<Unfinished>, std::variant_size_v<Backup>> table{};
    return table;
}

}  // namespace

void detail::set_undo(std::size_t kind, UndoFn undo, Unfinished unfinished) {
    unfinished_table()[kind].store(unfinished);
    undo_table()[kind].store(undo);
}

Unfinished unfinished_policy(const Backup& backup) {
    if (!undo_table()[backup.index()].load()) return Unfinished::Record;
    return unfinished_table()[backup.index()].load();
}

Status undo_backup(const UndoRequest& request, const Backup& backup) {
    if (const auto* note = std::get_if<backup::Note>(&backup)) return fail(note->text);
    const UndoFn undo = undo_table()[backup.index()].load();
    if (!undo) return fail("Este tipo de cambio no se puede restaurar");
    return undo(request, backup);
}

}  // namespace vantrel

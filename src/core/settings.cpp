/*
 * Each function prepares one statement, binds its texts by 1-based index and runs it. The two
 * writers pass on the error of the first step that fails, while the getter turns it into an empty
 * optional.
 */
#include "core/settings.h"

namespace vantrel {

std::optional<std::string> settings_get(Db& db, std::string_view key) {
    auto stmt = db.prepare("SELECT value FROM settings WHERE key=?1");
    if (!stmt) return std::nullopt;
    if (!stmt->bind_text(1, key)) return std::nullopt;
    auto row = stmt->step();
    // `!row` is a failed step, `!*row` one that found no row; column 0 is read only after both are
    // ruled out.
    if (!row || !*row) return std::nullopt;
    return stmt->column_text(0);
}

Result<std::int64_t> settings_set(Db& db, std::string_view key, std::string_view value) {
    auto stmt = db.prepare(
        "INSERT INTO settings(key,value) VALUES(?1,?2) ON CONFLICT(key) DO UPDATE SET "
        "value=excluded.value");
    if (!stmt) return std::move(stmt).take_error();
    if (auto s = stmt->bind_text(1, key); !s) return std::move(s).take_error();
    if (auto s = stmt->bind_text(2, value); !s) return std::move(s).take_error();
    return stmt->execute();
}

Result<std::int64_t> settings_delete(Db& db, std::string_view key) {
    auto stmt = db.prepare("DELETE FROM settings WHERE key = ?1");
    if (!stmt) return std::move(stmt).take_error();
    if (auto s = stmt->bind_text(1, key); !s) return std::move(s).take_error();
    return stmt->execute();
}

}  // namespace vantrel

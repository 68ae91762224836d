// The change log: one hash-chained row per change made to the system, with what undoes it.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "core/backup.h"
#include "core/db.h"
#include "core/result.h"

namespace vantrel::platform {
class Platform;
}

namespace vantrel {

struct ChangeLogEntry {
    std::int64_t id = 0;
    std::string tweak_id;
    std::string title;
    std::string backup;
    std::string applied_at;
    std::optional<std::string> restored_at;
};

// The reply form of a row: the stored backup text passed on as a string.
template <class R, class V>
requires std::same_as<std::remove_const_t<R>, ChangeLogEntry>
void for_each_field(R& r, V&& v) {
    v("id", r.id);
    v("tweak_id", r.tweak_id);
    v("title", r.title);
    v("backup", r.backup);
    v("applied_at", r.applied_at);
    v("restored_at", r.restored_at);
}

// The newest open change of a tweak id, or none. What the log's open rows are is kept between
// two calls while no other connection has written and this one has changed rows only through
// the functions here: the answer costs the same however long the log. A database error also reads
// as none: use `find_open_change_checked` before changing the system.
std::optional<ChangeLogEntry> find_open_change(Db& db, std::string_view tweak_id);
// As above, but a database error is an error, never "no open change".
Result<std::optional<ChangeLogEntry>> find_open_change_checked(Db& db, std::string_view tweak_id);

// Lower-case hexadecimal SHA-256 over the five texts joined by single zero bytes.
std::string change_hash(std::string_view prev_hash, std::string_view tweak_id,
                        std::string_view title, std::string_view backup,
                        std::string_view applied_at);

// Appends one row chained to the newest one; answers its id.
Result<std::int64_t> insert_change(Db& db, platform::Platform& os, std::string_view tweak_id,
                                   std::string_view title, std::string_view backup_json);
Status record_change(Db& db, platform::Platform& os, std::string_view tweak_id,
                     std::string_view title, const Backup& backup);
// Marks a row as restored at `restored_at`.
Status mark_restored(Db& db, std::int64_t id, std::string_view restored_at);
// Records a note; failures are dropped.
void record_note(Db& db, platform::Platform& os, std::string_view tweak_id, std::string_view title,
                 std::string_view text);

}  // namespace vantrel

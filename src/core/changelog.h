// The change log: one hash-chained row per change made to the system, with what undoes it.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "core/backup.h"
#include "core/db.h"
#include "core/programs.h"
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

// The restore table: what undoes each kind of backup. The module whose changes leave a kind
// registers its undo when it registers its commands, so that it holds both halves of its
// changes; `undo_backup` dispatches by the backup's kind. One table for the process: registering
// a kind again replaces its entry.
struct UndoRequest {
    platform::Platform& os;
    Elevation& elevation;
    Database::Locked& conn;  // held by the caller for the whole undo
    std::string_view tweak_id;
};

// Checks a backup against what its module itself changes and reverses the change, up to (not
// including) marking the row restored.
using UndoFn = Status (*)(const UndoRequest& request, const Backup& backup);

namespace detail {
void set_undo(std::size_t kind, UndoFn undo);

template <class B, std::size_t I = 0>
constexpr std::size_t backup_kind() {
    static_assert(I < std::variant_size_v<Backup>, "not a kind of backup");
    if constexpr (std::is_same_v<std::variant_alternative_t<I, Backup>, B>) {
        return I;
    } else {
        return backup_kind<B, I + 1>();
    }
}

template <class B, Status (*Undo)(const UndoRequest&, const B&)>
Status undo_as(const UndoRequest& request, const Backup& backup) {
    return Undo(request, std::get<B>(backup));
}
}  // namespace detail

// register_undo<backup::Power, undo_power>() makes `undo_power` the undo of every Power backup.
template <class B, Status (*Undo)(const UndoRequest&, const B&)>
void register_undo() {
    detail::set_undo(detail::backup_kind<B>(), &detail::undo_as<B, Undo>);
}

// The undo of the backup's kind. A note is never undone (its text is the error), and neither is
// a kind no module registered.
Status undo_backup(const UndoRequest& request, const Backup& backup);

}  // namespace vantrel

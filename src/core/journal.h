// The journal of changes under way: before a change touches the system, what it is and what
// undoes it are written durably to `pending_changes`, a table of its own beside the change log's
// chain; the row in `changes` is recorded and the journal's entry removed in one transaction
// once the change is made. An entry found at start-up is a change that a crash cut short: it is
// reconciled before any command is served.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/backup.h"
#include "core/changelog.h"
#include "core/db.h"
#include "core/programs.h"
#include "core/result.h"

namespace vantrel::platform {
class Platform;
}

namespace vantrel {

// The table's definition, part of the database's schema.
extern const std::string_view kPendingChangesSchema;

// One entry of the journal.
struct PendingChange {
    std::int64_t id = 0;
    std::string tweak_id;
    std::string title;
    std::string backup;  // the stored form of the change's `Backup`
};

// Writes the entry and commits it (to disk, before the system is touched); answers its id.
Result<std::int64_t> write_pending_change(Db& db, std::string_view tweak_id, std::string_view title,
                                          const Backup& backup);
// Appends the entry's row to the change log, with its own backup, and removes the entry, in
// one transaction.
Status complete_pending_change(Db& db, platform::Platform& os, std::int64_t id);
// Removes the entry of a change that left the system as it was.
Status drop_pending_change(Db& db, std::int64_t id);
// Every entry, oldest first.
Result<std::vector<PendingChange>> pending_changes(Db& db);

// A note after an error text: ". " between them unless the error ends in a stop of its own.
std::string with_note(std::string_view error, std::string_view note);

// What a change under the journal did. `Made`: the system changed, its row is recorded.
// `AsItWas`: the system already was so; nothing is recorded. `Failed`: the change's error,
// with whether the system is as it was before (then the entry goes; otherwise it stays, and the
// next start reconciles it).
struct ChangeOutcome {
    enum class Kind { Made, AsItWas, Failed };
    Kind kind = Kind::Made;
    std::string error;
    bool as_before = true;

    static ChangeOutcome made() { return {}; }
    static ChangeOutcome as_it_was() { return {Kind::AsItWas, {}, true}; }
    static ChangeOutcome failed(std::string error, bool as_before) {
        return {Kind::Failed, std::move(error), as_before};
    }
};

namespace detail {
template <class WithDb, class Change, class Undo>
Status journaled(WithDb&& with_db, platform::Platform& os, std::string_view tweak_id,
                 std::string_view title, const Backup& backup, Change&& change, Undo&& undo) {
    auto entry = with_db([&](Db& db) { return write_pending_change(db, tweak_id, title, backup); });
    if (!entry) return std::move(entry).take_error();
    ChangeOutcome done = change();
    if (done.kind == ChangeOutcome::Kind::Made) {
        auto recorded = with_db([&](Db& db) { return complete_pending_change(db, os, *entry); });
        if (recorded) return {};
        done = undo(recorded.error());
        done.kind = ChangeOutcome::Kind::Failed;
    }
    // An entry that cannot be removed now is reconciled at the next start.
    if (done.as_before) {
        (void)with_db([&](Db& db) { return drop_pending_change(db, *entry); });
    }
    if (done.kind == ChangeOutcome::Kind::Failed) return fail(std::move(done.error));
    return {};
}
}  // namespace detail

// One change to the system under the journal: the entry with `backup` is written before
// `change()` runs; a change made is recorded with the same backup and its entry removed
// together. When the row cannot be recorded, `undo(error)` puts the system back and answers
// how that went (its error text and whether the system is as before). Each change to the system
// that the change log can undo goes through here.
template <class Change, class Undo>
Status journaled_change(Db& db, platform::Platform& os, std::string_view tweak_id,
                        std::string_view title, const Backup& backup, Change&& change,
                        Undo&& undo) {
    return detail::journaled([&](auto&& step) { return step(db); }, os, tweak_id, title, backup,
                             std::forward<Change>(change), std::forward<Undo>(undo));
}

// As above, with the database's lock taken for each of the journal's writes only, not while
// the change runs.
template <class Change, class Undo>
Status journaled_change(Database& db, platform::Platform& os, std::string_view tweak_id,
                        std::string_view title, const Backup& backup, Change&& change,
                        Undo&& undo) {
    return detail::journaled(
        [&](auto&& step) {
            auto locked = db.lock();
            return step(*locked);
        },
        os, tweak_id, title, backup, std::forward<Change>(change), std::forward<Undo>(undo));
}

// What the start-up did with one entry.
struct Reconciled {
    std::string tweak_id;
    std::string title;
    bool undone = false;    // the backed-up state was put back
    bool recorded = false;  // the change is in the change log, to be restored from there
    std::string detail;     // why it was not undone, or the database's error
};

// Reconciles every entry, newest first: a kind that puts back what it changed is undone by its
// registered undo and its entry removed; a kind that keeps the change, or whose undo fails, is
// recorded as its row so that restoring it brings the backed-up state back. An entry whose row
// cannot be written stays for the next start.
std::vector<Reconciled> reconcile_pending_changes(platform::Platform& os, Elevation& elevation,
                                                  Database& db);

}  // namespace vantrel

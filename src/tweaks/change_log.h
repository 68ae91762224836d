// The change log as the user sees it: its newest rows, and the walk of its hash chain that
// names the first row that no longer fits.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/changelog.h"
#include "core/db.h"
#include "core/result.h"

namespace vantrel {

// At most the 500 newest rows, newest first; a database error fails the whole list.
Result<std::vector<ChangeLogEntry>> change_log(Database& db);

// None while every row's prev_hash is the hash of the row before it ("" for the first) and its
// hash covers its own texts; otherwise the id of the first row that fails. A row that cannot be
// read is the database's error, never a broken chain.
Result<std::optional<std::int64_t>> verify_log(Database& db);

}  // namespace vantrel

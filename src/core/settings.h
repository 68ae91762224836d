// The settings table as a key/value store. Every call goes to the database; the caller holds
// the database lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/db.h"
#include "core/result.h"

namespace vantrel {

// The value, or none when the key has no row or the query fails.
std::optional<std::string> settings_get(Db& db, std::string_view key);
// An upsert; answers the number of rows changed.
Result<std::int64_t> settings_set(Db& db, std::string_view key, std::string_view value);
Result<std::int64_t> settings_delete(Db& db, std::string_view key);

}  // namespace vantrel

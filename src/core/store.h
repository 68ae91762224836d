// The local store: the data folder and its database with the application's schema.
#pragma once

#include <filesystem>
#include <string_view>

#include "core/db.h"
#include "core/result.h"
#include "platform/platform.h"

namespace vantrel {

// The four tables, as one batch of statements kept in the database as written.
extern const std::string_view kSchema;

// The data folder: "Vantrel" under LOCALAPPDATA (the system's temporary folder when that
// variable is not set), created when missing. The former release's database is copied in
// once, only while "vantrel.db" is truly absent, and never over an existing file; the copy is
// made readable by its owner only. Never fails.
std::filesystem::path data_dir(platform::Platform& os);

// Opens the data folder's database and applies the schema. A database it creates is readable
// and writable by its owner only.
Result<Db> open_database(const std::filesystem::path& dir);

}  // namespace vantrel

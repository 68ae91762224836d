// The local store: the data folder and its database with the application's schema.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/db.h"
#include "core/result.h"
#include "platform/platform.h"

namespace vantrel {

// The four tables, as one batch of statements kept in the database as written.
extern const std::string_view kSchema;

// The data folder: "Vantrel" under LOCALAPPDATA (the system's temporary folder when that
// variable is not set), created when missing, its owner's alone. The former release's database is
// copied in once, only while "vantrel.db" is truly absent, and never over an existing file; the
// copy is made readable by its owner only. Never fails.
std::filesystem::path data_dir(platform::Platform& os);

// Opens the data folder's database and applies the schema. A database it creates is readable
// and writable by its owner only. The folder keeps a mark once it has held a database, so that
// a database found empty (or gone) where one was made is told from a first start. What is wrong
// with the database it opens (that, or pages SQLite's quick check finds damaged) goes to
// `problems`, in the words the start-up says them.
Result<Db> open_database(const std::filesystem::path& dir,
                         std::vector<std::string>* problems = nullptr);

}  // namespace vantrel

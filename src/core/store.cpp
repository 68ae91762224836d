#include "core/store.h"

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

namespace vantrel {

namespace fs = std::filesystem;

namespace {

// The database is the user's alone: created readable and writable by its owner only before
// SQLite opens it (SQLite would create it by the umask, and its journal takes the database's
// permissions). On Windows the data folder lies in the user's own profile, whose access list
// every file there inherits.
void create_owner_only(const fs::path& file) {
#ifndef _WIN32
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) ::close(fd);
#else
    (void)file;
#endif
}

// A copied database keeps the source's permissions: made the owner's alone.
void restrict_to_owner(const fs::path& file) {
#ifndef _WIN32
    std::error_code ec;
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace,
                    ec);
#else
    (void)file;
#endif
}

}  // namespace

const std::string_view kSchema =
    "CREATE TABLE IF NOT EXISTS changes(\n"
    "            id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "            tweak_id TEXT NOT NULL,\n"
    "            title TEXT NOT NULL,\n"
    "            backup TEXT NOT NULL,\n"
    "            applied_at TEXT NOT NULL,\n"
    "            restored_at TEXT,\n"
    "            prev_hash TEXT NOT NULL,\n"
    "            hash TEXT NOT NULL\n"
    "        );\n"
    "        CREATE TABLE IF NOT EXISTS runs(\n"
    "            id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "            started_at TEXT NOT NULL,\n"
    "            data TEXT NOT NULL\n"
    "        );\n"
    "        CREATE TABLE IF NOT EXISTS driver_history(\n"
    "            id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "            at TEXT NOT NULL,\n"
    "            device TEXT NOT NULL,\n"
    "            action TEXT NOT NULL,\n"
    "            detail TEXT NOT NULL\n"
    "        );\n"
    "        CREATE TABLE IF NOT EXISTS settings(key TEXT PRIMARY KEY, value TEXT NOT NULL);";

fs::path data_dir(platform::Platform& os) {
    const auto local = os.env("LOCALAPPDATA");
    const fs::path base = local ? platform::utf8_path(*local) : os.temp_dir();
    const fs::path dir = base / "Vantrel";
    std::error_code ec;
    fs::create_directories(dir, ec);

    const fs::path db = dir / "vantrel.db";
    const fs::path legacy = base / "QuellVane" / "quell-vane.db";
    // Only a database that is truly not there is replaced by the former one; a file that merely
    // cannot be inspected is left alone, and the copy never overwrites.
    if (fs::symlink_status(db, ec).type() == fs::file_type::not_found && !os.is_link(db) &&
        platform::is_plain_file(os, legacy)) {
        if (!os.copy_file(legacy, db, /*fail_if_exists=*/true)) restrict_to_owner(db);
    }
    return dir;
}

Result<Db> open_database(const fs::path& dir) {
    create_owner_only(dir / "vantrel.db");
    auto db = Db::open(dir / "vantrel.db");
    if (!db) return db;
    if (auto s = db->exec(std::string(kSchema)); !s) return std::move(s).take_error();
    return db;
}

}  // namespace vantrel

#include "core/store.h"

#include "core/journal.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <fstream>
#include <optional>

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

// Creates the data folder's own level (its parents as usual) its owner's alone, as the files
// in it are. On Windows the folder inherits the access list of the user's profile.
void create_folder(const fs::path& dir) {
    std::error_code ec;
    fs::create_directories(dir.parent_path(), ec);
#ifndef _WIN32
    ::mkdir(dir.c_str(), 0700);
#else
    fs::create_directory(dir, ec);
#endif
}

// Beside the database once it has been made: a database missing, or found with no bytes, where
// this mark is has lost what it held.
constexpr const char* kMadeMark = "vantrel.db.made";

constexpr const char* kWhatIsLost =
    "se perdieron el registro de cambios (lo aplicado antes ya no se puede deshacer desde "
    "Vantrel), las pruebas guardadas, el historial de controladores y los ajustes";

// SQLite's quick check over every page: its first findings, none when the database is sound.
std::optional<std::string> quick_check(Db& db) {
    auto stmt = db.prepare("PRAGMA quick_check(5)");
    if (!stmt) return stmt.error();
    std::string found;
    for (;;) {
        auto row = stmt->step();
        if (!row) return found.empty() ? row.error() : found + "; " + row.error();
        if (!*row) break;
        const std::string line = stmt->column_text(0).value_or("");
        if (line == "ok") continue;
        if (!found.empty()) found += "; ";
        found += line;
    }
    if (found.empty()) return std::nullopt;
    return found;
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
    create_folder(dir);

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

Result<Db> open_database(const fs::path& dir, std::vector<std::string>* problems) {
    const fs::path file = dir / "vantrel.db";
    std::error_code ec;
    const bool made_before = fs::exists(dir / kMadeMark, ec);
    const auto status = fs::symlink_status(file, ec);
    std::optional<std::string> lost;
    if (made_before && status.type() == fs::file_type::not_found) {
        lost = "no estaba";
    } else if (made_before && status.type() == fs::file_type::regular &&
               fs::file_size(file, ec) == 0 && !ec) {
        lost = "estaba vacia";
    }
    create_owner_only(file);
    auto db = Db::open(file);
    if (!db) return db;
    if (auto s = db->exec(std::string(kSchema)); !s) return std::move(s).take_error();
    if (auto s = db->exec(std::string(kPendingChangesSchema)); !s) {
        return std::move(s).take_error();
    }
    if (!made_before) {
        std::ofstream(dir / kMadeMark) << "vantrel.db\n";
        restrict_to_owner(dir / kMadeMark);
    }
    if (problems) {
        if (lost) {
            problems->push_back("la base de datos local (vantrel.db) " + *lost +
                                " y se creo de nuevo: " + kWhatIsLost);
        }
        if (auto damage = quick_check(*db)) {
            problems->push_back("la base de datos local (vantrel.db) esta danada: " + *damage);
        }
    }
    return db;
}

}  // namespace vantrel

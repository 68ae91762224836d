#include "core/db.h"

namespace vantrel {

namespace {

Error db_error(sqlite3* db, int rc) {
    // The database's own message, as the library describes it.
    const char* msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    return fail(std::string(msg ? msg : sqlite3_errstr(rc)));
}

}  // namespace

Stmt::~Stmt() {
    if (stmt_) sqlite3_finalize(stmt_);
}

Status Stmt::bind_text(int index, std::string_view value) {
    const int rc = sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT,
                                       SQLITE_UTF8);
    if (rc != SQLITE_OK) return db_error(db_, rc);
    return {};
}

Status Stmt::bind_i64(int index, std::int64_t value) {
    const int rc = sqlite3_bind_int64(stmt_, index, value);
    if (rc != SQLITE_OK) return db_error(db_, rc);
    return {};
}

Status Stmt::bind_null(int index) {
    const int rc = sqlite3_bind_null(stmt_, index);
    if (rc != SQLITE_OK) return db_error(db_, rc);
    return {};
}

Result<bool> Stmt::step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    return db_error(db_, rc);
}

Result<std::int64_t> Stmt::execute() {
    for (;;) {
        auto r = step();
        if (!r) return std::move(r).take_error();
        if (!*r) break;
    }
    return static_cast<std::int64_t>(sqlite3_changes64(db_));
}

std::optional<std::string> Stmt::column_text(int index) const {
    const unsigned char* p = sqlite3_column_text(stmt_, index);
    if (!p) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(p),
                       static_cast<std::size_t>(sqlite3_column_bytes(stmt_, index)));
}

std::int64_t Stmt::column_i64(int index) const {
    return sqlite3_column_int64(stmt_, index);
}

bool Stmt::column_is_null(int index) const {
    return sqlite3_column_type(stmt_, index) == SQLITE_NULL;
}

Db& Db::operator=(Db&& other) noexcept {
    if (this != &other) {
        if (db_) sqlite3_close_v2(db_);
        db_ = other.db_;
        other.db_ = nullptr;
        log_cache_ = std::move(other.log_cache_);
    }
    return *this;
}

Db::~Db() {
    if (db_) sqlite3_close_v2(db_);
}

Result<Db> Db::open(const std::filesystem::path& path) {
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
#ifdef SQLITE_OPEN_EXRESCODE
    const bool exrescode = sqlite3_libversion_number() >= 3037000;
    if (exrescode) flags |= SQLITE_OPEN_EXRESCODE;
#else
    const bool exrescode = false;
#endif
    sqlite3* handle = nullptr;
    const std::u8string utf8 = path.u8string();
    const int rc =
        sqlite3_open_v2(reinterpret_cast<const char*>(utf8.c_str()), &handle, flags, nullptr);
    Db db(handle);  // closes the handle on every road out
    if (rc != SQLITE_OK) return db_error(handle, rc);
    if (!exrescode) sqlite3_extended_result_codes(handle, 1);
    if (const int brc = sqlite3_busy_timeout(handle, 5000); brc != SQLITE_OK) {
        return db_error(handle, brc);
    }
    return db;
}

Result<Stmt> Db::prepare(std::string_view sql) {
    sqlite3_stmt* stmt = nullptr;
    const int rc =
        sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
    if (rc != SQLITE_OK) return db_error(db_, rc);
    return Stmt(stmt, db_);
}

Status Db::exec(const std::string& sql) {
    char* err = nullptr;
    const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        std::string msg = err ? err : sqlite3_errstr(rc);
        sqlite3_free(err);
        return fail(msg);
    }
    return {};
}

std::int64_t Db::last_insert_rowid() const {
    return sqlite3_last_insert_rowid(db_);
}

std::string Db::error_message() const {
    return sqlite3_errmsg(db_);
}

}  // namespace vantrel

// A thin wrapper over the one SQLite connection: prepared statements with bound parameters.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace vantrel {

class Db;

// One prepared statement. Parameters are bound by position (1-based); `step` answers true
// while a row is available.
class Stmt {
  public:
    Stmt(Stmt&& other) noexcept : stmt_(other.stmt_), db_(other.db_) { other.stmt_ = nullptr; }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    ~Stmt();

    Status bind_text(int index, std::string_view value);
    Status bind_i64(int index, std::int64_t value);
    Status bind_null(int index);

    // True: a row is ready; false: done; error: the database's message.
    Result<bool> step();
    // Runs the statement to its end; answers the number of rows changed.
    Result<std::int64_t> execute();

    std::optional<std::string> column_text(int index) const;  // none for NULL
    std::int64_t column_i64(int index) const;
    bool column_is_null(int index) const;

  private:
    friend class Db;
    Stmt(sqlite3_stmt* stmt, sqlite3* db) : stmt_(stmt), db_(db) {}
    sqlite3_stmt* stmt_;
    sqlite3* db_;
};

class Db {
  public:
    Db() = default;
    Db(Db&& other) noexcept : db_(other.db_), log_cache_(std::move(other.log_cache_)) {
        other.db_ = nullptr;
    }
    Db& operator=(Db&& other) noexcept;
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;
    ~Db();

    // Opens (creating when missing) the database file, with extended result codes and a busy
    // timeout of 5000 ms.
    static Result<Db> open(const std::filesystem::path& path);

    Result<Stmt> prepare(std::string_view sql);
    // Runs a batch of statements, one after the other.
    Status exec(const std::string& sql);
    std::int64_t last_insert_rowid() const;
    std::string error_message() const;
    sqlite3* handle() const { return db_; }
    // What the change log keeps of this connection's rows between two reads (core/changelog).
    std::shared_ptr<void>& log_cache() { return log_cache_; }

  private:
    explicit Db(sqlite3* db) : db_(db) {}
    sqlite3* db_ = nullptr;
    std::shared_ptr<void> log_cache_;
};

// The one database connection and its lock. Every statement runs while the lock is held;
// the tweak commands keep it for a whole operation, outside programs included.
class Database {
  public:
    explicit Database(Db db) : db_(std::move(db)) {}

    class Locked {
      public:
        Locked(std::mutex& m, Db& db) : lock_(m), db_(db) {}
        Db& operator*() { return db_; }
        Db* operator->() { return &db_; }

      private:
        std::unique_lock<std::mutex> lock_;
        Db& db_;
    };

    Locked lock() { return Locked(mutex_, db_); }

  private:
    std::mutex mutex_;
    Db db_;
};

}  // namespace vantrel

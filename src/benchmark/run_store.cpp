#include "benchmark/run_store.h"

namespace vantrel {

namespace {

// Prepares `sql` with text and id parameters bound in order and runs it to its end.
template <class... Params>
Status run_statement(Db& db, const char* sql, const Params&... params) {
    auto stmt = db.prepare(sql);
    if (!stmt) return std::move(stmt).take_error();
    int index = 0;
    Status bound;
    auto bind = [&](const auto& value) {
        if (!bound) return;
        ++index;
        if constexpr (std::is_same_v<std::decay_t<decltype(value)>, std::int64_t>) {
            bound = stmt->bind_i64(index, value);
        } else {
            bound = stmt->bind_text(index, value);
        }
    };
    (bind(params), ...);
    if (!bound) return bound;
    if (auto r = stmt->execute(); !r) return std::move(r).take_error();
    return {};
}

}  // namespace

Result<std::int64_t> insert_run(Db& db, const std::string& started_at, const std::string& json) {
    if (auto s =
            run_statement(db, "INSERT INTO runs(started_at,data) VALUES(?1,?2)", started_at, json);
        !s) {
        return std::move(s).take_error();
    }
    return db.last_insert_rowid();
}

Status update_run_data(Db& db, std::int64_t id, const std::string& json) {
    return run_statement(db, "UPDATE runs SET data=?1 WHERE id=?2", json, id);
}

Status delete_run(Db& db, std::int64_t id) {
    return run_statement(db, "DELETE FROM runs WHERE id=?1", id);
}

Result<std::vector<std::pair<std::int64_t, std::string>>> newest_runs(Db& db) {
    auto stmt = db.prepare("SELECT id,data FROM runs ORDER BY id DESC LIMIT 100");
    if (!stmt) return std::move(stmt).take_error();
    std::vector<std::pair<std::int64_t, std::string>> rows;
    for (;;) {
        auto row = stmt->step();
        if (!row) return std::move(row).take_error();
        if (!*row) break;
        auto data = stmt->column_text(1);
        if (!data) return fail("Invalid column type Null at index: 1, name: data");
        rows.emplace_back(stmt->column_i64(0), std::move(*data));
    }
    return rows;
}

std::optional<std::string> find_run_data(Db& db, std::int64_t id) {
    auto stmt = db.prepare("SELECT data FROM runs WHERE id=?1");
    if (!stmt || !stmt->bind_i64(1, id)) return std::nullopt;
    auto row = stmt->step();
    if (!row || !*row) return std::nullopt;
    return stmt->column_text(0);
}

}  // namespace vantrel

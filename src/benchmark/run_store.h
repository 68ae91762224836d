// The `runs` table: one row per stored benchmark run, its `data` the JSON of `BenchRun`. Every
// function runs on the locked connection and answers the database's own error text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/db.h"
#include "core/result.h"

namespace vantrel {

// "INSERT INTO runs(started_at,data) VALUES(?1,?2)"; answers the new row's id.
Result<std::int64_t> insert_run(Db& db, const std::string& started_at, const std::string& json);
// "UPDATE runs SET data=?1 WHERE id=?2"; whether a row changed is not checked.
Status update_run_data(Db& db, std::int64_t id, const std::string& json);
// "SELECT id,data FROM runs ORDER BY id DESC LIMIT 100": (id, data) of the newest rows.
Result<std::vector<std::pair<std::int64_t, std::string>>> newest_runs(Db& db);
// "SELECT data FROM runs WHERE id=?1"; none when there is no such row or the lookup fails.
std::optional<std::string> find_run_data(Db& db, std::int64_t id);
// "DELETE FROM runs WHERE id=?1"; no row is no error.
Status delete_run(Db& db, std::int64_t id);

}  // namespace vantrel

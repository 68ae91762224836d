// The stored-run commands: bench_list, bench_delete and bench_import.
#pragma once

#include <cstdint>
#include <string_view>

#include "benchmark/session.h"
#include "core/db.h"
#include "core/json.h"
#include "core/result.h"

namespace vantrel {

Result<JsonText> bench_list(Database& db);
Result<JsonText> bench_delete(Database& db, std::int64_t id);
// Reads a frame log and attaches its statistics and analysis to a stored run.
Result<JsonText> bench_import(Database& db, platform::Platform& os, HardwareCache& hardware,
                              std::int64_t id, std::string_view csv);

}  // namespace vantrel

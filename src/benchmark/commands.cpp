#include "benchmark/commands.h"

#include <memory>

#include "benchmark/runs.h"
#include "benchmark/session.h"

namespace vantrel {

void register_benchmark_commands(Dispatcher& d, Engine& e) {
    auto services = std::make_shared<const BenchmarkServices>(engine_benchmark_services(e));
    LiveState& live = *e.state.live;
    Database& db = e.state.db;
    d.add("bench_start", [&live, services](const Args& a) {
        return bench_start(live, *services, a.text("label"));
    });
    d.add("bench_status", [&live, services](const Args&) { return bench_status(live, *services); });
    d.add("bench_stop",
          [&live, &db, services](const Args&) { return bench_stop(live, db, *services); });
    d.add("bench_list", [&db](const Args&) { return bench_list(db); });
    d.add("bench_delete", [&db](const Args& a) { return bench_delete(db, a.i64("id")); });
    d.add("bench_import", [&db, services](const Args& a) {
        return bench_import(db, *services, a.i64("id"), a.text("csv"));
    });
}

}  // namespace vantrel

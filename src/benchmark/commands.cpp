#include "benchmark/commands.h"

#include <chrono>

#include "benchmark/runs.h"
#include "benchmark/session.h"

namespace vantrel {

namespace {

std::chrono::steady_clock::time_point now() {
    return std::chrono::steady_clock::now();
}

}  // namespace

void register_benchmark_commands(Dispatcher& d, Engine& e) {
    platform::Platform& os = e.os;
    HardwareCache& hardware = e.hardware;
    LiveState& live = *e.state.live;
    Database& db = e.state.db;
    d.add("bench_start",
          [&live, &os](const Args& a) { return bench_start(live, os, a.text("label"), now()); });
    d.add("bench_status", [&live](const Args&) { return bench_status(live, now()); });
    d.add("bench_stop", [&live, &db, &os, &hardware](const Args&) {
        return bench_stop(live, db, os, hardware, now());
    });
    d.add("bench_list", [&db](const Args&) { return bench_list(db); });
    d.add("bench_delete", [&db](const Args& a) { return bench_delete(db, a.i64("id")); });
    d.add("bench_import", [&db, &os, &hardware](const Args& a) {
        return bench_import(db, os, hardware, a.i64("id"), a.text("csv"));
    });
}

}  // namespace vantrel

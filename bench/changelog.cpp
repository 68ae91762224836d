// What a command reads of the change log as the log grows: the open change of a tweak (every
// apply and restore asks it first), the newest hash an appended row chains to, and one row
// appended. Figures for logs of 1,000 to 100,000 rows, almost all of them restored, as a log
// grows over months of applying and undoing; the machine's load average is printed beside them.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "core/changelog.h"
#include "core/store.h"
#include "platform/host/host.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// A data folder whose log holds `rows` rows, each tenth one left open; kept for the run.
Db& log_of(std::int64_t rows) {
    static std::map<std::int64_t, std::unique_ptr<Db>> logs;
    auto& db = logs[rows];
    if (db) return *db;
    const fs::path dir =
        fs::temp_directory_path() /
        ("vantrel-bench-changelog-" + std::to_string(::getpid()) + "-" + std::to_string(rows));
    fs::remove_all(dir);
    fs::create_directories(dir);
    db = std::make_unique<Db>(open_database(dir).value());
    (void)db->exec("PRAGMA synchronous=OFF");
    (void)db->exec("BEGIN");
    for (std::int64_t i = 0; i < rows; ++i) {
        auto s = db->prepare(
            "INSERT INTO changes(tweak_id,title,backup,applied_at,restored_at,prev_hash,hash) "
            "VALUES(?1,'Cambio',?2,'2026-01-01T00:00:00+01:00',?3,'p','h')");
        (void)s->bind_text(1, "reg:tweak_" + std::to_string(i % 40));
        (void)s->bind_text(2, R"({"kind":"Registry","root":"Hkcu","path":"Software\\Vantrel",)"
                              R"("name":"Valor","previous":null})");
        if (i % 10 == 0) {
            (void)s->bind_null(3);
        } else {
            (void)s->bind_text(3, "2026-01-02T00:00:00+01:00");
        }
        (void)s->execute();
    }
    (void)db->exec("COMMIT");
    (void)db->exec("PRAGMA synchronous=FULL");
    return *db;
}

// A tweak applied never before (or restored since): the answer is "none".
void BM_OpenChangeOfATweakWithNone(benchmark::State& state) {
    Db& db = log_of(state.range(0));
    for (auto _ : state) {
        auto r = find_open_change_checked(db, "reg:never_applied");
        if (!r || *r) std::abort();
    }
}
BENCHMARK(BM_OpenChangeOfATweakWithNone)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMicrosecond);

// A tweak that is applied: its newest open row.
void BM_OpenChangeOfAnAppliedTweak(benchmark::State& state) {
    Db& db = log_of(state.range(0));
    for (auto _ : state) {
        auto r = find_open_change_checked(db, "reg:tweak_0");
        if (!r || !*r) std::abort();
    }
}
BENCHMARK(BM_OpenChangeOfAnAppliedTweak)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMicrosecond);

// One row appended, chained to the newest (the database's own write to disk included).
void BM_AppendOneRow(benchmark::State& state) {
    Db& db = log_of(state.range(0));
    platform::HostPlatform os;
    for (auto _ : state) {
        auto id = insert_change(db, os, "note:bench", "Nota", R"({"kind":"Note","text":"x"})");
        if (!id) std::abort();
    }
}
BENCHMARK(BM_AppendOneRow)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vantrel

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::printf("load average at the start: %s\n", vantrel::load_average().c_str());
    benchmark::RunSpecifiedBenchmarks();
    std::printf("load average at the end: %s\n", vantrel::load_average().c_str());
    benchmark::Shutdown();
    return 0;
}

// The telemetry sampler's own work per tick, without outside programs: a machine with 400
// processes (about 150 names) and 32 logical processors; and the snapshot's JSON text.
#include <benchmark/benchmark.h>

#include <atomic>

#include "monitor/health.h"
#include "monitor/sampler.h"
#include "platform/host/host.h"
#include "state/live_state.h"
#include "state/snapshot.h"

namespace {

using namespace vantrel;

// cpu_times() returns one entry more than this, because index 0 holds the sum over the processors.
// full_snapshot() sizes its per-core list with it too.
constexpr int kProcessors = 32;
constexpr int kProcesses = 400;

// Figures that move like a busy machine's, with no system calls behind them.
class BusyMachine : public platform::HostPlatform {
  public:
    // The 400 rows cycle through 150 kinds, so kinds 0 to 99 occur three times and 100 to 149
    // twice. Rows 3, 153 and 303, for example, are all chrome.exe under different pids, which
    // gives the grouping something to merge.
    BusyMachine() {
        for (int i = 0; i < kProcesses; ++i) {
            platform::ProcessInfo p;
            p.pid = static_cast<std::uint32_t>(1000 + 4 * i);
            const int kind = i % 150;
            // Every seventh kind gets a name with a non-ASCII letter, so text handling meets more
            // than plain ASCII.
            p.name = kind % 7 == 0 ? "Servicio\u00e9" + std::to_string(kind) + ".exe"
                                   : "proceso" + std::to_string(kind) + ".exe";
            if (kind == 3) p.name = "chrome.exe";
            if (kind == 4) p.name = "svchost.exe";
            if (kind == 5) p.name = "cod24-cod.exe";
            // Sizes run from 1 to 900 MiB and differ between rows of one name: row 3 has 112 MiB,
            // row 153 has 262 MiB.
            p.resident_bytes = static_cast<std::uint64_t>(1 + (i * 37) % 900) * 1024 * 1024;
            table_.push_back(p);
        }
    }
    platform::RunOutcome run(const std::string&, const std::vector<std::string>&,
                             const platform::RunOptions&) override {
        return platform::StartFailure{"not here", 2};
    }
    std::vector<platform::ProcessInfo> processes() override {
        for (std::size_t i = 0; i < table_.size(); ++i)
            table_[i].cpu_time_ns += 1'000'000 * (i % 13);
        return table_;
    }
    std::vector<platform::CpuTimes> cpu_times() override {
        ++step_;
        std::vector<platform::CpuTimes> t(kProcessors + 1);
        for (int i = 1; i <= kProcessors; ++i) {
            t[i].total = step_ * 100;
            // Both counters grow linearly, so between any two calls processor i is busy (i * 7) %
            // 100 percent of the time: 7% for processor 1, 98% for 14, 5% for 15.
            t[i].idle = step_ * static_cast<std::uint64_t>(100 - (i * 7) % 100);
            t[0].total += t[i].total;
            t[0].idle += t[i].idle;
        }
        return t;
    }
    std::optional<std::uint32_t> cpu_frequency_mhz() override { return 4201; }
    platform::MemoryInfo memory() override { return {32ull << 30, 20ull << 30}; }

  private:
    std::vector<platform::ProcessInfo> table_;
    std::uint64_t step_ = 0;
};

// Ticks one after the other: every second one also rebuilds the process groups.
void BM_SamplerTick(benchmark::State& state) {
    BusyMachine os;
    auto live = std::make_shared<LiveState>();
    // The loop below dereferences bench_session, so it must hold a value before the first timed
    // tick.
    live->bench_session = BenchSession{};
    std::atomic<std::size_t> bytes{0};
    Sampler sampler(os, live, [&](std::string json) { bytes += json.size(); });
    sampler.start();
    sampler.tick();  // the first tick finds that there is no nvidia-smi
    for (auto _ : state) {
        sampler.tick();
        // Emptying the samples past 100000 bounds the memory of a long run, whatever iteration
        // count the library picks.
        if (live->bench_session->samples.size() > 100000) live->bench_session->samples.clear();
    }
    state.counters["groups"] = static_cast<double>(live->process_groups.size());
}
BENCHMARK(BM_SamplerTick)->Unit(benchmark::kMicrosecond);

// Only the ticks that rebuild the process groups (the heavier half).
void BM_SamplerTickWithProcessPass(benchmark::State& state) {
    BusyMachine os;
    auto live = std::make_shared<LiveState>();
    Sampler sampler(os, live, [](std::string) {});
    sampler.start();
    sampler.tick();
    // Two warm-up ticks set the parity: counting from 0, the next tick is number 2. Adding or
    // removing one here would time the lighter ticks instead.
    sampler.tick();
    for (auto _ : state) {
        sampler.tick();  // even: with the process pass
        state.PauseTiming();
        // The untimed odd tick brings the count back to even for the next iteration.
        sampler.tick();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SamplerTickWithProcessPass)->Unit(benchmark::kMicrosecond);

Snapshot full_snapshot() {
    Snapshot s;
    s.ts = 1797876855090;
    s.cpu_usage = 33.688416f;
    // Loads rise from 0 to about 97.39, mostly with long fractions, so writing floats is part of
    // the cost.
    for (int i = 0; i < kProcessors; ++i)
        s.cpu_per_core.push_back(static_cast<float>(i) * 3.1415927f);
    s.cpu_freq_mhz = 4201;
    s.cpu_temp = 52.93f;
    s.cpu_power_w = 51.29f;
    s.ram_total_mb = 32693;
    s.ram_used_mb = 18277;
    s.gpu = GpuSnapshot{"NVIDIA GeForce RTX 4070",
                        "NVIDIA",
                        97.0f,
                        71.0f,
                        2745u,
                        10501u,
                        8597u,
                        12282u,
                        186.42f,
                        200.0f,
                        false,
                        true,
                        "nvidia-smi"};
    s.disk_temp = 39.26f;
    s.fps = 143.72f;
    s.frametime_ms = 6.958f;
    s.low1_fps = 98.1f;
    s.latency_ms = 11.25f;
    s.fps_source = "PresentMon (directo)";
    s.game_running = true;
    // The score sees only what is filled in by now, so it has to come after the readings.
    s.health = score_health(s);
    s.temp_source = "Sensores avanzados de Vantrel";
    return s;
}

void BM_WriteSnapshotJson(benchmark::State& state) {
    const Snapshot s = full_snapshot();
    std::string out;
    for (auto _ : state) {
        // Clearing in place lets later iterations reuse the buffer's storage, and leaves one
        // snapshot's text for the size counter.
        out.clear();
        write_snapshot_json(s, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = static_cast<double>(out.size());
}
BENCHMARK(BM_WriteSnapshotJson);

}  // namespace

BENCHMARK_MAIN();

// The bottleneck verdict over a full history: 600 snapshots of 32 logical processors. What the
// sampler waits for is the copy under the history lock; the verdict works on the copy.
#include <benchmark/benchmark.h>

#include <mutex>

#include "gameadvice/advice.h"
#include "state/live_state.h"

namespace {

void fill_history(vantrel::LiveState& live) {
    for (int i = 0; i < 600; ++i) {
        vantrel::Snapshot s;
        s.ts = 1735689600000 + i * 1000;
        s.cpu_usage = 40.0f + static_cast<float>(i % 20);
        s.cpu_per_core.assign(32, 30.0f);
        s.cpu_per_core[i % 32] = 95.0f;
        s.ram_total_mb = 32768;
        s.ram_used_mb = 16000;
        s.game_running = i % 2 == 0;
        s.gpu = vantrel::GpuSnapshot{};
        s.gpu->usage = 80.0f;
        s.gpu->vram_used_mb = 6000;
        s.gpu->vram_total_mb = 12288;
        s.health.reasons = {"Sin alertas con los sensores disponibles"};
        live.history.push_back(std::move(s));
    }
}

void HistoryCopyUnderLock(benchmark::State& state) {
    vantrel::LiveState live;
    fill_history(live);
    for (auto _ : state) {
        std::deque<vantrel::Snapshot> copy;
        {
            std::lock_guard lock(live.history_mutex);
            copy = live.history;
        }
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(HistoryCopyUnderLock)->Unit(benchmark::kMicrosecond);

void BottleneckCommand(benchmark::State& state) {
    vantrel::LiveState live;
    fill_history(live);
    for (auto _ : state) benchmark::DoNotOptimize(vantrel::warzone_bottleneck(live));
}
BENCHMARK(BottleneckCommand)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

#include "state/bench_session.h"

#include "state/live_state.h"
#include "state/snapshot.h"

namespace vantrel {

BenchSample bench_sample_from_snapshot(const Snapshot& snap) {
    BenchSample s;
    s.cpu_temp = snap.cpu_temp;
    s.cpu_power_w = snap.cpu_power_w;
    s.cpu_usage = snap.cpu_usage;
    if (snap.ram_total_mb != 0) {
        s.ram_pct =
            static_cast<float>(snap.ram_used_mb) / static_cast<float>(snap.ram_total_mb) * 100.0f;
    }
    if (const auto& gpu = snap.gpu) {
        s.gpu_usage = gpu->usage;
        s.gpu_temp = gpu->temp;
        s.gpu_power_w = gpu->power_w;
        if (gpu->vram_used_mb && gpu->vram_total_mb && *gpu->vram_total_mb != 0) {
            s.vram_pct = static_cast<float>(*gpu->vram_used_mb) /
                         static_cast<float>(*gpu->vram_total_mb) * 100.0f;
        }
        s.throttled = gpu->thermal_throttle || gpu->power_throttle;
    }
    return s;
}

void add_bench_sample(LiveState& live, const BenchSample& sample) {
    std::lock_guard lock(live.bench_session_mutex);
    if (live.bench_session) live.bench_session->samples.push_back(sample);
}

}  // namespace vantrel

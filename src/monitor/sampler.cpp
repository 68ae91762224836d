#include "monitor/sampler.h"

#include <mutex>

#include "game/game.h"
#include "monitor/health.h"
#include "state/bench_session.h"
#include "state/live_state.h"
#include "state/snapshot.h"

namespace vantrel {

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr auto kFirstTick = std::chrono::milliseconds(400);
constexpr auto kPeriod = std::chrono::seconds(1);
constexpr std::string_view kNoTemperatures = "no disponible (instala/ejecuta LibreHardwareMonitor)";

// Without nvidia-smi, the GPU as the Windows performance counters see it.
std::optional<GpuSnapshot> counters_gpu(const SensorReadings& r) {
    // Power alone is not enough to report a GPU; load, temperature or video memory must be
    // present.
    if (!r.gpu3d && !r.gpu_temp && !r.vram_mb) return std::nullopt;
    GpuSnapshot g;
    g.name = "GPU (contadores de Windows)";
    g.vendor = "Generic";
    g.usage = r.gpu3d;
    g.temp = r.gpu_temp;
    g.vram_used_mb = r.vram_mb;
    g.power_w = r.gpu_power_w;
    g.source = "Windows Performance Counters";
    return g;
}

}  // namespace

// The platform is held by reference and must outlive the sampler; the live state is kept alive by
// the shared pointer.
Sampler::Sampler(platform::Platform& os, std::shared_ptr<LiveState> live, Emit emit)
    : os_(os), live_(std::move(live)), emit_(std::move(emit)), info_(os) {}

void Sampler::start() {
    info_.refresh_cpu();
    info_.refresh_memory();
}

void Sampler::tick() {
    LiveState& live = *live_;
    info_.refresh_cpu();
    info_.refresh_memory();

    // The process table is refreshed on even ticks, beginning with the first. Odd ticks look for a
    // running game in the list stored one tick before.
    if (ticks_ % 2 == 0) {
        info_.refresh_processes();
        auto groups = build_process_groups(info_.processes(), info_.per_core().size());
        // Locked only after the grouping is done, so readers wait for a move and not for the whole
        // pass over the processes.
        std::lock_guard lock(live.process_groups_mutex);
        live.process_groups = std::move(groups);
    }

    std::optional<GpuSnapshot> gpu = nvidia_.query(os_);
    // sensor_loop reads this flag to decide whether its script must also query the Windows GPU
    // counters.
    live.nvidia_ok.store(gpu.has_value());

    SensorReadings sensors;
    {
        std::lock_guard lock(live.sensor_readings_mutex);
        sensors = live.sensor_readings;
    }
    FpsLiveStatus status;
    {
        // live.capture is used without a check, so it must be set before the first tick.
        std::lock_guard lock(live.capture->status_mutex);
        status = clone_live_status(live.capture->status);
    }
    bool game_running = false;
    {
        std::lock_guard lock(live.process_groups_mutex);
        game_running = running_game(live.process_groups).has_value();
    }

    Snapshot s;
    s.ts =
        std::chrono::duration_cast<std::chrono::milliseconds>(os_.now().time_since_epoch()).count();
    s.cpu_usage = info_.cpu_usage();
    s.cpu_per_core = info_.per_core();
    s.cpu_freq_mhz = info_.frequency_mhz();
    s.cpu_temp = sensors.cpu_temp;
    s.cpu_power_w = sensors.cpu_power_w;
    s.cpu_thermal_hint = s.cpu_temp && *s.cpu_temp >= 95.0f;
    const std::uint64_t total = info_.total_memory();
    const std::uint64_t available = info_.available_memory();
    s.ram_total_mb = total / kMiB;
    // If available memory exceeds the total, usage becomes 0 instead of wrapping round to a huge
    // unsigned number.
    s.ram_used_mb = (total > available ? total - available : 0) / kMiB;
    s.gpu = gpu ? std::move(gpu) : counters_gpu(sensors);
    s.disk_temp = sensors.disk_temp;
    s.fps = status.fps;
    s.frametime_ms = status.frametime_ms;
    s.low1_fps = status.low1_fps;
    s.latency_ms = status.latency_ms;
    if (status.active) s.fps_source = "PresentMon (" + status.mode + ")";
    s.game_running = game_running;
    s.temp_source =
        sensors.temp_source.empty() ? std::string(kNoTemperatures) : sensors.temp_source;
    // Scoring reads the snapshot itself, so it follows the other fields and precedes the
    // serialising and copying.
    s.health = score_health(s);

    std::string json;
    json.reserve(1024);
    write_snapshot_json(s, json);
    {
        std::lock_guard lock(live.history_mutex);
        // At one tick a second the 600 entries cover about ten minutes; the oldest leave from the
        // front.
        live.history.push_back(clone_snapshot(s));
        while (live.history.size() > kHistoryLimit) live.history.pop_front();
    }
    add_bench_sample(live, bench_sample_from_snapshot(s));
    {
        std::lock_guard lock(live.latest_mutex);
        // This move empties s, so the JSON, the history copy and the benchmark sample have to be
        // made earlier.
        live.latest = std::move(s);
    }
    // Called with none of the tick's locks held, so a slow callback delays the next tick but does
    // not block readers.
    emit_(std::move(json));
    ++ticks_;
}

void sampler_loop(platform::Platform& os, std::shared_ptr<LiveState> live, Sampler::Emit emit,
                  std::stop_token stop, const Pause& pause) {
    Sampler sampler(os, std::move(live), std::move(emit));
    sampler.start();
    if (!pause(std::chrono::steady_clock::now() + kFirstTick, stop)) return;
    while (!stop.stop_requested()) {
        const auto started = std::chrono::steady_clock::now();
        sampler.tick();
        if (!pause(started + kPeriod, stop)) return;
    }
}

}  // namespace vantrel

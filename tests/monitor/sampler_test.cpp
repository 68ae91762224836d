#include "monitor/sampler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "platform/simwin/machine.h"
#include "platform/simwin/powershell/cim.h"
#include "platform/simwin/processes.h"
#include "state/app_state.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace vantrel {
namespace {

using simwin::SimMachine;

class SamplerTicks : public ::testing::Test {
  protected:
    testing::TempDir tmp;
    SimMachine m{tmp.path()};
    std::shared_ptr<LiveState> live = std::make_shared<LiveState>();
    std::vector<std::string> events;
    Sampler sampler{m, live, [this](std::string json) { events.push_back(std::move(json)); }};

    void SetUp() override { sampler.start(); }
    Snapshot latest() {
        std::lock_guard lock(live->latest_mutex);
        return *live->latest;
    }
    void set_sensors(SensorReadings r) {
        std::lock_guard lock(live->sensor_readings_mutex);
        live->sensor_readings = std::move(r);
    }
};

TEST_F(SamplerTicks, ProcessGroupsAreRebuiltOnEverySecondTickStartingWithTheFirst) {
    EXPECT_TRUE(live->process_groups.empty());
    sampler.tick();
    ASSERT_FALSE(live->process_groups.empty());
    EXPECT_EQ(live->process_groups.front().name, "svchost.exe");
    live->process_groups = {ProcessGroup{"kept.exe", 1, 0, 1, "app", true}};
    sampler.tick();
    ASSERT_EQ(live->process_groups.size(), 1u);  // tick 1 keeps the list
    sampler.tick();
    EXPECT_NE(live->process_groups.front().name, "kept.exe");
    EXPECT_EQ(sampler.ticks(), 3u);
}

TEST_F(SamplerTicks, EachTickStoresPublishesAndScoresOneSnapshot) {
    sampler.tick();
    const Snapshot s = latest();
    ASSERT_EQ(events.size(), 1u);
    std::string json;
    write_snapshot_json(s, json);
    EXPECT_EQ(events[0], json);
    EXPECT_EQ(live->history.size(), 1u);

    // The host's processors and memory; the profile's GPU through nvidia-smi.
    EXPECT_EQ(s.cpu_per_core.size(), m.cpu_times().size() - 1);
    EXPECT_GE(s.cpu_usage, 0.0f);
    EXPECT_LE(s.cpu_usage, 100.0f);
    EXPECT_EQ(s.ram_total_mb, m.memory().total_bytes / (1024 * 1024));
    ASSERT_TRUE(s.gpu);
    EXPECT_EQ(s.gpu->name, "NVIDIA GeForce RTX 4070");
    EXPECT_TRUE(live->nvidia_ok.load());
    EXPECT_EQ(s.temp_source, "no disponible (instala/ejecuta LibreHardwareMonitor)");
    EXPECT_EQ(s.fps_source, "");
    EXPECT_FALSE(s.game_running);
    EXPECT_GT(s.ts, 1700000000000);
    EXPECT_EQ(s.health.label, "Excelente");
}

TEST_F(SamplerTicks, SensorsCaptureAndTheGameAreCopiedIn) {
    SensorReadings r;
    r.temp_source = "Sensores avanzados de Vantrel";
    r.cpu_temp = 95.0f;
    r.cpu_power_w = 88.5f;
    r.disk_temp = 41.0f;
    set_sensors(r);
    {
        std::lock_guard lock(live->capture->status_mutex);
        live->capture->status.active = true;
        live->capture->status.mode = "elevado (UAC)";
        live->capture->status.fps = 144.5f;
        live->capture->status.low1_fps = 98.0f;
    }
    simwin::set_game_running(m, true);
    sampler.tick();
    Snapshot s = latest();
    EXPECT_EQ(s.cpu_temp, 95.0f);
    EXPECT_TRUE(s.cpu_thermal_hint);
    EXPECT_EQ(s.cpu_power_w, 88.5f);
    EXPECT_EQ(s.disk_temp, 41.0f);
    EXPECT_EQ(s.temp_source, "Sensores avanzados de Vantrel");
    EXPECT_EQ(s.fps, 144.5f);
    EXPECT_EQ(s.low1_fps, 98.0f);
    EXPECT_FALSE(s.frametime_ms);
    EXPECT_EQ(s.fps_source, "PresentMon (elevado (UAC))");
    EXPECT_TRUE(s.game_running);
    ASSERT_GE(s.health.reasons.size(), 2u);
    EXPECT_EQ(s.health.reasons[0], "CPU muy caliente (95 C)");
    EXPECT_EQ(s.health.reasons[1], "Posible throttling termico del CPU");

    // An ended capture: no source, its last figures copied as they stand.
    {
        std::lock_guard lock(live->capture->status_mutex);
        live->capture->status.active = false;
        live->capture->status.fps.reset();
    }
    simwin::set_game_running(m, false);
    sampler.tick();  // an odd tick: the process list, and so the game flag, stays
    s = latest();
    EXPECT_EQ(s.fps_source, "");
    EXPECT_FALSE(s.fps);
    EXPECT_EQ(s.low1_fps, 98.0f);
    EXPECT_TRUE(s.game_running);
    sampler.tick();
    EXPECT_FALSE(latest().game_running);
}

TEST_F(SamplerTicks, WithoutNvidiaSmiTheGpuComesFromTheCountersOrIsNull) {
    simwin::set_machine_profile(m, "no_nvidia");
    SensorReadings r;
    r.gpu_power_w = 120.0f;  // power alone makes no GPU
    set_sensors(r);
    sampler.tick();
    EXPECT_FALSE(latest().gpu);
    EXPECT_FALSE(live->nvidia_ok.load());

    r.gpu3d = 37.5f;
    r.vram_mb = 2048;
    r.gpu_temp = 66.0f;
    set_sensors(r);
    sampler.tick();
    const auto g = latest().gpu;
    ASSERT_TRUE(g);
    EXPECT_EQ(g->name, "GPU (contadores de Windows)");
    EXPECT_EQ(g->vendor, "Generic");
    EXPECT_EQ(g->usage, 37.5f);
    EXPECT_EQ(g->temp, 66.0f);
    EXPECT_EQ(g->vram_used_mb, 2048u);
    EXPECT_FALSE(g->vram_total_mb);
    EXPECT_EQ(g->power_w, 120.0f);
    EXPECT_FALSE(g->clock_mhz || g->mem_clock_mhz || g->power_limit_w);
    EXPECT_EQ(g->source, "Windows Performance Counters");
    EXPECT_EQ(m.count_runs("nvidia-smi"), 3);  // tried on the first tick only
}

TEST_F(SamplerTicks, HistoryKeepsTheNewest600AndAnOpenSessionGetsOneSamplePerTick) {
    simwin::set_machine_profile(m, "no_nvidia");
    for (int i = 0; i < 601; ++i) {
        SensorReadings r;
        r.cpu_temp = static_cast<float>(i);
        set_sensors(r);
        sampler.tick();
        if (i == 599) live->bench_session = BenchSession{};
    }
    ASSERT_EQ(live->history.size(), 600u);
    EXPECT_EQ(live->history.front().cpu_temp, 1.0f);  // the second tick's
    EXPECT_EQ(live->history.back().cpu_temp, 600.0f);
    ASSERT_EQ(live->bench_session->samples.size(), 1u);
    EXPECT_EQ(live->bench_session->samples[0].cpu_temp, 600.0f);
}

TEST(SamplerMemory, UsedMemoryNeverWrapsBelowZero) {
    struct Odd : SimMachine {
        using SimMachine::SimMachine;
        platform::MemoryInfo memory() override { return {1024 * 1024 * 100, 1024 * 1024 * 150}; }
    };
    testing::TempDir tmp;
    Odd m(tmp.path());
    auto live = std::make_shared<LiveState>();
    Sampler s(m, live, [](std::string) {});
    s.start();
    s.tick();
    EXPECT_EQ(live->latest->ram_total_mb, 100u);
    EXPECT_EQ(live->latest->ram_used_mb, 0u);
}

// The sampler keeps ticking when nvidia-smi hangs: each run ends at its time limit.
TEST_F(SamplerTicks, AHangingNvidiaSmiDoesNotStopTheSampler) {
    sampler.tick();  // the working form is known
    m.set_program_delay("nvidia-smi", std::nullopt);
    const auto start = std::chrono::steady_clock::now();
    sampler.tick();
    sampler.tick();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(live->history.size(), 3u);
    // One run a tick, each ended at its limit (a hang without one lasts a minute here).
    EXPECT_EQ(m.count_runs("nvidia-smi"), 3);
    EXPECT_GE(took, 2 * kNvidiaTimeout);
    EXPECT_LT(took, std::chrono::seconds(30));
    EXPECT_FALSE(latest().gpu);
    EXPECT_FALSE(live->nvidia_ok.load());
    m.clear_program_delay("nvidia-smi");
    sampler.tick();
    EXPECT_TRUE(latest().gpu);  // back once the driver answers
}

// A discrete GPU that is slow to answer on its first run (a cold start) keeps its telemetry:
// the next tick finds the query form.
TEST_F(SamplerTicks, ASlowFirstNvidiaSmiRecoversOnTheNextTick) {
    m.set_program_delay("nvidia-smi", kNvidiaTimeout + std::chrono::seconds(1));
    sampler.tick();
    EXPECT_FALSE(latest().gpu);
    EXPECT_FALSE(live->nvidia_ok.load());
    m.clear_program_delay("nvidia-smi");
    sampler.tick();
    ASSERT_TRUE(latest().gpu);
    EXPECT_EQ(latest().gpu->source, "nvidia-smi");
    EXPECT_TRUE(live->nvidia_ok.load());
    EXPECT_EQ(sampler.nvidia().form(), NvidiaForm::ThrottleReasons);
}

// The cadence is what the loop asks of its pause: the first tick 400 ms after the start, then each
// a second after the previous tick began (a tick that ran long is followed sooner), whatever a
// busy machine makes of the pauses themselves. Each bound below is a moment the test saw before or
// after the loop's own reading of the clock.
TEST(SamplerLoop, FirstTickAfterTheStartThenOneASecondFromEachTicksStart) {
    using Clock = std::chrono::steady_clock;
    using std::chrono::milliseconds;
    struct Timed : SimMachine {
        using SimMachine::SimMachine;
        std::mutex mutex;
        std::vector<Clock::time_point> reads;  // the sampler's start, then one per tick
        std::vector<platform::CpuTimes> cpu_times() override {
            {
                std::lock_guard lock(mutex);
                reads.push_back(Clock::now());
            }
            return SimMachine::cpu_times();
        }
        std::vector<Clock::time_point> seen() {
            std::lock_guard lock(mutex);
            return reads;
        }
    };
    struct Asked {
        Clock::time_point until, called, returned;
    };
    testing::TempDir tmp;
    Timed m(tmp.path());
    auto live = std::make_shared<LiveState>();
    std::atomic<int> ticks{0};
    std::mutex mutex;
    std::vector<Asked> asked;  // every pause, in order
    const Pause recording = [&](Clock::time_point until, std::stop_token stop) {
        const auto called = Clock::now();
        const bool going = pause_until(until, stop);
        std::lock_guard lock(mutex);
        asked.push_back({until, called, Clock::now()});
        return going;
    };
    std::jthread t([&](std::stop_token stop) {
        sampler_loop(
            m, live, [&](std::string) { ++ticks; }, stop, recording);
    });
    ASSERT_TRUE(testing::eventually([&] { return ticks.load() >= 3; }));
    t.request_stop();
    t.join();  // no tick after the stop
    const auto reads = m.seen();
    ASSERT_EQ(reads.size(), static_cast<std::size_t>(ticks.load()) + 1);
    // A pause before each tick, and one after the last unless the stop came first.
    ASSERT_GE(asked.size() + 1, reads.size());

    EXPECT_GE(asked[0].until, reads[0] + milliseconds(400));
    EXPECT_LE(asked[0].until, asked[0].called + milliseconds(400));
    for (std::size_t i = 1; i < reads.size(); ++i) {
        EXPECT_GE(reads[i], asked[i - 1].until) << i;  // the tick waited for its pause
        if (i == asked.size()) break;
        // Tick i began after the pause before it returned and before it read the processors.
        EXPECT_GE(asked[i].until, asked[i - 1].returned + milliseconds(1000)) << i;
        EXPECT_LE(asked[i].until, reads[i] + milliseconds(1000)) << i;
    }
}

}  // namespace
}  // namespace vantrel

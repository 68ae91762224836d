/*
 * Checks the two things made from a telemetry snapshot: its JSON text and the benchmark sample.
 * The tests start from the same sample(), which leaves the optional readings unset, and then fill
 * in or break single fields. The JSON is compared as text, so key order, number format and null
 * are all part of what is fixed here. The benchmark part checks how percentages and the throttle
 * flag are derived, and what happens when a total is zero.
 */
#include "state/snapshot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "state/bench_session.h"
#include "support/snapshots.h"

namespace vantrel {
namespace {

using testing::json_of;
using testing::sample;

TEST(SnapshotJson, KeysInFieldOrderNullsForAbsentValues) {
    // Optional readings left unset must appear as null keys, not vanish: cpu_temp and fps are
    // never assigned here but are expected in the text.
    Snapshot s = sample();
    GpuSnapshot g;
    g.name = "NVIDIA GeForce RTX 3070";
    g.vendor = "NVIDIA";
    g.usage = 35.0f;
    g.temp = 61.0f;
    g.clock_mhz = 1905;
    g.mem_clock_mhz = 7000;
    g.vram_used_mb = 2345;
    g.vram_total_mb = 8192;
    g.power_w = 120.45f;
    g.power_limit_w = 220.0f;
    g.source = "nvidia-smi";
    s.gpu = g;
    EXPECT_EQ(
        json_of(s),
        "{\"ts\":1735689600123,\"cpu_usage\":12.5,\"cpu_per_core\":[10.0,15.0],\"cpu_freq_mhz\":"
        "3600,"
        "\"cpu_temp\":null,\"cpu_power_w\":null,\"cpu_thermal_hint\":false,\"ram_total_mb\":32693,"
        "\"ram_used_mb\":10240,\"gpu\":{\"name\":\"NVIDIA GeForce RTX 3070\",\"vendor\":\"NVIDIA\","
        "\"usage\":35.0,\"temp\":61.0,\"clock_mhz\":1905,\"mem_clock_mhz\":7000,\"vram_used_mb\":"
        "2345,"
        "\"vram_total_mb\":8192,\"power_w\":120.45,\"power_limit_w\":220.0,\"thermal_throttle\":"
        "false,"
        "\"power_throttle\":false,\"source\":\"nvidia-smi\"},\"disk_temp\":null,\"fps\":null,"
        "\"frametime_ms\":null,\"low1_fps\":null,\"latency_ms\":null,\"fps_source\":\"\","
        "\"game_running\":false,\"health\":{\"score\":100,\"label\":\"Excelente\",\"reasons\":["
        "\"Sin "
        "alertas con los sensores disponibles\"]},\"temp_source\":\"no disponible (instala/ejecuta "
        "LibreHardwareMonitor)\"}");

    // Without GPU data, and with a GPU whose numbers are all unknown.
    s.gpu.reset();
    // The neighbouring keys are part of the search, which shows that the whole object is replaced
    // by null and that its place in the order is kept.
    EXPECT_NE(json_of(s).find(",\"gpu\":null,\"disk_temp\":null,"), std::string::npos);
    // Filled by position: the eight empty values run from usage to power_limit_w, followed by the
    // thermal and power flags and the source. A field inserted into the struct would shift them.
    s.gpu = GpuSnapshot{"GPU", "Generic", {}, {}, {}, {}, {}, {}, {}, {}, true, false, "x"};
    EXPECT_NE(json_of(s).find(
                  "\"gpu\":{\"name\":\"GPU\",\"vendor\":\"Generic\",\"usage\":null,\"temp\":null,"
                  "\"clock_mhz\":null,\"mem_clock_mhz\":null,\"vram_used_mb\":null,"
                  "\"vram_total_mb\":null,\"power_w\":null,\"power_limit_w\":null,"
                  "\"thermal_throttle\":true,\"power_throttle\":false,\"source\":\"x\"}"),
              std::string::npos);
}

TEST(SnapshotJson, FloatsAreShortestAndNonFiniteValuesAreNull) {
    struct Case {
        float v;
        const char* text;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Expects the shortest digits that give the same float back: 0.1f is "0.1", not "0.100000001".
    // Whole numbers keep ".0", and very small or large ones switch to an exponent, between 1e-6
    // and 1.5e-7 at the low end. JSON has no NaN or infinity, so those become null.
    const Case cases[] = {{0.1f, "0.1"},       {45.0f, "45.0"}, {12.5f, "12.5"},
                          {100.0f, "100.0"},   {0.0f, "0.0"},   {1e-6f, "0.000001"},
                          {1.5e-7f, "1.5e-7"}, {1e13f, "1e13"}, {nan, "null"},
                          {inf, "null"},       {-inf, "null"},  {33.688416f, "33.688416"}};
    for (const auto& c : cases) {
        Snapshot s = sample();
        s.cpu_usage = c.v;
        // The value sits between two ordinary ones, so a null inside an array is checked together
        // with its commas.
        s.cpu_per_core = {1.0f, c.v, 2.0f};
        s.fps = c.v;
        const std::string j = json_of(s);
        // The closing comma makes the match cover the whole number; without it "12.5" would also
        // accept "12.50".
        EXPECT_NE(j.find(std::string("\"cpu_usage\":") + c.text + ","), std::string::npos) << j;
        EXPECT_NE(j.find(std::string("\"cpu_per_core\":[1.0,") + c.text + ",2.0]"),
                  std::string::npos)
            << j;
        EXPECT_NE(j.find(std::string("\"fps\":") + c.text + ","), std::string::npos) << j;
    }
    // Covers a negative time, empty lists, which must be [] and not null, and quotes and a
    // newline, which must be escaped.
    Snapshot s = sample();
    s.ts = -5;
    s.cpu_per_core.clear();
    s.health.reasons.clear();
    s.fps_source = "PresentMon (\"directo\")\n";
    const std::string j = json_of(s);
    EXPECT_TRUE(j.starts_with("{\"ts\":-5,")) << j;
    EXPECT_NE(j.find("\"cpu_per_core\":[],"), std::string::npos);
    EXPECT_NE(j.find("\"reasons\":[]}"), std::string::npos);
    EXPECT_NE(j.find("\"fps_source\":\"PresentMon (\\\"directo\\\")\\n\""), std::string::npos);
}

TEST(BenchSample, ComesFromTheSnapshot) {
    Snapshot s = sample();
    BenchSample b = bench_sample_from_snapshot(s);
    // These are optionals, so the test is for presence: a reading of 0 would count as true here.
    EXPECT_FALSE(b.gpu_usage || b.gpu_temp || b.gpu_power_w || b.vram_pct);
    EXPECT_FALSE(b.throttled);
    EXPECT_EQ(b.ram_pct, 31.3216896f);  // 10240 of 32693 MB
    EXPECT_EQ(b.cpu_usage, 12.5f);

    GpuSnapshot g;
    g.usage = 80.0f;
    g.temp = 70.0f;
    g.power_w = 150.0f;
    g.vram_used_mb = 4096;
    g.vram_total_mb = 8192;
    // The thermal flag stays false, so the power flag alone must be enough to set throttled.
    g.power_throttle = true;
    s.gpu = g;
    s.cpu_temp = 60.0f;
    // A total of zero must not be divided by: ram_pct becomes 0, while vram_pct, being optional,
    // is left out in the last check below.
    s.ram_total_mb = 0;
    b = bench_sample_from_snapshot(s);
    EXPECT_EQ(b.gpu_usage, 80.0f);
    EXPECT_EQ(b.gpu_temp, 70.0f);
    EXPECT_EQ(b.gpu_power_w, 150.0f);
    // 4096 of 8192 MB.
    EXPECT_EQ(b.vram_pct, 50.0f);
    EXPECT_EQ(b.cpu_temp, 60.0f);
    EXPECT_TRUE(b.throttled);
    EXPECT_EQ(b.ram_pct, 0.0f);
    s.gpu->vram_total_mb = 0;
    EXPECT_FALSE(bench_sample_from_snapshot(s).vram_pct);
}

}  // namespace
}  // namespace vantrel

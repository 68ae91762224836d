/*
 * Checks what is derived from one monitoring snapshot: its JSON text, its health verdict, the
 * sample a benchmark records, and the answers to the snapshot, history and process commands. The
 * tests start from the same quiet baseline snapshot, change only the fields they are about, and
 * compare JSON as exact text so that key order and number format count too. The history test fills
 * a LiveState by hand, with no sampler running, and reads it back through the command functions.
 */
#include "monitor/snapshot.h"

#include <gtest/gtest.h>

#include "benchmark/session.h"

#include <cmath>
#include <limits>

#include "core/app_state.h"
#include "monitor/monitor.h"

namespace vantrel {
namespace {

// A baseline that raises no alert: about 31% of the RAM in use, and no GPU, CPU temperature or
// frame figures. Those stay unset, so a test that needs one must set it.
Snapshot sample() {
    Snapshot s;
    s.ts = 1735689600123;
    s.cpu_usage = 12.5f;
    s.cpu_per_core = {10.0f, 15.0f};
    s.cpu_freq_mhz = 3600;
    s.ram_total_mb = 32693;
    s.ram_used_mb = 10240;
    s.health = Health{100, "Excelente", {"Sin alertas con los sensores disponibles"}};
    s.temp_source = "no disponible (instala/ejecuta LibreHardwareMonitor)";
    return s;
}

// Uses a fresh string for each call, so the text holds exactly one snapshot.
std::string json_of(const Snapshot& s) {
    std::string out;
    write_snapshot_json(s, out);
    return out;
}

// An absent value keeps its key and is written as null, so a reader finds the same keys in each
// snapshot. Whole floats keep their decimal (35.0) while integer fields have none (3600), and
// 120.45f must not show its longer double expansion.
TEST(SnapshotJson, KeysInFieldOrderNullsForAbsentValues) {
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
    // The neighbouring keys are part of the search, which also pins the place of the null.
    EXPECT_NE(json_of(s).find(",\"gpu\":null,\"disk_temp\":null,"), std::string::npos);
    // Filled by position: the eight empty braces are the numbers from usage to power_limit_w, so a
    // field added or moved in GpuSnapshot shifts them. A GPU that is present but unread still
    // gives an object, unlike an absent one.
    s.gpu = GpuSnapshot{"GPU", "Generic", {}, {}, {}, {}, {}, {}, {}, {}, true, false, "x"};
    EXPECT_NE(json_of(s).find(
                  "\"gpu\":{\"name\":\"GPU\",\"vendor\":\"Generic\",\"usage\":null,\"temp\":null,"
                  "\"clock_mhz\":null,\"mem_clock_mhz\":null,\"vram_used_mb\":null,"
                  "\"vram_total_mb\":null,\"power_w\":null,\"power_limit_w\":null,"
                  "\"thermal_throttle\":true,\"power_throttle\":false,\"source\":\"x\"}"),
              std::string::npos);
}

// Each number is written with the fewest digits that read back as the same float: 0.1f gives 0.1,
// not 0.10000000149. Very small and very large values switch to an exponent, as 1.5e-7 and 1e13
// do. JSON has no NaN or infinity, hence null.
TEST(SnapshotJson, FloatsAreShortestAndNonFiniteValuesAreNull) {
    struct Case {
        float v;
        const char* text;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {{0.1f, "0.1"},       {45.0f, "45.0"}, {12.5f, "12.5"},
                          {100.0f, "100.0"},   {0.0f, "0.0"},   {1e-6f, "0.000001"},
                          {1.5e-7f, "1.5e-7"}, {1e13f, "1e13"}, {nan, "null"},
                          {inf, "null"},       {-inf, "null"},  {33.688416f, "33.688416"}};
    for (const auto& c : cases) {
        // The same value goes through a plain field, an array element and an optional one. The
        // delimiter after it in each search stops a longer number from matching by its first
        // digits.
        Snapshot s = sample();
        s.cpu_usage = c.v;
        s.cpu_per_core = {1.0f, c.v, 2.0f};
        s.fps = c.v;
        const std::string j = json_of(s);
        EXPECT_NE(j.find(std::string("\"cpu_usage\":") + c.text + ","), std::string::npos) << j;
        EXPECT_NE(j.find(std::string("\"cpu_per_core\":[1.0,") + c.text + ",2.0]"),
                  std::string::npos)
            << j;
        EXPECT_NE(j.find(std::string("\"fps\":") + c.text + ","), std::string::npos) << j;
    }
    Snapshot s = sample();
    // The remaining edge cases of the writer: a negative time, empty lists as [] rather than null,
    // and quotes and a line feed escaped inside a string.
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

// Health: each rule at its boundary; the verdict words by score.
TEST(Health, RulesFireAtTheirBoundariesInOrder) {
    // The expected scores are 100 less the sum of the rules that fire. For "critical below 45", 96
    // C takes 20 and the thermal hint 10, the GPU at 86 C takes 20 and its thermal throttling 15,
    // leaving 35. Rules compare the raw reading, not the rounded one in the text: 89.6 prints as
    // 90 but costs only the 8 points of a hot CPU.
    struct Case {
        const char* what;
        std::optional<float> cpu_temp;
        std::optional<float> gpu_temp;
        bool thermal = false, power = false;
        // A total of 0 means unknown, for VRAM here and for RAM below; the rule is then skipped
        // instead of dividing by zero.
        std::uint64_t vram_used = 0, vram_total = 0;
        std::uint64_t ram_used = 1000, ram_total = 10000;
        int score;
        const char* label;
        std::vector<std::string> reasons;
    };
    // clang-format off
    const Case cases[] = {
        {"nothing", {}, {}, false, false, 0, 0, 1000, 10000, 100, "Excelente",
         {"Sin alertas con los sensores disponibles"}},
        {"cpu 95", 95.0f, {}, false, false, 0, 0, 1000, 10000, 70, "Bueno",
         {"CPU muy caliente (95 C)", "Posible throttling termico del CPU"}},
        {"cpu 89.6 shows 90 but is only hot", 89.6f, {}, false, false, 0, 0, 1000, 10000, 92, "Excelente",
         {"CPU caliente (90 C)"}},
        {"cpu 80", 80.0f, {}, false, false, 0, 0, 1000, 10000, 92, "Excelente", {"CPU caliente (80 C)"}},
        {"cpu 79.9", 79.9f, {}, false, false, 0, 0, 1000, 10000, 100, "Excelente",
         {"Sin alertas con los sensores disponibles"}},
        {"cpu 90.5 rounds to even", 90.5f, {}, false, false, 0, 0, 1000, 10000, 80, "Bueno",
         {"CPU muy caliente (90 C)"}},
        {"gpu 85", {}, 85.0f, false, false, 0, 0, 1000, 10000, 80, "Bueno", {"GPU muy caliente (85 C)"}},
        {"gpu 78", {}, 78.0f, false, false, 0, 0, 1000, 10000, 94, "Excelente", {"GPU caliente (78 C)"}},
        {"gpu throttles", {}, 50.0f, true, true, 0, 0, 1000, 10000, 81, "Bueno",
         {"La GPU reduce frecuencia por temperatura", "La GPU esta limitada por potencia"}},
        {"vram exactly 0.92", {}, 50.0f, false, false, 92, 100, 1000, 10000, 100, "Excelente",
         {"Sin alertas con los sensores disponibles"}},
        {"vram over 0.92", {}, 50.0f, false, false, 93, 100, 1000, 10000, 92, "Excelente", {"VRAM casi llena"}},
        {"ram exactly 80", {}, {}, false, false, 0, 0, 8, 10, 95, "Excelente", {"RAM al 80%"}},
        {"ram 90", {}, {}, false, false, 0, 0, 9, 10, 85, "Bueno", {"RAM al 90%"}},
        {"ram unknown", {}, {}, false, false, 0, 0, 5, 0, 100, "Excelente",
         {"Sin alertas con los sensores disponibles"}},
        {"everything", 96.0f, 90.0f, true, true, 99, 100, 95, 100, 8, "Critico",
         {"CPU muy caliente (96 C)", "Posible throttling termico del CPU", "GPU muy caliente (90 C)",
          "La GPU reduce frecuencia por temperatura", "La GPU esta limitada por potencia", "VRAM casi llena",
          "RAM al 95%"}},
        {"attention", 91.0f, 86.0f, false, false, 0, 0, 1000, 10000, 60, "Atencion",
         {"CPU muy caliente (91 C)", "GPU muy caliente (86 C)"}},
        {"critical below 45", 96.0f, 86.0f, true, false, 0, 0, 1000, 10000, 35, "Critico",
         {"CPU muy caliente (96 C)", "Posible throttling termico del CPU", "GPU muy caliente (86 C)",
          "La GPU reduce frecuencia por temperatura"}},
    };
    // clang-format on
    for (const auto& c : cases) {
        Snapshot s = sample();
        s.cpu_temp = c.cpu_temp;
        // The hint is a snapshot field of its own, so the test has to set it. Tying it to 95 C
        // makes the 95 and 96 rows expect the throttling reason and the 91 row not.
        s.cpu_thermal_hint = c.cpu_temp && *c.cpu_temp >= 95.0f;
        // Rows without any GPU figure leave the GPU unset, so scoring is also tried with no GPU
        // object at all.
        if (c.gpu_temp || c.thermal || c.power || c.vram_total) {
            GpuSnapshot g;
            g.temp = c.gpu_temp;
            g.thermal_throttle = c.thermal;
            g.power_throttle = c.power;
            if (c.vram_total) {
                g.vram_used_mb = c.vram_used;
                g.vram_total_mb = c.vram_total;
            }
            s.gpu = g;
        }
        s.ram_used_mb = c.ram_used;
        s.ram_total_mb = c.ram_total;
        // The verdict comes from the readings; the Health of 100 already stored by sample() must
        // not leak into it.
        const Health h = score_health(s);
        EXPECT_EQ(h.score, c.score) << c.what;
        EXPECT_EQ(h.label, c.label) << c.what;
        // The order counts: CPU, GPU, VRAM, then RAM.
        EXPECT_EQ(h.reasons, c.reasons) << c.what;
    }
}

TEST(BenchSample, ComesFromTheSnapshot) {
    Snapshot s = sample();
    BenchSample b = bench_sample_from_snapshot(s);
    // These are optionals, so the test is for presence: a reading of 0 would count as present.
    EXPECT_FALSE(b.gpu_usage || b.gpu_temp || b.gpu_power_w || b.vram_pct);
    EXPECT_FALSE(b.throttled);
    EXPECT_FLOAT_EQ(b.ram_pct, 10240.0f / 32693.0f * 100.0f);
    EXPECT_EQ(b.cpu_usage, 12.5f);

    GpuSnapshot g;
    g.usage = 80.0f;
    g.temp = 70.0f;
    g.power_w = 150.0f;
    g.vram_used_mb = 4096;
    g.vram_total_mb = 8192;
    // One throttle flag is enough to mark the sample; the thermal one stays false here.
    g.power_throttle = true;
    s.gpu = g;
    s.cpu_temp = 60.0f;
    s.ram_total_mb = 0;
    b = bench_sample_from_snapshot(s);
    EXPECT_EQ(b.gpu_usage, 80.0f);
    EXPECT_EQ(b.gpu_temp, 70.0f);
    EXPECT_EQ(b.gpu_power_w, 150.0f);
    // 4096 of 8192 is exactly 50 in binary, so an exact comparison holds, unlike the RAM share
    // above.
    EXPECT_EQ(b.vram_pct, 50.0f);
    EXPECT_EQ(b.cpu_temp, 60.0f);
    EXPECT_TRUE(b.throttled);
    // An unknown total gives 0 for RAM but no value for VRAM, as the last check shows.
    EXPECT_EQ(b.ram_pct, 0.0f);
    s.gpu->vram_total_mb = 0;
    EXPECT_FALSE(bench_sample_from_snapshot(s).vram_pct);
}

TEST(HistoryCommands, NullAndEmptyBeforeTheFirstTickThenTheNewest120OldestFirst) {
    LiveState live;
    EXPECT_EQ(get_snapshot_json(live), "null");
    EXPECT_EQ(get_history_json(live), "[]");
    EXPECT_EQ(get_processes_json(live), "[]");

    auto push = [&](int n) {
        for (int i = 0; i < n; ++i) {
            Snapshot s = sample();
            // The size is read before the push, so each ts equals the snapshot's index and shows
            // which part of the history comes back.
            s.ts = static_cast<std::int64_t>(live.history.size());
            live.history.push_back(s);
        }
    };
    push(37);
    auto history = nlohmann::json::parse(get_history_json(live));
    ASSERT_EQ(history.size(), 37u);
    EXPECT_EQ(history.front()["ts"], 0);
    EXPECT_EQ(history.back()["ts"], 36);

    // This brings the history to 600 entries; the newest 120 of them are 480 to 599.
    push(600 - 37);
    history = nlohmann::json::parse(get_history_json(live));
    ASSERT_EQ(history.size(), 120u);
    EXPECT_EQ(history.front()["ts"], 480);
    EXPECT_EQ(history.back()["ts"], 599);

    // Only latest is set, and its ts differs from those in the history, so the snapshot command
    // must answer from latest and not from the last history entry.
    live.latest = sample();
    EXPECT_EQ(get_snapshot_json(live), json_of(sample()));
}

}  // namespace
}  // namespace vantrel

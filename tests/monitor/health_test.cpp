/*
 * Scores snapshots of a machine and compares the number, the verdict word and the list of reasons.
 * Each table row is laid over a copy of sample(), passed to score_health and checked on its own,
 * so a row can be added without touching the others. Deductions add up from 100, and the reasons
 * come in a fixed order: CPU, GPU, VRAM, then RAM.
 */
#include "monitor/health.h"

#include <gtest/gtest.h>

#include "support/snapshots.h"

namespace vantrel {
namespace {

using testing::json_of;
using testing::sample;

// Health: each rule at its boundary; the verdict words by score.
TEST(Health, RulesFireAtTheirBoundariesInOrder) {
    // The defaults keep a rule quiet unless a row sets it off: 1000 of 10000 MB is 10 % RAM, and a
    // VRAM total of 0 means no reading.
    struct Case {
        const char* what;
        std::optional<float> cpu_temp;
        std::optional<float> gpu_temp;
        bool thermal = false, power = false;
        std::uint64_t vram_used = 0, vram_total = 0;
        std::uint64_t ram_used = 1000, ram_total = 10000;
        // The "everything" row shows the weights adding up: 100 - 20 (CPU) - 10 (CPU throttling) -
        // 20 (GPU) - 15 (GPU thermal) - 4 (power) - 8 (VRAM) - 15 (RAM) = 8. Changing one weight
        // therefore moves several rows.
        int score;
        const char* label;
        // The rules compare the raw reading and only the text is rounded: 89.6 prints as 90 yet
        // costs 8 like any hot CPU, while 90.5 costs 20 and also prints 90, as halves go to the
        // even number.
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
        // The hint is a separate snapshot field, so it has to be set along with the temperature;
        // otherwise the value from sample() would remain.
        s.cpu_thermal_hint = c.cpu_temp && *c.cpu_temp >= 95.0f;
        // A GPU is attached only when the row says something about one. Other rows keep whatever
        // sample() holds, which must not trigger a GPU rule.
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
        // A total of 0 must give neither a RAM reason nor a deduction, as the "ram unknown" row
        // checks with 5 MB used.
        s.ram_total_mb = c.ram_total;
        const Health h = score_health(s);
        EXPECT_EQ(h.score, c.score) << c.what;
        EXPECT_EQ(h.label, c.label) << c.what;
        // Comparing whole vectors also catches an extra reason or a changed order.
        EXPECT_EQ(h.reasons, c.reasons) << c.what;
    }
}

}  // namespace
}  // namespace vantrel

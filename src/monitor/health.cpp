// The health verdict of one telemetry sample.
#include <cmath>
#include <cstdio>

#include "monitor/health.h"

namespace vantrel {

namespace {

// A figure shown without decimals: to the nearest whole number, halves to the even one.
std::string whole(float v) {
    const double r = std::nearbyint(static_cast<double>(v));
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.0f", r);
    return buf;
}

}  // namespace

// Starts from 100 and subtracts a penalty per finding, recording a reason with each. A CPU at 92,
// a GPU at 80 and RAM at 85% give 100 - 20 - 6 - 5 = 69, which is "Atencion", since "Bueno" begins
// at 70.
Health score_health(const Snapshot& s) {
    Health h;
    int score = 100;
    auto add = [&](std::string reason, int points) {
        h.reasons.push_back(std::move(reason));
        score -= points;
    };

    // A missing reading costs nothing. The tiers exclude each other and compare the unrounded
    // value, so 89.6 is shown as 90 but costs 8, not 20.
    if (s.cpu_temp && *s.cpu_temp >= 90.0f) {
        add("CPU muy caliente (" + whole(*s.cpu_temp) + " C)", 20);
    } else if (s.cpu_temp && *s.cpu_temp >= 80.0f) {
        add("CPU caliente (" + whole(*s.cpu_temp) + " C)", 8);
    }
    if (s.cpu_thermal_hint) add("Posible throttling termico del CPU", 10);
    if (s.gpu) {
        const auto& g = *s.gpu;
        if (g.temp && *g.temp >= 85.0f) {
            add("GPU muy caliente (" + whole(*g.temp) + " C)", 20);
        } else if (g.temp && *g.temp >= 78.0f) {
            add("GPU caliente (" + whole(*g.temp) + " C)", 6);
        }
        if (g.thermal_throttle) add("La GPU reduce frecuencia por temperatura", 15);
        if (g.power_throttle) add("La GPU esta limitada por potencia", 4);
        // The zero check keeps the division defined. The limit is strict: 7600 of 8192 MB (0.928)
        // counts, 7500 (0.916) does not.
        if (g.vram_used_mb && g.vram_total_mb && *g.vram_total_mb != 0 &&
            static_cast<float>(*g.vram_used_mb) / static_cast<float>(*g.vram_total_mb) > 0.92f) {
            add("VRAM casi llena", 8);
        }
    }
    if (s.ram_total_mb != 0) {
        const float pct =
            static_cast<float>(s.ram_used_mb) / static_cast<float>(s.ram_total_mb) * 100.0f;
        if (pct >= 90.0f) {
            add("RAM al " + whole(pct) + "%", 15);
        } else if (pct >= 80.0f) {
            add("RAM al " + whole(pct) + "%", 5);
        }
    }

    // The penalties add up to at most 92, so the score stays at 8 or above; the clamp keeps the
    // unsigned cast from wrapping if penalties grow.
    h.score = static_cast<std::uint8_t>(score < 0 ? 0 : score);
    if (h.score > 89) {
        h.label = "Excelente";
    } else if (h.score > 69) {
        h.label = "Bueno";
    } else if (h.score >= 45) {
        h.label = "Atencion";
    } else {
        h.label = "Critico";
    }
    // Added after scoring, so the reasons list is never empty and this entry costs no points.
    if (h.reasons.empty()) h.reasons.push_back("Sin alertas con los sensores disponibles");
    return h;
}

}  // namespace vantrel

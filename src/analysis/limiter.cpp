#include "analysis/limiter.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "analysis/numbers.h"

namespace vantrel {

using analysis::round_half_away;
using analysis::whole_text;

namespace {

template <class Busy>
BusyRatio busy_ratio(std::span<const FrameSample> frames, Busy busy) {
    double busy_sum = 0, frame_sum = 0;
    std::size_t count = 0;
    for (const FrameSample& f : frames) {
        const std::optional<float>& b = busy(f);
        if (!b) continue;
        ++count;
        busy_sum += std::min(*b, f.frame_ms);
        frame_sum += f.frame_ms;
    }
    BusyRatio r;
    r.valid = 2 * count >= frames.size() && frame_sum > 0;
    if (r.valid) r.ratio = static_cast<float>(busy_sum / frame_sum);
    return r;
}

std::optional<float> busy_pct(const BusyRatio& r) {
    if (!r.valid) return std::nullopt;
    return round_half_away(r.ratio * 1000.0f) / 10.0f;
}

// One rate for each run of frames that adds up to a second; an unfinished run is dropped.
std::vector<float> per_second_rates(std::span<const FrameSample> frames) {
    std::vector<float> rates;
    float sum = 0;
    std::size_t count = 0;
    for (const FrameSample& f : frames) {
        sum += f.frame_ms;
        ++count;
        if (sum >= 1000.0f) {
            rates.push_back(static_cast<float>(count) * 1000.0f / sum);
            sum = 0;
            count = 0;
        }
    }
    return rates;
}

float share(std::size_t part, std::size_t whole) {
    return static_cast<float>(part) / static_cast<float>(whole);
}

std::size_t count_near(std::span<const float> values, float centre, float tolerance) {
    std::size_t n = 0;
    for (float v : values) {
        if (std::fabs(v - centre) / centre <= tolerance) ++n;
    }
    return n;
}

std::size_t count_frames_near(std::span<const FrameSample> frames, float centre, float tolerance) {
    std::size_t n = 0;
    for (const FrameSample& f : frames) {
        if (std::fabs(f.frame_ms - centre) / centre <= tolerance) ++n;
    }
    return n;
}

constexpr float kUsualCaps[] = {30,  48,  50,  60,  72,  75,  90,  100, 120,
                                140, 144, 165, 170, 180, 200, 240, 300, 360};

std::optional<FpsCap> detect_cap(std::span<const FrameSample> frames,
                                 std::optional<float> refresh_hz, const BusyRatio& gpu,
                                 const BusyRatio& cpu) {
    std::vector<float> rates = per_second_rates(frames);
    if (rates.size() < 8) return std::nullopt;
    std::vector<float> ascending = rates;
    std::sort(ascending.begin(), ascending.end());
    const float m = ascending[ascending.size() / 2];
    if (!(m >= 20.0f)) return std::nullopt;

    const float e = 1000.0f / m;
    if (!(share(count_near(rates, m, 0.03f), rates.size()) >= 0.8f) ||
        !(share(count_frames_near(frames, e, 0.15f), frames.size()) >= 0.8f)) {
        return std::nullopt;
    }
    const float ap = share(count_near(rates, m, 0.01f), rates.size());
    const float aq = share(count_frames_near(frames, e, 0.10f), frames.size());

    if (gpu.valid && gpu.ratio >= 0.85f) return std::nullopt;
    const bool headroom = gpu.valid && (!cpu.valid || cpu.ratio < 0.85f);

    std::size_t vsync_known = 0, vsync_on = 0;
    for (const FrameSample& f : frames) {
        if (!f.vsync) continue;
        ++vsync_known;
        if (*f.vsync) ++vsync_on;
    }
    const bool vsync_majority = vsync_known > 0 && 2 * vsync_on > vsync_known;

    FpsCap cap;
    cap.fps = analysis::round1(m);
    cap.headroom = headroom;
    const float h = round_half_away(m);
    const bool refresh_usable = refresh_hz && *refresh_hz >= 30.0f;
    const float r = refresh_usable ? *refresh_hz : 0.0f;
    if (refresh_usable && std::fabs(m - r) / r <= 0.02f) {
        if (vsync_majority) {
            cap.source = "vsync";
            cap.label = "V-Sync a la frecuencia del monitor (" + whole_text(r) + " Hz)";
        } else {
            cap.source = "refresh";
            cap.label = "la frecuencia del monitor (" + whole_text(r) +
                        " Hz): V-Sync o un limite igual a tus Hz";
        }
        return cap;
    }
    if (refresh_usable && std::fabs(m - r * 3600.0f / (3600.0f + r)) <= 2.5f) {
        cap.source = "reflex";
        cap.label =
            "Reflex / baja latencia con V-Sync y G-SYNC (tope automatico justo por debajo de "
            "tus " +
            whole_text(r) + " Hz)";
        return cap;
    }
    const bool usual = std::any_of(std::begin(kUsualCaps), std::end(kUsualCaps),
                                   [&](float v) { return std::fabs(m - v) / v <= 0.015f; });
    const bool round_ten = std::fmod(h, 10.0f) == 0.0f && std::fabs(m - h) <= 0.6f;
    if (usual || round_ten) {
        cap.source = "configured";
        cap.label = "un limite de " + whole_text(h) +
                    " FPS configurado (menu del juego, panel de NVIDIA/AMD o RTSS)";
        return cap;
    }
    if (ap >= 0.9f && aq >= 0.9f) {
        cap.source = "unknown";
        cap.label =
            "un limite de unos " + whole_text(h) + " FPS (juego, driver o un programa externo)";
        return cap;
    }
    return std::nullopt;
}

}  // namespace

BusyRatio gpu_busy_ratio(std::span<const FrameSample> frames) {
    return busy_ratio(
        frames, [](const FrameSample& f) -> const auto& { return f.gpu_busy_ms; });
}

BusyRatio cpu_busy_ratio(std::span<const FrameSample> frames) {
    return busy_ratio(
        frames, [](const FrameSample& f) -> const auto& { return f.cpu_busy_ms; });
}

LimiterResult detect_limiter(std::span<const FrameSample> frames, std::optional<float> refresh_hz,
                             std::span<const BenchSample> samples) {
    const BusyRatio gpu = gpu_busy_ratio(frames);
    const BusyRatio cpu = cpu_busy_ratio(frames);
    LimiterResult out;
    out.cap = detect_cap(frames, refresh_hz, gpu, cpu);
    Limiter& l = out.limiter;
    l.gpu_busy_pct = busy_pct(gpu);
    l.cpu_busy_pct = busy_pct(cpu);

    if (out.cap) {
        const std::string fps = whole_text(out.cap->fps);
        l.kind = "cap";
        l.label = "Tope de FPS · " + fps;
        l.detail = "Los FPS van fijos en " + fps + " por " + out.cap->label + ".";
        if (out.cap->headroom) {
            l.detail += " El CPU y la GPU tienen margen: no es un cuello de botella del hardware.";
        }
        return out;
    }
    if (gpu.valid) {
        const std::string p = whole_text(gpu.ratio * 100.0f);
        if (gpu.ratio >= 0.88f) {
            l.kind = "gpu";
            l.label = "Tarjeta grafica";
            l.detail = "La GPU trabaja el " + p +
                       " % de cada frame: es lo que limita los FPS. Para subirlos, baja resolucion "
                       "de render o ajustes que cargan la GPU (o usa DLSS/FSR).";
        } else if (gpu.ratio < 0.72f) {
            l.kind = "cpu";
            l.label = "Procesador / juego";
            l.detail = "La GPU espera: solo trabaja el " + p + " % de cada frame. ";
            l.detail += cpu.valid && cpu.ratio >= 0.6f
                            ? "Limita el CPU (hilo del juego). Cierra programas de fondo y baja "
                              "ajustes que cargan el CPU."
                            : "Limita el CPU, el juego o el sistema.";
        } else {
            l.kind = "mixed";
            l.label = "Equilibrado";
            l.detail = "La GPU trabaja el " + p + " % de cada frame: CPU y GPU estan parejos.";
        }
        return out;
    }

    double usage_sum = 0;
    std::size_t usage_count = 0;
    for (const BenchSample& s : samples) {
        if (!s.gpu_usage) continue;
        usage_sum += *s.gpu_usage;
        ++usage_count;
    }
    if (usage_count >= 5) {
        const float u = static_cast<float>(usage_sum) / static_cast<float>(usage_count);
        const std::string estimate = "Uso medio de GPU " + whole_text(u) + " %.";
        const std::string note = " Sin datos de GPU Busy por frame, es una estimacion.";
        if (u >= 95.0f) {
            l.kind = "gpu";
            l.label = "Tarjeta grafica (probable)";
            l.detail = estimate + note;
            return out;
        }
        if (u < 80.0f) {
            l.kind = "cpu";
            l.label = "Procesador / juego (probable)";
            l.detail = estimate + note;
            return out;
        }
        if (u >= 80.0f && u < 95.0f) {
            l.kind = "mixed";
            l.label = "Equilibrado (probable)";
            l.detail = estimate;
            return out;
        }
    }
    l.kind = "unknown";
    l.label = "Sin datos";
    l.detail = "Faltan datos de GPU Busy / CPU Busy (PresentMon 2) para saber que limita los FPS.";
    return out;
}

const char* frame_cause(const FrameSample& f) {
    if (f.gpu_busy_ms) {
        const float g = *f.gpu_busy_ms / f.frame_ms;
        if (f.cpu_busy_ms) {
            const float c = *f.cpu_busy_ms / f.frame_ms;
            if (g >= 0.75f && g >= c) return "gpu";
            if (c >= 0.75f) return "cpu";
            return "wait";
        }
        return g >= 0.75f ? "gpu" : "unknown";
    }
    if (f.cpu_busy_ms && *f.cpu_busy_ms / f.frame_ms >= 0.75f) return "cpu";
    return "unknown";
}

}  // namespace vantrel

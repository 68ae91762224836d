#include "analysis/analysis.h"

#include <algorithm>
#include <cmath>

#include "analysis/numbers.h"
#include "analysis/stutters.h"

namespace vantrel {

using analysis::one_decimal_text;
using analysis::round1;
using analysis::whole_text;

namespace {

std::vector<std::string> context_of(const BenchSample& s) {
    std::vector<std::string> c;
    if (s.vram_pct && *s.vram_pct >= 95.0f) c.emplace_back("VRAM llena");
    if (s.cpu_usage >= 95.0f) c.emplace_back("CPU al 100 %");
    if (s.throttled) c.emplace_back("GPU limitando su reloj");
    if (s.gpu_temp && *s.gpu_temp >= 87.0f) c.emplace_back("GPU muy caliente");
    if (s.cpu_temp && *s.cpu_temp >= 95.0f) c.emplace_back("CPU a 95 °C o mas");
    if (s.ram_pct >= 90.0f) c.emplace_back("RAM al 90 % o mas");
    return c;
}

bool has_text(const std::vector<std::string>& list, std::string_view text) {
    return std::find(list.begin(), list.end(), text) != list.end();
}

Finding limiter_finding(const Limiter& l) {
    Finding f;
    f.level = l.kind == "unknown" ? "info" : "ok";
    f.certainty = l.label.find("probable") != std::string::npos || l.kind == "unknown"
                      ? "Posible"
                      : "Detectado";
    f.title = "Que limita tus FPS: " + l.label;
    f.detail = l.detail;
    return f;
}

Finding cap_finding(const FpsCap& cap, std::optional<float> refresh_hz) {
    Finding f;
    f.certainty = "Detectado";
    f.title = "FPS topados en " + whole_text(cap.fps);
    f.detail = "Los FPS van fijos por " + cap.label + ".";
    if (cap.source == "vsync" || cap.source == "refresh") {
        f.level = "info";
        f.action =
            "Con un monitor G-SYNC/FreeSync, activa Reflex (o Anti-Lag) para que el tope quede "
            "justo debajo de tus Hz y baje la latencia.";
    } else if (cap.source == "reflex") {
        f.level = "ok";
        f.action =
            "Es la configuracion recomendada para G-SYNC/FreeSync: minima latencia sin tearing.";
    } else if (cap.headroom && refresh_hz && *refresh_hz * 0.95f > cap.fps) {
        f.level = "warn";
        f.action =
            "Tus FPS estan por debajo de los Hz del monitor y el hardware tiene margen: sube o "
            "quita ese limite (menu del juego, panel del driver o RTSS) si quieres mas FPS.";
    } else {
        f.level = "info";
        f.action =
            "No es un problema del hardware. Ajusta el limite si quieres mas FPS o menos consumo.";
    }
    return f;
}

Finding stutter_finding(const std::vector<Stutter>& stutters, const CauseCounts& by,
                        float per_min) {
    Finding f;
    if (stutters.empty()) {
        f.level = "ok";
        f.certainty = "Detectado";
        f.title = "Sin tirones notorios";
        f.detail = "Ningun frame tardo el doble de lo normal (y 8 ms mas) durante la captura.";
        return f;
    }
    // The largest count among gpu, cpu and wait; a later one wins a tie.
    enum { None, Gpu, Cpu, Wait } dominant = Gpu;
    std::uint32_t best = by.gpu;
    if (by.cpu >= best) dominant = Cpu, best = by.cpu;
    if (by.wait >= best) dominant = Wait, best = by.wait;
    if (best == 0) dominant = None;

    std::string cause;
    switch (dominant) {
        case None:
            cause = "Sin datos de CPU Busy / GPU Busy para saber la causa.";
            f.action = "Mide con FPS en vivo (PresentMon 2) para conocer la causa de cada tiron.";
            break;
        case Gpu: {
            std::uint32_t vram_full = 0;
            for (const Stutter& s : stutters) {
                if (s.cause == "gpu" && has_text(s.context, "VRAM llena")) ++vram_full;
            }
            if (vram_full >= 1 && 2 * vram_full >= by.gpu) {
                cause = "La mayoria vino de la GPU y coincidio con la VRAM llena.";
                f.action = "Baja la calidad de texturas o el objetivo de VRAM del juego.";
            } else {
                cause = "La mayoria vino de la GPU (frames que tardaron mucho en dibujarse).";
                f.action =
                    "Baja ajustes pesados (sombras, volumetricos, resolucion de render) o activa "
                    "DLSS/FSR.";
            }
            break;
        }
        case Cpu:
            cause =
                "La mayoria vino del CPU / juego (el hilo del juego tardo en preparar el frame): "
                "compilacion de shaders, carga de texturas o picos de CPU.";
            f.action =
                "Deja terminar la precarga de shaders, cierra programas que usan CPU y revisa que "
                "el juego este en un SSD.";
            break;
        case Wait:
            cause =
                "En la mayoria ni el CPU ni la GPU estaban trabajando: fue una espera externa "
                "(driver, Windows, disco o un programa en segundo plano).";
            f.action =
                "Actualiza el driver de chipset y de la GPU, cierra programas de fondo y overlays, "
                "y repite la captura.";
            break;
    }
    f.level = per_min >= 6.0f ? "crit" : per_min >= 2.0f ? "warn" : "info";
    f.certainty = dominant == None ? "Posible" : "Detectado";
    f.title =
        std::to_string(stutters.size()) + " tirones (" + one_decimal_text(per_min) + " por minuto)";
    f.detail = "GPU: " + std::to_string(by.gpu) + " · CPU/juego: " + std::to_string(by.cpu) +
               " · espera externa: " + std::to_string(by.wait);
    if (by.unknown > 0) f.detail += " · sin datos: " + std::to_string(by.unknown);
    f.detail += ". " + cause;
    return f;
}

std::optional<Finding> regular_interval_finding(const std::vector<Stutter>& stutters) {
    if (stutters.size() < 5) return std::nullopt;
    const std::size_t count = stutters.size() - 1;
    std::vector<float> gaps(count);
    double sum = 0;
    for (std::size_t i = 0; i < count; ++i) {
        gaps[i] = stutters[i + 1].t_s - stutters[i].t_s;
        sum += gaps[i];
    }
    const float mean = static_cast<float>(sum) / static_cast<float>(count);
    double squares = 0;
    for (float g : gaps) {
        const float d = g - mean;
        squares += d * d;
    }
    const float sigma = std::sqrt(static_cast<float>(squares) / static_cast<float>(count));
    if (!(mean >= 2.0f && sigma / mean < 0.2f)) return std::nullopt;
    return Finding{
        "warn", "Posible", "Tirones que se repiten cada ~" + whole_text(mean) + " s",
        "Un patron tan regular suele venir de un programa en segundo plano que se activa "
        "periodicamente (RGB, monitorizacion, sincronizacion en la nube, actualizadores).",
        "Cierra programas de fondo uno a uno (seccion CPU · GPU · RAM) y repite la captura."};
}

std::optional<Finding> early_finding(const std::vector<Stutter>& stutters, float duration) {
    if (!(duration >= 40.0f) || stutters.size() < 4) return std::nullopt;
    const float limit = 0.2f * duration;
    std::size_t early = 0;
    for (const Stutter& s : stutters) {
        if (s.t_s <= limit) ++early;
    }
    if (!(static_cast<float>(early) >= 0.6f * static_cast<float>(stutters.size()))) {
        return std::nullopt;
    }
    return Finding{
        "info", "Posible", "Tirones concentrados al principio",
        "Es tipico de la compilacion de shaders y la carga de texturas al entrar a la partida; "
        "despues se estabiliza.",
        "Deja terminar la precarga de shaders del menu del juego tras actualizar el juego o el "
        "driver."};
}

std::size_t composed_count(std::span<const FrameSample> frames) {
    std::size_t n = 0;
    for (const FrameSample& f : frames) {
        if (f.composed.value_or(false)) ++n;
    }
    return n;
}

Finding composed_finding() {
    return Finding{
        "warn", "Detectado", "Modo de presentacion \"Composed\"",
        "Windows esta componiendo el juego con el escritorio: suma latencia y puede limitar los "
        "FPS.",
        "Usa pantalla completa (o sin bordes con las optimizaciones para juegos en ventana) y "
        "cierra overlays que se dibujan encima."};
}

template <class Pred>
std::optional<Finding> sample_share_finding(std::span<const BenchSample> samples, Pred pred,
                                            const char* title, const char* detail_start,
                                            const char* action) {
    if (samples.empty()) return std::nullopt;
    std::size_t k = 0;
    for (const BenchSample& s : samples) {
        if (pred(s)) ++k;
    }
    if (10 * k < samples.size()) return std::nullopt;
    return Finding{"warn", "Detectado", title,
                   std::string(detail_start) + std::to_string(k) + " de " +
                       std::to_string(samples.size()) + " segundos.",
                   action};
}

const char* cause_word(std::string_view cause) {
    if (cause == "gpu") return "GPU";
    if (cause == "cpu") return "CPU / juego";
    if (cause == "wait") return "espera externa";
    return "sin datos";
}

}  // namespace

std::optional<Analysis> analyze_frames(std::span<const FrameSample> frames,
                                       std::span<const BenchSample> samples,
                                       std::optional<float> refresh_hz) {
    const std::size_t n = frames.size();
    if (n < 300) return std::nullopt;

    double total = 0;
    for (const FrameSample& f : frames) total += f.frame_ms;
    const float duration = static_cast<float>(total) / 1000.0f;

    Analysis a;
    a.frames = n;
    a.has_busy = gpu_busy_ratio(frames).valid;
    LimiterResult limiter = detect_limiter(frames, refresh_hz, samples);
    a.limiter = std::move(limiter.limiter);
    a.cap = std::move(limiter.cap);

    const std::vector<StutterHit> hits = detect_stutters(frames);
    std::vector<Stutter> stutters;
    stutters.reserve(hits.size());
    double start = 0;  // sum of the frame times before frame i
    std::size_t next_frame = 0;
    for (const StutterHit& hit : hits) {
        for (; next_frame < hit.index; ++next_frame) start += frames[next_frame].frame_ms;
        const float t = static_cast<float>(start) / 1000.0f;
        const FrameSample& frame = frames[hit.index];
        Stutter s;
        s.cause = frame_cause(frame);
        if (s.cause == "gpu") {
            ++a.by_cause.gpu;
        } else if (s.cause == "cpu") {
            ++a.by_cause.cpu;
        } else if (s.cause == "wait") {
            ++a.by_cause.wait;
        } else {
            ++a.by_cause.unknown;
        }
        if (!samples.empty()) {
            const float second = std::floor(t);
            std::size_t index = second > 0.0f ? static_cast<std::size_t>(second) : 0;
            index = std::min(index, samples.size() - 1);
            s.context = context_of(samples[index]);
        }
        s.t_s = round1(t);
        s.ms = round1(frame.frame_ms);
        s.expected_ms = round1(hit.baseline_ms);
        stutters.push_back(std::move(s));
    }

    const float per_min =
        duration > 0.0f ? static_cast<float>(stutters.size()) * 60.0f / duration : 0.0f;

    a.findings.push_back(limiter_finding(a.limiter));
    if (a.cap) a.findings.push_back(cap_finding(*a.cap, refresh_hz));
    a.findings.push_back(stutter_finding(stutters, a.by_cause, per_min));
    if (auto f = regular_interval_finding(stutters)) a.findings.push_back(std::move(*f));
    if (auto f = early_finding(stutters, duration)) a.findings.push_back(std::move(*f));
    if (2 * composed_count(frames) > n) a.findings.push_back(composed_finding());
    if (auto f = sample_share_finding(
            samples, [](const BenchSample& s) { return s.vram_pct && *s.vram_pct >= 95.0f; },
            "VRAM llena durante la captura", "La VRAM estuvo al 95 % o mas en ",
            "Baja texturas o el objetivo de VRAM del juego para evitar tirones.")) {
        a.findings.push_back(std::move(*f));
    }
    if (auto f = sample_share_finding(
            samples, [](const BenchSample& s) { return s.throttled; }, "La GPU limito su reloj",
            "Limitacion por temperatura o potencia en ",
            "Revisa la refrigeracion y el flujo de aire de la caja.")) {
        a.findings.push_back(std::move(*f));
    }

    // The longest stutters by their stored frame time (the earlier first among equals), at
    // most 12, back in time order.
    if (stutters.size() >= 2) {
        std::vector<std::size_t> order(stutters.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
            return stutters[x].ms > stutters[y].ms;
        });
        order.resize(std::min<std::size_t>(order.size(), 12));
        std::sort(order.begin(), order.end());
        for (std::size_t i : order) a.worst.push_back(stutters[i]);
    } else {
        a.worst = stutters;
    }

    a.duration_s = round1(duration);
    a.stutter_count = static_cast<std::uint32_t>(stutters.size());
    a.stutters_per_min = round1(per_min);
    return a;
}

std::optional<LiveDiagnosis> live_diagnosis(std::span<const FrameSample> frames,
                                            std::optional<float> refresh_hz) {
    if (frames.size() < 60) return std::nullopt;
    LimiterResult limiter = detect_limiter(frames, refresh_hz, {});
    const std::vector<StutterHit> hits = detect_stutters(frames);
    LiveDiagnosis d;
    d.limiter_kind = std::move(limiter.limiter.kind);
    d.limiter_label = std::move(limiter.limiter.label);
    d.limiter_detail = std::move(limiter.limiter.detail);
    if (limiter.cap) d.cap_fps = limiter.cap->fps;
    d.stutters = static_cast<std::uint32_t>(hits.size());
    if (!hits.empty()) d.last_cause = cause_word(frame_cause(frames[hits.back().index]));
    d.composed = 2 * composed_count(frames) > frames.size();
    return d;
}

}  // namespace vantrel

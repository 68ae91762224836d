#include "gameadvice/advice.h"

#include <algorithm>
#include <cmath>

#include "analysis/numbers.h"
#include "core/record_json.h"
#include "core/text.h"
#include "gamesettings/config_view.h"
#include "monitor/hardware.h"

namespace vantrel {

namespace {

using analysis::whole_text;

std::string texture_value(std::uint64_t vram, bool competitive) {
    if (vram == 0) return "Normal (VRAM no detectada)";
    if (vram >= 12000 && !competitive) return "Alta";
    if (vram >= 8000) return "Normal";
    if (vram >= 6000) return "Baja/Normal";
    return "Baja";
}

}  // namespace

GraphicsInputs graphics_inputs(const HardwareInfo& hw, std::optional<std::uint64_t> live_vram_mb) {
    GraphicsInputs in;
    if (auto gpu = primary_gpu(hw.gpus)) in.gpu = *gpu;
    in.vram_mb = live_vram_mb ? std::max(*live_vram_mb, in.gpu.vram_mb) : in.gpu.vram_mb;
    for (const auto& g : hw.gpus) in.refresh = std::max(in.refresh, g.refresh);
    in.ram_mb = hw.ram_total_mb;
    return in;
}

std::vector<GraphicsTip> graphics_tips(const GraphicsInputs& in, std::string_view profile) {
    const bool competitive = profile == "competitive";
    const bool efficiency = profile == "efficiency";
    const std::string vram = std::to_string(in.vram_mb);
    std::vector<GraphicsTip> out;
    out.push_back({"Resolucion de texturas", texture_value(in.vram_mb, competitive),
                   "Segun " + vram +
                       " MB de VRAM detectados; texturas demasiado altas provocan tirones si la "
                       "VRAM se llena."});
    out.push_back({"Objetivo de escala de VRAM", in.vram_mb >= 12000 ? "80 %" : "70 %",
                   "Deja margen a Windows y a otras aplicaciones para evitar paginado de VRAM."});
    out.push_back({"Calidad de sombras / Mapa de sombras",
                   competitive  ? "Bajo / Desactivado"
                   : efficiency ? "Bajo"
                                : "Medio",
                   "Las sombras son de los ajustes mas costosos para CPU y GPU."});
    out.push_back({"Calidad de particulas y efectos", competitive ? "Bajo" : "Medio",
                   "Reduce desorden visual y carga en explosiones."});
    out.push_back({"Oclusion ambiental / Reflejos de espacio de pantalla",
                   competitive || efficiency ? "Desactivado" : "Medio",
                   "Alto coste de GPU con poco beneficio competitivo."});
    out.push_back({"Desenfoque de movimiento / Profundidad de campo", "Desactivado",
                   "Mejora claridad y reduce coste; preferencia de visibilidad."});
    out.push_back({"V-Sync", competitive ? "Desactivado" : "Segun G-Sync/FreeSync",
                   "V-Sync agrega latencia de entrada; usa G-Sync/FreeSync si tu monitor lo "
                   "soporta."});
    if (in.refresh > 0) {
        const std::string hz = std::to_string(in.refresh);
        out.push_back({"Limite de FPS personalizado",
                       efficiency ? hz + " FPS (refresco del monitor)" : hz + " FPS o sin limite",
                       "Un limite estable reduce variacion de frametime y consumo."});
    }
    const std::string& vendor = in.gpu.vendor;
    if (vendor == "NVIDIA") {
        out.push_back({"NVIDIA Reflex", competitive ? "Activado + Boost" : "Activado",
                       "Reduce la latencia del sistema de renderizado (disponible en el menu del "
                       "juego)."});
        if (text::to_upper(in.gpu.name).find("RTX") != std::string::npos) {
            out.push_back(
                {"DLSS",
                 competitive ? "Calidad o Equilibrado (si estas limitado por GPU)" : "Calidad",
                 "Aumenta FPS cuando la GPU es el cuello de botella; evalua nitidez."});
        }
    } else if (vendor == "AMD") {
        out.push_back({"FSR", "Calidad (si estas limitado por GPU)",
                       "Escalado temporal disponible en el juego."});
        out.push_back({"AMD Anti-Lag", "Activado (Radeon Software)",
                       "Reduce latencia de entrada en GPUs Radeon compatibles."});
    } else if (vendor == "Intel") {
        out.push_back({"XeSS", "Calidad (si esta disponible)", "Escalado para GPUs Intel Arc."});
    }
    if (in.ram_mb >= 1 && in.ram_mb <= 15999) {
        out.push_back({"Memoria RAM", "Se recomiendan 16 GB o mas",
                       "Tienes " + std::to_string(in.ram_mb / 1024) +
                           " GB; Warzone puede paginar a disco con menos de 16 GB."});
    }
    return out;
}

BottleneckReport bottleneck_report(const std::deque<Snapshot>& history) {
    std::vector<const Snapshot*> game;
    for (const auto& s : history) {
        if (s.game_running) game.push_back(&s);
    }
    BottleneckReport r;
    std::vector<const Snapshot*> all;
    if (game.size() >= 10) {
        r.during_game = true;
    } else if (history.size() >= 5) {
        for (const auto& s : history) all.push_back(&s);
    } else {
        r.verdict = "Datos insuficientes";
        r.detail = "Espera unos segundos de muestreo.";
        return r;
    }
    const auto& used = r.during_game ? game : all;
    const float n = static_cast<float>(used.size());
    float cpu = 0, hot = 0, ram = 0, gpu = 0, vram = 0, peak = 0;
    std::size_t gpu_n = 0, vram_n = 0;
    for (const Snapshot* s : used) {
        cpu += s->cpu_usage;
        float busiest = 0;
        for (float c : s->cpu_per_core) {
            if (c > busiest) busiest = c;  // a value that is not a number never wins
        }
        hot += busiest;
        const float total = s->ram_total_mb == 0 ? 1.0f : static_cast<float>(s->ram_total_mb);
        ram += static_cast<float>(s->ram_used_mb) / total * 100.0f;
        if (s->gpu && s->gpu->usage) {
            gpu += *s->gpu->usage;
            ++gpu_n;
        }
        if (s->gpu && s->gpu->vram_used_mb && s->gpu->vram_total_mb && *s->gpu->vram_total_mb) {
            const float pct = static_cast<float>(*s->gpu->vram_used_mb) /
                              static_cast<float>(*s->gpu->vram_total_mb) * 100.0f;
            vram += pct;
            peak = vram_n == 0 ? pct : std::max(peak, pct);
            ++vram_n;
        }
    }
    r.samples = static_cast<std::uint32_t>(used.size());
    r.cpu_avg = cpu / n;
    r.hot_core_avg = hot / n;
    r.ram_pct = ram / n;
    if (gpu_n) r.gpu_avg = gpu / static_cast<float>(gpu_n);
    if (vram_n) {
        r.vram_pct = vram / static_cast<float>(vram_n);
        r.vram_peak_pct = peak;
    }

    if (r.ram_pct > 90.0f) {
        r.verdict = "Presion de memoria RAM";
        r.detail = "RAM media " + whole_text(r.ram_pct) +
                   "%: Windows puede paginar a disco y causar tirones.";
        r.suggestions.emplace_back("Cierra aplicaciones con mucha memoria o amplia la RAM.");
    } else if (r.vram_peak_pct && *r.vram_peak_pct > 92.0f) {
        r.verdict = "Limitado por VRAM";
        r.detail = "La VRAM llega a >92%: riesgo de tirones por intercambio de memoria.";
        r.suggestions.emplace_back(
            "Baja la resolucion de texturas y el objetivo de escala de VRAM.");
    } else if (r.gpu_avg && *r.gpu_avg >= 93.0f) {
        r.verdict = "Limitado por GPU";
        r.detail = "Uso medio de GPU " + whole_text(*r.gpu_avg) + "%.";
        r.suggestions.emplace_back(
            "Normal en juegos: la GPU es el limite. Baja resolucion/calidad o usa DLSS/FSR para "
            "mas FPS.");
    } else if (r.gpu_avg && *r.gpu_avg < 85.0f && r.hot_core_avg >= 85.0f) {
        r.verdict = "Posible cuello de botella de CPU (hilo principal)";
        r.detail = "GPU media " + whole_text(*r.gpu_avg) +
                   "% mientras el nucleo mas cargado promedia " + whole_text(r.hot_core_avg) + "%.";
        r.suggestions.emplace_back(
            "Un nucleo del CPU esta saturado: cierra apps en segundo plano, usa plan Maximum "
            "Performance y reduce ajustes que cargan CPU (sombras, distancia de dibujado, "
            "poblacion).");
    } else if (r.gpu_avg) {
        r.verdict = "Sin cuello de botella evidente";
        r.detail = "GPU " + whole_text(*r.gpu_avg) + "%, CPU " + whole_text(r.cpu_avg) +
                   "%. Puede haber limite de FPS o V-Sync activo.";
    } else {
        r.verdict = "GPU sin telemetria";
        r.detail = "No hay datos de uso de GPU; solo se evalua CPU/RAM.";
    }
    if (!r.during_game) {
        r.suggestions.emplace_back(
            "Esta medicion no incluye una partida de Warzone: repitela mientras juegas para un "
            "resultado fiable.");
    }
    return r;
}

Result<JsonText> warzone_graphics(platform::Platform& os, HardwareCache& hardware, LiveState& live,
                                  std::string_view profile) {
    auto hw = gather_hardware(os, hardware);
    if (!hw) return fail(hw.error());
    std::optional<std::uint64_t> live_vram;
    {
        std::lock_guard lock(live.latest_mutex);
        if (live.latest && live.latest->gpu) live_vram = live.latest->gpu->vram_total_mb;
    }
    return JsonText{record_json::to_json(graphics_tips(graphics_inputs(*hw, live_vram), profile))};
}

BottleneckReport warzone_bottleneck(LiveState& live) {
    std::deque<Snapshot> copy;
    {
        std::lock_guard lock(live.history_mutex);
        copy = live.history;
    }
    return bottleneck_report(copy);
}

}  // namespace vantrel

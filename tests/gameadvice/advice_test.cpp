#include "gameadvice/advice.h"

#include <gtest/gtest.h>

#include <map>

#include "support/snapshots.h"

namespace vantrel {
namespace {

std::map<std::string, std::string> by_setting(const std::vector<GraphicsTip>& tips) {
    std::map<std::string, std::string> out;
    for (const auto& t : tips) out[t.setting] = t.value;
    return out;
}

TEST(GraphicsAdvice, RowsPerCardProfileAndMachine) {
    HardwareInfo hw;
    hw.gpus = {{"NVIDIA GeForce RTX 4070", "NVIDIA", "", "", 144, 8192}};
    hw.ram_total_mb = 32768;
    struct Case {
        const char* profile;
        std::map<std::string, std::string> values;
    };
    const Case cases[] = {
        {"competitive",
         {{"Resolucion de texturas", "Normal"},
          {"Objetivo de escala de VRAM", "70 %"},
          {"Calidad de sombras / Mapa de sombras", "Bajo / Desactivado"},
          {"Calidad de particulas y efectos", "Bajo"},
          {"Oclusion ambiental / Reflejos de espacio de pantalla", "Desactivado"},
          {"Desenfoque de movimiento / Profundidad de campo", "Desactivado"},
          {"V-Sync", "Desactivado"},
          {"Limite de FPS personalizado", "144 FPS o sin limite"},
          {"NVIDIA Reflex", "Activado + Boost"},
          {"DLSS", "Calidad o Equilibrado (si estas limitado por GPU)"}}},
        {"efficiency",
         {{"Resolucion de texturas", "Normal"},
          {"Objetivo de escala de VRAM", "70 %"},
          {"Calidad de sombras / Mapa de sombras", "Bajo"},
          {"Calidad de particulas y efectos", "Medio"},
          {"Oclusion ambiental / Reflejos de espacio de pantalla", "Desactivado"},
          {"Desenfoque de movimiento / Profundidad de campo", "Desactivado"},
          {"V-Sync", "Segun G-Sync/FreeSync"},
          {"Limite de FPS personalizado", "144 FPS (refresco del monitor)"},
          {"NVIDIA Reflex", "Activado"},
          {"DLSS", "Calidad"}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(by_setting(graphics_tips(graphics_inputs(hw, std::nullopt), c.profile)), c.values)
            << c.profile;
    }

    // The live total wins when larger; 16 GB of video memory is "Alta" except for competitive.
    const auto live = graphics_inputs(hw, 16384);
    EXPECT_EQ(by_setting(graphics_tips(live, "balanced"))["Resolucion de texturas"], "Alta");
    EXPECT_EQ(by_setting(graphics_tips(live, "quality"))["Objetivo de escala de VRAM"], "80 %");
    EXPECT_EQ(by_setting(graphics_tips(live, "competitive"))["Resolucion de texturas"], "Normal");
    EXPECT_EQ(graphics_inputs(hw, 4096).vram_mb, 8192u);

    // Vendor rows, in order, and the rows that need a refresh rate or little memory.
    const auto settings = [](const HardwareInfo& h) {
        std::vector<std::string> out;
        for (const auto& t : graphics_tips(graphics_inputs(h, std::nullopt), "balanced")) {
            out.push_back(t.setting);
        }
        return std::vector<std::string>(out.begin() + 7, out.end());
    };
    HardwareInfo other;
    other.gpus = {{"NVIDIA GeForce GTX 1660", "NVIDIA", "", "", 0, 6144}};
    other.ram_total_mb = 15999;
    EXPECT_EQ(settings(other), (std::vector<std::string>{"NVIDIA Reflex", "Memoria RAM"}));
    EXPECT_EQ(graphics_tips(graphics_inputs(other, std::nullopt), "x").back().reason,
              "Tienes 15 GB; Warzone puede paginar a disco con menos de 16 GB.");
    other.gpus = {{"AMD Radeon RX 7800 XT", "AMD", "", "", 165, 16384}};
    other.ram_total_mb = 0;
    EXPECT_EQ(settings(other),
              (std::vector<std::string>{"Limite de FPS personalizado", "FSR", "AMD Anti-Lag"}));
    other.gpus = {{"Intel Arc A770", "Intel", "", "", 0, 16384}};
    EXPECT_EQ(settings(other), std::vector<std::string>{"XeSS"});
    other.gpus.clear();
    other.ram_total_mb = 8192;
    const auto none = graphics_tips(graphics_inputs(other, std::nullopt), "balanced");
    EXPECT_EQ(none[0].value, "Normal (VRAM no detectada)");
    EXPECT_EQ(none.back().reason, "Tienes 8 GB; Warzone puede paginar a disco con menos de 16 GB.");
}

// n snapshots with these figures; `game` of them with the game running.
std::deque<Snapshot> history(std::size_t n, std::size_t game, float ram_pct,
                             std::optional<float> gpu, float hot,
                             std::optional<std::pair<std::uint64_t, std::uint64_t>> vram = {}) {
    std::deque<Snapshot> out;
    for (std::size_t i = 0; i < n; ++i) {
        Snapshot s = testing::sample();
        s.ram_total_mb = 1000;
        s.ram_used_mb = static_cast<std::uint64_t>(ram_pct * 10);
        s.cpu_usage = 40;
        s.cpu_per_core = {hot, 10};
        s.game_running = i < game;
        if (gpu || vram) {
            s.gpu = GpuSnapshot{};
            s.gpu->usage = gpu;
            if (vram) {
                s.gpu->vram_used_mb = vram->first;
                s.gpu->vram_total_mb = vram->second;
            }
        }
        out.push_back(s);
    }
    return out;
}

TEST(Bottleneck, Verdicts) {
    using V = std::pair<std::uint64_t, std::uint64_t>;
    struct Case {
        const char* what;
        std::deque<Snapshot> h;
        std::string verdict;
        std::string detail;
        bool during_game;
        std::uint32_t samples;
    };
    const std::string no_gpu = "GPU sin telemetria";
    const Case cases[] = {
        {"empty", {}, "Datos insuficientes", "Espera unos segundos de muestreo.", false, 0},
        {"four", history(4, 0, 50, 50, 50), "Datos insuficientes",
         "Espera unos segundos de muestreo.", false, 0},
        {"nine game of 100", history(100, 9, 50, 50, 50), "Sin cuello de botella evidente",
         "GPU 50%, CPU 40%. Puede haber limite de FPS o V-Sync activo.", false, 100},
        {"ten game of 100", history(100, 10, 50, 50, 50), "Sin cuello de botella evidente",
         "GPU 50%, CPU 40%. Puede haber limite de FPS o V-Sync activo.", true, 10},
        {"memory first", history(5, 0, 95, 99, 50), "Presion de memoria RAM",
         "RAM media 95%: Windows puede paginar a disco y causar tirones.", false, 5},
        {"memory at 90", history(5, 0, 90, 99, 50), "Limitado por GPU", "Uso medio de GPU 99%.",
         false, 5},
        {"vram peak 93", history(5, 0, 50, 50, 50, V{930, 1000}), "Limitado por VRAM",
         "La VRAM llega a >92%: riesgo de tirones por intercambio de memoria.", false, 5},
        {"vram peak 92", history(5, 0, 50, 50, 50, V{920, 1000}), "Sin cuello de botella evidente",
         "GPU 50%, CPU 40%. Puede haber limite de FPS o V-Sync activo.", false, 5},
        {"gpu 93", history(5, 0, 50, 93, 50), "Limitado por GPU", "Uso medio de GPU 93%.", false,
         5},
        {"gpu 90 core 95", history(5, 0, 50, 90, 95), "Sin cuello de botella evidente",
         "GPU 90%, CPU 40%. Puede haber limite de FPS o V-Sync activo.", false, 5},
        {"gpu 60 core 85", history(5, 0, 50, 60, 85),
         "Posible cuello de botella de CPU (hilo principal)",
         "GPU media 60% mientras el nucleo mas cargado promedia 85%.", false, 5},
        {"no gpu", history(5, 0, 50, std::nullopt, 50), no_gpu,
         "No hay datos de uso de GPU; solo se evalua CPU/RAM.", false, 5},
        {"87.4 written 87", history(5, 0, 50, 87.4f, 50), "Sin cuello de botella evidente",
         "GPU 87%, CPU 40%. Puede haber limite de FPS o V-Sync activo.", false, 5},
        // A sample without a total gives no percentage (it would be infinite).
        {"vram total 0", history(5, 0, 50, 50, 50, V{900, 0}), "Sin cuello de botella evidente",
         "GPU 50%, CPU 40%. Puede haber limite de FPS o V-Sync activo.", false, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = bottleneck_report(c.h);
        EXPECT_EQ(r.verdict, c.verdict);
        EXPECT_EQ(r.detail, c.detail);
        EXPECT_EQ(r.during_game, c.during_game);
        EXPECT_EQ(r.samples, c.samples);
        if (c.samples == 0) {
            EXPECT_TRUE(r.suggestions.empty());
            EXPECT_EQ(r.gpu_avg, std::nullopt);
            EXPECT_EQ(r.vram_pct, std::nullopt);
        } else if (!c.during_game) {
            EXPECT_EQ(r.suggestions.back(),
                      "Esta medicion no incluye una partida de Warzone: repitela mientras juegas "
                      "para un resultado fiable.");
        }
    }
    const auto vram0 = bottleneck_report(
        history(5, 0, 50, 50, 50, std::pair<std::uint64_t, std::uint64_t>{900, 0}));
    EXPECT_EQ(vram0.vram_pct, std::nullopt);
    EXPECT_EQ(vram0.vram_peak_pct, std::nullopt);
    const auto peak = bottleneck_report(
        history(5, 0, 50, 50, 50, std::pair<std::uint64_t, std::uint64_t>{800, 1000}));
    EXPECT_FLOAT_EQ(*peak.vram_pct, 80.0f);
    EXPECT_FLOAT_EQ(*bottleneck_report(history(5, 0, 50, 87.4f, 50)).gpu_avg, 87.4f);
}

}  // namespace
}  // namespace vantrel

/*
 * Checks how the limiter of the frame rate is found. Runs of equal frames of eight seconds or more
 * are tested for a cap, and runs of four seconds are used where the verdict from busy times or
 * sampled GPU usage is wanted without a cap getting in the way. Measured busy times give a firm
 * verdict, and sampled usage gives one marked as probable. The cause of a single long frame is
 * tested apart from that, since it looks at that frame's own busy times.
 */
#include "analysis/limiter.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/frame_logs.h"

namespace vantrel {
namespace {

using testing::frames_of;
using testing::steady_frames;

// `seconds` seconds of a steady rate, with every frame's sync interval and busy times.
std::vector<FrameSample> steady(float fps, float seconds, std::optional<bool> vsync = {},
                                std::optional<float> gpu_share = {}) {
    const float ms = 1000.0f / fps;
    auto frames = steady_frames(static_cast<std::size_t>(fps * seconds), ms);
    for (auto& f : frames) {
        f.vsync = vsync;
        // Derived from the same frame time, so the busy ratio of the whole run equals gpu_share.
        if (gpu_share) f.gpu_busy_ms = ms * *gpu_share;
    }
    return frames;
}

TEST(Cap, SourcesByRefreshRateAndRate) {
    struct Case {
        float fps;
        std::optional<float> refresh;
        std::optional<bool> vsync;
        const char* source;
        const char* label;
    };
    // The same 144 fps on a 144 Hz monitor is called V-Sync only if the frames say they were
    // synced; false and unknown both give the more careful wording. A rate slightly below the
    // refresh rate is taken as the low latency cap. Without a usable refresh rate, the rate is
    // compared with usual cap values.
    const Case cases[] = {
        {144, 144.0f, true, "vsync", "V-Sync a la frecuencia del monitor (144 Hz)"},
        {144, 144.0f, false, "refresh",
         "la frecuencia del monitor (144 Hz): V-Sync o un limite igual a tus Hz"},
        {144, 144.0f, std::nullopt, "refresh",
         "la frecuencia del monitor (144 Hz): V-Sync o un limite igual a tus Hz"},
        {138, 144.0f, true, "reflex",
         "Reflex / baja latencia con V-Sync y G-SYNC (tope automatico justo por debajo de tus "
         "144 Hz)"},
        {57, 60.0f, std::nullopt, "reflex",
         "Reflex / baja latencia con V-Sync y G-SYNC (tope automatico justo por debajo de tus "
         "60 Hz)"},
        {70.4f, std::nullopt, std::nullopt, "configured",
         "un limite de 70 FPS configurado (menu del juego, panel de NVIDIA/AMD o RTSS)"},
        {141, std::nullopt, std::nullopt, "configured",
         "un limite de 141 FPS configurado (menu del juego, panel de NVIDIA/AMD o RTSS)"},
        // A refresh rate below 30 Hz is ignored: the usual cap of 60 matches.
        {60, 25.0f, true, "configured",
         "un limite de 60 FPS configurado (menu del juego, panel de NVIDIA/AMD o RTSS)"},
        {60, 60.0f, true, "vsync", "V-Sync a la frecuencia del monitor (60 Hz)"},
    };
    for (const Case& c : cases) {
        const auto r = detect_limiter(steady(c.fps, 10, c.vsync), c.refresh, {});
        ASSERT_TRUE(r.cap) << c.fps;
        EXPECT_EQ(r.cap->source, c.source) << c.fps;
        EXPECT_EQ(r.cap->label, c.label) << c.fps;
        // No busy times are set in these runs, so nothing shows that the hardware has room to
        // spare.
        EXPECT_FALSE(r.cap->headroom);
        EXPECT_EQ(r.limiter.kind, "cap");
    }
    const auto r = detect_limiter(steady(144, 10, false), 144.0f, {});
    EXPECT_EQ(r.cap->fps, 144.0f);
    EXPECT_EQ(r.limiter.label, "Tope de FPS · 144");
    EXPECT_EQ(r.limiter.detail,
              "Los FPS van fijos en 144 por la frecuencia del monitor (144 Hz): V-Sync o un limite "
              "igual a tus Hz.");
    // The text names the usual cap of 70, but the stored rate is the measured one.
    EXPECT_EQ(detect_limiter(steady(70.4f, 10), std::nullopt, {}).cap->fps, 70.4f);
}

TEST(Cap, HeadroomWhenTheGpuIsFarFromItsLimit) {
    // A GPU busy for 60 % of each frame is far enough from its limit to call the cap the only
    // thing holding the rate back, and this adds the second sentence to the text. The CPU share
    // stays empty because no CPU time was given.
    const auto r = detect_limiter(steady(144, 10, true, 0.6f), 144.0f, {});
    ASSERT_TRUE(r.cap);
    EXPECT_TRUE(r.cap->headroom);
    EXPECT_EQ(r.limiter.detail,
              "Los FPS van fijos en 144 por V-Sync a la frecuencia del monitor (144 Hz). El CPU y "
              "la GPU tienen margen: no es un cuello de botella del hardware.");
    EXPECT_EQ(r.limiter.gpu_busy_pct, 60.0f);
    EXPECT_EQ(r.limiter.cpu_busy_pct, std::nullopt);
}

TEST(Cap, NoCapCases) {
    // Seven complete seconds never give a cap; eight may.
    EXPECT_FALSE(detect_limiter(steady(60, 7.5f), 60.0f, {}).cap);
    // Only complete seconds count, so 7.5 s gives seven and 8.5 s gives eight.
    EXPECT_TRUE(detect_limiter(steady(60, 8.5f), 60.0f, {}).cap);
    // A busy GPU is the limit, not a cap.
    const auto gpu = detect_limiter(steady(60, 10, true, 0.9f), 60.0f, {});
    // The rate is just as steady as in the capped runs and equals the refresh rate, yet at 90 %
    // busy the GPU explains it and the cap is dropped.
    EXPECT_FALSE(gpu.cap);
    EXPECT_EQ(gpu.limiter.kind, "gpu");
    EXPECT_EQ(gpu.limiter.gpu_busy_pct, 90.0f);
    // Below 20 fps.
    EXPECT_FALSE(detect_limiter(steady(15, 20), std::nullopt, {}).cap);
}

// Nine seconds at exactly 117 fps and one at exactly `odd_fps`: the share of seconds within
// 1 % of the median is 9 of 10, which passes as 0.9 in single precision.
std::vector<FrameSample> nearly_steady(float odd_fps, int odd_seconds) {
    std::vector<float> t;
    for (int s = 0; s < 10; ++s) {
        // The odd seconds come last. All frame times used are exact in binary, so each second ends
        // exactly on a frame and the counts of 117 and 115 do not depend on rounding. Odd seconds
        // are built for 115 fps alone; another value would leave them out and shorten the run.
        if (s < 10 - odd_seconds) {
            t.insert(t.end(), 116, 8.5f);  // 986 ms
            t.push_back(14.0f);            // 1000 ms: 117 frames
        } else if (odd_fps == 115) {
            t.insert(t.end(), 114, 8.75f);  // 997.5 ms
            t.push_back(2.5f);              // 1000 ms: 115 frames
        }
    }
    return frames_of(t);
}

TEST(Cap, UnknownCapNeedsTightAgreementInSinglePrecision) {
    // 115 is about 1.7 % below the median of 117, so that second falls outside the 1 % band. One
    // such second leaves 9 of 10, which is just enough; two leave 8 of 10 and no cap.
    const auto r = detect_limiter(nearly_steady(115, 1), std::nullopt, {});
    ASSERT_TRUE(r.cap);
    // 117 is near no usual cap value and there is no refresh rate, so the source stays open and
    // the label says "unos".
    EXPECT_EQ(r.cap->source, "unknown");
    EXPECT_EQ(r.cap->fps, 117.0f);
    EXPECT_EQ(r.cap->label, "un limite de unos 117 FPS (juego, driver o un programa externo)");
    EXPECT_FALSE(detect_limiter(nearly_steady(115, 2), std::nullopt, {}).cap);
}

TEST(Verdict, FromTheBusyRatios) {
    struct Case {
        float gpu;
        std::optional<float> cpu;
        const char* kind;
        const char* label;
        const char* detail;
    };
    // The GPU share decides first: 0.95 is the GPU, 0.8 is balanced and 0.5 is the CPU side. The
    // CPU share then only changes the wording: 0.75 is high enough to name the game thread, while
    // 0.5 or no value leaves the game and the system as possible causes.
    const Case cases[] = {
        {0.95f,
         {},
         "gpu",
         "Tarjeta grafica",
         "La GPU trabaja el 95 % de cada frame: es lo que limita los FPS. Para subirlos, baja "
         "resolucion de render o ajustes que cargan la GPU (o usa DLSS/FSR)."},
        {0.5f, 0.75f, "cpu", "Procesador / juego",
         "La GPU espera: solo trabaja el 50 % de cada frame. Limita el CPU (hilo del juego). "
         "Cierra programas de fondo y baja ajustes que cargan el CPU."},
        {0.5f, 0.5f, "cpu", "Procesador / juego",
         "La GPU espera: solo trabaja el 50 % de cada frame. Limita el CPU, el juego o el "
         "sistema."},
        {0.5f,
         {},
         "cpu",
         "Procesador / juego",
         "La GPU espera: solo trabaja el 50 % de cada frame. Limita el CPU, el juego o el "
         "sistema."},
        {0.8f,
         {},
         "mixed",
         "Equilibrado",
         "La GPU trabaja el 80 % de cada frame: CPU y GPU estan parejos."},
        // 12.5 % in the text rounds to the even neighbour.
        {0.125f,
         {},
         "cpu",
         "Procesador / juego",
         "La GPU espera: solo trabaja el 12 % de cada frame. Limita el CPU, el juego o el "
         "sistema."},
    };
    for (const Case& c : cases) {
        // Four seconds: too short for a cap.
        auto frames = steady_frames(250, 16.0f);
        for (auto& f : frames) {
            f.gpu_busy_ms = 16.0f * c.gpu;
            if (c.cpu) f.cpu_busy_ms = 16.0f * *c.cpu;
        }
        const auto r = detect_limiter(frames, 144.0f, {});
        EXPECT_FALSE(r.cap);
        EXPECT_EQ(r.limiter.kind, c.kind) << c.gpu;
        EXPECT_EQ(r.limiter.label, c.label) << c.gpu;
        EXPECT_EQ(r.limiter.detail, c.detail) << c.gpu;
    }
}

TEST(Verdict, BusyRatioValidityAndPercent) {
    // Half of an even number of frames carries a GPU busy time: valid; one fewer: not.
    auto frames = steady_frames(10, 10.0f);
    for (int i = 0; i < 5; ++i) frames[i].gpu_busy_ms = 1.0f;
    EXPECT_TRUE(gpu_busy_ratio(frames).valid);
    frames[4].gpu_busy_ms.reset();
    EXPECT_FALSE(gpu_busy_ratio(frames).valid);
    // A busy time above the frame time counts as the frame time.
    frames = steady_frames(4, 10.0f);
    for (auto& f : frames) f.gpu_busy_ms = 12.0f;
    // Without that limit the ratio would be 1.2 and the text would speak of 120 % of a frame.
    EXPECT_EQ(gpu_busy_ratio(frames).ratio, 1.0f);
    // One decimal, halves away from zero: 6.25 % is stored as 6.3.
    frames = steady_frames(250, 16.0f);
    for (auto& f : frames) f.gpu_busy_ms = 1.0f, f.cpu_busy_ms = 2.0f;
    const auto r = detect_limiter(frames, std::nullopt, {});
    EXPECT_EQ(r.limiter.gpu_busy_pct, 6.3f);
    EXPECT_EQ(r.limiter.cpu_busy_pct, 12.5f);
}

TEST(Verdict, FromTheSampledGpuUsage) {
    auto samples = [](std::vector<float> usages) {
        // The two extra samples have no GPU usage and must be skipped, not read as zero. With 95,
        // 96, 94, 95 and 95 the mean is 95 %; counting two zeros would make it about 68 % and turn
        // the verdict to the CPU.
        std::vector<BenchSample> s(usages.size() + 2);  // two samples without a GPU
        for (std::size_t i = 0; i < usages.size(); ++i) s[i].gpu_usage = usages[i];
        return s;
    };
    const auto frames = steady_frames(250, 16.0f);
    struct Case {
        std::vector<float> usages;
        const char* kind;
        const char* label;
        const char* detail;
    };
    // Four readings are one too few, however high they are. From five on, a mean of 95 gives the
    // GPU, 80 is still balanced and 79 is the CPU. A NaN among five readings leaves no verdict,
    // although the other four agree on 90.
    const Case cases[] = {
        {{99, 99, 99, 99},
         "unknown",
         "Sin datos",
         "Faltan datos de GPU Busy / CPU Busy (PresentMon 2) para saber que limita los FPS."},
        {{95, 96, 94, 95, 95},
         "gpu",
         "Tarjeta grafica (probable)",
         "Uso medio de GPU 95 %. Sin datos de GPU Busy por frame, es una estimacion."},
        {{80, 80, 80, 80, 80}, "mixed", "Equilibrado (probable)", "Uso medio de GPU 80 %."},
        {{79, 79, 79, 79, 79},
         "cpu",
         "Procesador / juego (probable)",
         "Uso medio de GPU 79 %. Sin datos de GPU Busy por frame, es una estimacion."},
        {{NAN, 90, 90, 90, 90},
         "unknown",
         "Sin datos",
         "Faltan datos de GPU Busy / CPU Busy (PresentMon 2) para saber que limita los FPS."},
    };
    for (const Case& c : cases) {
        const auto r = detect_limiter(frames, std::nullopt, samples(c.usages));
        EXPECT_EQ(r.limiter.kind, c.kind);
        EXPECT_EQ(r.limiter.label, c.label);
        EXPECT_EQ(r.limiter.detail, c.detail);
        // The sampled usage is not passed off as a busy share, so this field stays empty even when
        // the usage decided the verdict.
        EXPECT_EQ(r.limiter.gpu_busy_pct, std::nullopt);
    }
}

TEST(FrameCause, SharesOfTheFrame) {
    struct Case {
        std::optional<float> gpu, cpu;
        const char* cause;
    };
    // The frame is 10 ms long, so a side is busy from 7.5 ms on. If both are busy the longer time
    // wins, and equal times go to the GPU. The times are not held to the frame time here: 12
    // against 20 ms gives the CPU, where two values cut to 10 would tie. An external wait needs
    // both times to be known and low; with one missing and the other low the cause is unknown.
    const Case cases[] = {
        {8.0f, 8.0f, "gpu"}, {7.4f, 7.4f, "wait"},  {9.0f, {}, "gpu"},     {{}, 5.0f, "unknown"},
        {5.0f, 8.0f, "cpu"}, {8.0f, 9.0f, "cpu"},   {5.0f, {}, "unknown"}, {{}, 7.5f, "cpu"},
        {{}, {}, "unknown"}, {12.0f, 20.0f, "cpu"}, {7.5f, 7.5f, "gpu"},
    };
    for (const Case& c : cases) {
        FrameSample f;
        f.frame_ms = 10.0f;
        f.gpu_busy_ms = c.gpu;
        f.cpu_busy_ms = c.cpu;
        // Compares the text and not the pointers. In the failure message -1 stands for a missing
        // time.
        EXPECT_STREQ(frame_cause(f), c.cause) << c.gpu.value_or(-1) << "/" << c.cpu.value_or(-1);
    }
}

}  // namespace
}  // namespace vantrel

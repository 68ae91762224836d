/*
 * Feeds made-up frame runs to the whole-capture analysis and the live diagnosis, with numbers
 * simple enough to work the expected results out by hand. A run starts as equal base frames,
 * capture puts long frames in at chosen times, and analyze_frames or live_diagnosis turns it into
 * a result. Tests then look a finding up by the start of its title or by its index, so both the
 * wording and the order of findings are part of what is checked. Texts are compared in Spanish,
 * character by character, so rewording a message in the analysis means changing it here too.
 */
#include "analysis/analysis.h"

#include <gtest/gtest.h>

#include "fps/frame_log.h"
#include "support/frame_logs.h"

namespace vantrel {
namespace {

using testing::steady_frames;

struct Spike {
    float at_s;  // where the long frame starts
    float ms;    // a multiple of the base frame time
    // Fractions of the long frame's own time: 0.9 of a 40 ms frame gives 36 ms busy. An empty
    // share leaves that busy time unset, and with both empty the stutter's cause comes out as
    // unknown.
    std::optional<float> gpu_share, cpu_share;
};

// `seconds` of frames of `base_ms` with long frames at the given times; each long frame takes
// the place of as many base frames, so the capture keeps its length.
std::vector<FrameSample> capture(float seconds, float base_ms, std::vector<Spike> spikes) {
    // The loop below walks the spikes with a single forward cursor, so an entry out of time order
    // would hold back the ones behind it.
    std::sort(spikes.begin(), spikes.end(),
              [](const Spike& a, const Spike& b) { return a.at_s < b.at_s; });
    std::vector<FrameSample> frames;
    const auto total = static_cast<std::size_t>(seconds * 1000.0f / base_ms);
    std::size_t next = 0;
    // Time is counted in slots of one base frame and not as a sum of milliseconds, so start times
    // gather no rounding error. The result holds fewer frames than slots once there are spikes:
    // 1000 slots with three 40 ms spikes over a 10 ms base give 991 frames.
    for (std::size_t slot = 0; slot < total;) {
        FrameSample f;
        const float now_s = static_cast<float>(slot) * base_ms / 1000.0f;
        // A spike starts in the first slot at or after its time. One spike is taken per pass, so
        // one that falls inside the previous long frame starts right behind it.
        if (next < spikes.size() && now_s >= spikes[next].at_s) {
            const Spike& s = spikes[next++];
            f.frame_ms = s.ms;
            if (s.gpu_share) f.gpu_busy_ms = s.ms * *s.gpu_share;
            if (s.cpu_share) f.cpu_busy_ms = s.ms * *s.cpu_share;
            // The division is cut to a whole number, which is why ms has to be a multiple of the
            // base: 45 ms over 10 ms would take 4 slots and make the capture 5 ms longer than
            // asked.
            slot += static_cast<std::size_t>(s.ms / base_ms);
        } else {
            f.frame_ms = base_ms;
            ++slot;
        }
        frames.push_back(f);
    }
    return frames;
}

// Spikes of 40 ms, four times the 10 ms base used with them, so each one is well past the stutter
// limit of double the normal time plus 8 ms more. Without shares they count as stutters of unknown
// cause.
std::vector<Spike> spikes_at(std::vector<float> times, std::optional<float> gpu = {},
                             std::optional<float> cpu = {}) {
    std::vector<Spike> s;
    for (float t : times) s.push_back({t, 40.0f, gpu, cpu});
    return s;
}

// First finding whose title begins with the text, or null. Matching the start lets a test leave
// out figures that follow, and keeps "2 tirones" from matching "12 tirones". The pointer goes into
// a.findings, so it must not be used after the Analysis is destroyed or assigned again.
const Finding* find_title(const Analysis& a, std::string_view start) {
    for (const Finding& f : a.findings) {
        if (f.title.starts_with(start)) return &f;
    }
    return nullptr;
}

TEST(Analysis, NeedsThreeHundredFrames) {
    // Below the minimum the result is empty. Tests that dereference it at once therefore need runs
    // of 300 frames or more.
    EXPECT_FALSE(analyze_frames(steady_frames(299, 16.0f), {}, std::nullopt));
    EXPECT_TRUE(analyze_frames(steady_frames(300, 16.0f), {}, std::nullopt));
}

TEST(Analysis, EqualFramesWithoutBusyTimes) {
    // 300 frames of 16 ms last 4.8 s, too short for a cap to be looked for, so even perfectly
    // equal frames report none here.
    const auto a = *analyze_frames(steady_frames(300, 16.0f), {}, std::nullopt);
    EXPECT_EQ(a.frames, 300u);
    EXPECT_EQ(a.duration_s, 4.8f);
    EXPECT_FALSE(a.has_busy);
    EXPECT_FALSE(a.cap);
    EXPECT_EQ(a.limiter.kind, "unknown");
    EXPECT_EQ(a.stutter_count, 0u);
    EXPECT_EQ(a.stutters_per_min, 0.0f);
    EXPECT_TRUE(a.worst.empty());
    EXPECT_EQ(a.by_cause.gpu + a.by_cause.cpu + a.by_cause.wait + a.by_cause.unknown, 0u);
    // Both findings are present even when there is nothing to report: the limiter first, the
    // stutters second. A cap finding would go between them.
    ASSERT_EQ(a.findings.size(), 2u);
    const Finding& l = a.findings[0];
    EXPECT_EQ(l.level, "info");
    EXPECT_EQ(l.certainty, "Posible");
    EXPECT_EQ(l.title, "Que limita tus FPS: Sin datos");
    EXPECT_EQ(l.detail,
              "Faltan datos de GPU Busy / CPU Busy (PresentMon 2) para saber que limita los FPS.");
    EXPECT_EQ(l.action, "");
    const Finding& s = a.findings[1];
    EXPECT_EQ(s.level, "ok");
    EXPECT_EQ(s.certainty, "Detectado");
    EXPECT_EQ(s.title, "Sin tirones notorios");
    EXPECT_EQ(s.detail,
              "Ningun frame tardo el doble de lo normal (y 8 ms mas) durante la captura.");
}

TEST(Analysis, LimiterFindingCertainty) {
    auto frames = steady_frames(300, 16.0f);
    // 15.5 of 16 ms is about 97 % busy on every frame. Measured busy times make the verdict
    // "Detectado"; the sampled usage further down names the same limiter but reaches no more than
    // "Posible".
    for (auto& f : frames) f.gpu_busy_ms = 15.5f;
    const auto gpu = *analyze_frames(frames, {}, std::nullopt);
    EXPECT_TRUE(gpu.has_busy);
    EXPECT_EQ(gpu.findings[0].level, "ok");
    EXPECT_EQ(gpu.findings[0].certainty, "Detectado");
    EXPECT_EQ(gpu.findings[0].title, "Que limita tus FPS: Tarjeta grafica");

    // Six samples, because the sampled usage needs at least five readings before it gives a
    // verdict.
    std::vector<BenchSample> samples(6);
    for (auto& s : samples) s.gpu_usage = 99.0f;
    const auto probable = *analyze_frames(steady_frames(300, 16.0f), samples, std::nullopt);
    EXPECT_EQ(probable.findings[0].level, "ok");
    EXPECT_EQ(probable.findings[0].certainty, "Posible");
}

TEST(Analysis, StutterTimesCausesAndWorstList) {
    // 13 stutters two seconds apart; three share the shortest frame time, and of those the
    // latest one is left out of the 12 worst.
    const float ms[] = {40, 30, 50, 30, 60, 70, 30, 80, 90, 100, 110, 120, 130};
    std::vector<Spike> spikes;
    for (int i = 0; i < 13; ++i)
        spikes.push_back({2.0f + 2.0f * static_cast<float>(i), ms[i], 0.9f, 0.2f});
    const auto a = *analyze_frames(capture(30, 10.0f, spikes), {}, std::nullopt);
    EXPECT_EQ(a.stutter_count, 13u);
    EXPECT_EQ(a.by_cause.gpu, 13u);
    ASSERT_EQ(a.worst.size(), 12u);
    // The list is picked by length but kept in order of time. The 30 ms stutters start at 4, 8 and
    // 14 s; the first two stay and 14 is the one missing from the expected times.
    std::vector<float> times;
    for (const Stutter& s : a.worst) times.push_back(s.t_s);
    EXPECT_EQ(times, (std::vector<float>{2, 4, 6, 8, 10, 12, 16, 18, 20, 22, 24, 26}));
    EXPECT_EQ(a.worst[0].ms, 40.0f);
    // The expected time is that of the normal frames around the stutter, here the 10 ms base, and
    // the long frame itself does not raise it.
    EXPECT_EQ(a.worst[0].expected_ms, 10.0f);
    EXPECT_EQ(a.worst[0].cause, "gpu");
    EXPECT_TRUE(a.worst[0].context.empty());
    EXPECT_EQ(a.duration_s, 30.0f);
    // 13 stutters in half a minute. The long frames replace base frames, so the duration is still
    // exactly 30 s and the rate comes out whole.
    EXPECT_EQ(a.stutters_per_min, 26.0f);
}

TEST(Analysis, StutterFindingLevelsAndTexts) {
    struct Case {
        float seconds;
        int stutters;
        std::optional<float> gpu, cpu;
        const char* level;
        const char* title;
        const char* detail;
        const char* certainty;
    };
    // The rates sit at the borders of the levels: 1.9 per minute is still info, 2.0 is already
    // warn, 5.0 is still warn and 6.0 is crit. The shares pick the cause: 0.9 counts as busy,
    // while 0.2 on both sides is an external wait. The part about missing data appears in the text
    // when there are stutters of unknown cause.
    const Case cases[] = {
        {60, 2, 0.9f, 0.1f, "warn", "2 tirones (2.0 por minuto)",
         "GPU: 2 · CPU/juego: 0 · espera externa: 0. La mayoria vino de la GPU (frames que "
         "tardaron mucho en dibujarse).",
         "Detectado"},
        {600, 19, 0.1f, 0.9f, "info", "19 tirones (1.9 por minuto)",
         "GPU: 0 · CPU/juego: 19 · espera externa: 0. La mayoria vino del CPU / juego (el hilo "
         "del juego tardo en preparar el frame): compilacion de shaders, carga de texturas o "
         "picos de CPU.",
         "Detectado"},
        {60, 6, 0.2f, 0.2f, "crit", "6 tirones (6.0 por minuto)",
         "GPU: 0 · CPU/juego: 0 · espera externa: 6. En la mayoria ni el CPU ni la GPU estaban "
         "trabajando: fue una espera externa (driver, Windows, disco o un programa en segundo "
         "plano).",
         "Detectado"},
        {60,
         5,
         {},
         {},
         "warn",
         "5 tirones (5.0 por minuto)",
         "GPU: 0 · CPU/juego: 0 · espera externa: 0 · sin datos: 5. Sin datos de CPU Busy / GPU "
         "Busy para saber la causa.",
         "Posible"},
    };
    for (const Case& c : cases) {
        std::vector<float> times;
        for (int i = 0; i < c.stutters; ++i) {
            // The factor 0.9 keeps the last stutter inside the capture, and the i % 3 term makes
            // the gaps uneven. Six stutters in 60 s are 9.37, 9.37 and 8.26 s apart, in turn, and
            // the last one starts at 48.74 s.
            times.push_back(
                3.0f + static_cast<float>(i) * c.seconds / static_cast<float>(c.stutters) * 0.9f +
                static_cast<float>(i % 3) * 0.37f);
        }
        const auto a = *analyze_frames(capture(c.seconds, 10.0f, spikes_at(times, c.gpu, c.cpu)),
                                       {}, std::nullopt);
        const Finding* f = find_title(a, std::to_string(c.stutters) + " tirones");
        ASSERT_TRUE(f) << c.title;
        EXPECT_EQ(f->level, c.level);
        EXPECT_EQ(f->title, c.title);
        EXPECT_EQ(f->detail, c.detail);
        EXPECT_EQ(f->certainty, c.certainty);
    }
}

// Three stutters by the GPU, three by the CPU and one unknown: the tie goes to the CPU, which
// comes after the GPU in the order of causes. The unknown one is counted in the text without
// taking part in the tie.
TEST(Analysis, DominantCauseTiesGoToTheLaterCause) {
    std::vector<Spike> s;
    for (int i = 0; i < 3; ++i) s.push_back({2.0f + static_cast<float>(i) * 3.1f, 40, 0.9f, 0.1f});
    for (int i = 0; i < 3; ++i) s.push_back({20.0f + static_cast<float>(i) * 3.1f, 40, 0.1f, 0.9f});
    s.push_back({35.0f, 40, {}, {}});
    const auto a = *analyze_frames(capture(60, 10.0f, s), {}, std::nullopt);
    const Finding* f = find_title(a, "7 tirones");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->detail,
              "GPU: 3 · CPU/juego: 3 · espera externa: 0 · sin datos: 1. La mayoria vino del CPU "
              "/ juego (el hilo del juego tardo en preparar el frame): compilacion de shaders, "
              "carga de texturas o picos de CPU.");
    EXPECT_EQ(f->action,
              "Deja terminar la precarga de shaders, cierra programas que usan CPU y revisa que el "
              "juego este en un SSD.");
}

TEST(Analysis, RegularIntervalsAndEarlyStutters) {
    // Five stutters with four equal gaps of 10 s are enough to report a rhythm. Only the one at 10
    // s falls in the first fifth of the capture, so the finding about a bad start stays away.
    auto a = *analyze_frames(capture(60, 10.0f, spikes_at({10, 20, 30, 40, 50})), {}, std::nullopt);
    const Finding* regular = find_title(a, "Tirones que se repiten");
    ASSERT_TRUE(regular);
    EXPECT_EQ(regular->title, "Tirones que se repiten cada ~10 s");
    EXPECT_EQ(regular->level, "warn");
    EXPECT_EQ(regular->certainty, "Posible");
    EXPECT_FALSE(find_title(a, "Tirones concentrados"));

    // The same gap with one stutter fewer is not enough. Assigning to a also ends the life of what
    // regular points to, so each later check looks its finding up again.
    a = *analyze_frames(capture(60, 10.0f, spikes_at({10, 20, 30, 40})), {}, std::nullopt);
    EXPECT_FALSE(find_title(a, "Tirones que se repiten"));

    // 60 s, 5 stutters, 3 of them in the first 12 s (0.6 * 5 in single precision is 3).
    a = *analyze_frames(capture(60, 10.0f, spikes_at({1, 5, 11.9f, 30, 50})), {}, std::nullopt);
    const Finding* early = find_title(a, "Tirones concentrados al principio");
    ASSERT_TRUE(early);
    EXPECT_EQ(early->level, "info");
    EXPECT_EQ(early->action,
              "Deja terminar la precarga de shaders del menu del juego tras actualizar el juego o "
              "el driver.");
    // Moving the third stutter from 11.9 to 13 s puts it past the 12 s mark, which leaves two of
    // five at the start, below the share needed.
    a = *analyze_frames(capture(60, 10.0f, spikes_at({1, 5, 13, 30, 50})), {}, std::nullopt);
    EXPECT_FALSE(find_title(a, "Tirones concentrados"));
    // Shorter than 40 s: never.
    a = *analyze_frames(capture(39, 10.0f, spikes_at({1, 2, 3, 4, 30})), {}, std::nullopt);
    EXPECT_FALSE(find_title(a, "Tirones concentrados"));
}

// A sample with every context condition met. Video memory at 95 % and the GPU at 87 °C are the
// lowest values that count, as the 94.9 and 86.9 in the next test show by giving no context.
BenchSample full_sample() {
    BenchSample s;
    s.vram_pct = 95.0f;
    s.cpu_usage = 95.0f;
    s.throttled = true;
    s.gpu_temp = 87.0f;
    s.cpu_temp = 95.0f;
    s.ram_pct = 90.0f;
    return s;
}

TEST(Analysis, ContextOfTheStuttersSecond) {
    // One sample stands for one second, and a stutter takes the sample of the second it starts in:
    // 5.5 s reads sample 5 and 7.2 s reads sample 7. The values set for all of them are low enough
    // to give no context.
    std::vector<BenchSample> samples(20);
    for (auto& s : samples) s.cpu_usage = 40.0f, s.ram_pct = 50.0f, s.vram_pct = 60.0f;
    samples[5] = full_sample();
    // The stutter at 25 s lies beyond the 20 samples and falls back to the last one, so this value
    // has to show up in its context.
    samples[19].ram_pct = 91.0f;
    samples[7].vram_pct = 94.9f;
    samples[7].gpu_temp = 86.9f;
    const auto a = *analyze_frames(capture(30, 10.0f, spikes_at({5.5f, 7.2f, 25.0f}, 0.9f, 0.1f)),
                                   samples, std::nullopt);
    ASSERT_EQ(a.worst.size(), 3u);
    // The vectors are compared element by element, so the order of the context texts is fixed as
    // well.
    EXPECT_EQ(
        a.worst[0].context,
        (std::vector<std::string>{"VRAM llena", "CPU al 100 %", "GPU limitando su reloj",
                                  "GPU muy caliente", "CPU a 95 °C o mas", "RAM al 90 % o mas"}));
    EXPECT_TRUE(a.worst[1].context.empty());
    EXPECT_EQ(a.worst[2].context,
              std::vector<std::string>{"RAM al 90 % o mas"});  // the last sample
    // A gpu stutter during full video memory, one of two: the VRAM cause text.
    const Finding* f = find_title(a, "3 tirones");
    ASSERT_TRUE(f);
    EXPECT_TRUE(
        f->detail.ends_with("La mayoria vino de la GPU (frames que tardaron mucho en dibujarse)."));
    // With sample 7 full too, two of the three GPU stutters happen while video memory is full, and
    // both the cause text and the advice change. With one of three, as above, the general GPU text
    // stays.
    samples[7] = full_sample();
    const auto b = *analyze_frames(capture(30, 10.0f, spikes_at({5.5f, 7.2f, 25.0f}, 0.9f, 0.1f)),
                                   samples, std::nullopt);
    EXPECT_TRUE(find_title(b, "3 tirones")->detail.ends_with("coincidio con la VRAM llena."));
    EXPECT_EQ(find_title(b, "3 tirones")->action,
              "Baja la calidad de texturas o el objetivo de VRAM del juego.");
}

TEST(Analysis, SampleFindings) {
    const auto frames = steady_frames(450, 16.0f);  // 7.2 s: no cap
    std::vector<BenchSample> samples(100);
    // These findings come from the samples alone, so 100 samples may go with 7.2 s of frames. Ten
    // of 100 seconds is just enough for a finding and nine is not, which is why the clock finding
    // is still missing at first.
    for (int i = 0; i < 10; ++i) samples[i].vram_pct = 95.0f;
    for (int i = 0; i < 9; ++i) samples[i].throttled = true;
    auto a = *analyze_frames(frames, samples, std::nullopt);
    const Finding* vram = find_title(a, "VRAM llena durante la captura");
    ASSERT_TRUE(vram);
    EXPECT_EQ(vram->detail, "La VRAM estuvo al 95 % o mas en 10 de 100 segundos.");
    EXPECT_EQ(vram->level, "warn");
    EXPECT_FALSE(find_title(a, "La GPU limito su reloj"));
    // The tenth throttled second is far from the other nine: the seconds are counted over the
    // whole capture and need not follow each other.
    samples[50].throttled = true;
    a = *analyze_frames(frames, samples, std::nullopt);
    const Finding* clock = find_title(a, "La GPU limito su reloj");
    ASSERT_TRUE(clock);
    EXPECT_EQ(clock->detail, "Limitacion por temperatura o potencia en 10 de 100 segundos.");
    EXPECT_EQ(clock->action, "Revisa la refrigeracion y el flujo de aire de la caja.");
    // Nine full seconds are left, and a sample without a reading does not count as full.
    samples[0].vram_pct.reset();
    a = *analyze_frames(frames, samples, std::nullopt);
    EXPECT_FALSE(find_title(a, "VRAM llena"));
    // The findings keep their order: limiter, stutters, VRAM, clock.
    samples[0].vram_pct = 99.0f;
    a = *analyze_frames(frames, samples, std::nullopt);
    ASSERT_EQ(a.findings.size(), 4u);
    EXPECT_EQ(a.findings[2].title, "VRAM llena durante la captura");
    EXPECT_EQ(a.findings[3].title, "La GPU limito su reloj");
}

TEST(Analysis, CapFindingByItsSource) {
    struct Case {
        float fps;
        std::optional<float> refresh;
        std::optional<float> gpu_share;
        const char* level;
        const char* detail;
        const char* action_start;
    };
    // The refresh rate and the GPU share decide how a cap is judged. A cap of 60 on a 144 Hz
    // monitor is a warning when the GPU is known to be half idle. Without busy times, or without a
    // refresh rate to compare with, the same cap is plain information.
    const Case cases[] = {
        {144,
         144.0f,
         {},
         "info",
         "Los FPS van fijos por la frecuencia del monitor (144 Hz): V-Sync o un limite igual a "
         "tus Hz.",
         "Con un monitor G-SYNC/FreeSync"},
        {138,
         144.0f,
         {},
         "ok",
         "Los FPS van fijos por Reflex / baja latencia con V-Sync y G-SYNC (tope automatico "
         "justo por debajo de tus 144 Hz).",
         "Es la configuracion recomendada"},
        {60, 144.0f, 0.5f, "warn",
         "Los FPS van fijos por un limite de 60 FPS configurado (menu del juego, panel de "
         "NVIDIA/AMD o RTSS).",
         "Tus FPS estan por debajo de los Hz"},
        {60,
         144.0f,
         {},
         "info",
         "Los FPS van fijos por un limite de 60 FPS configurado (menu del juego, panel de "
         "NVIDIA/AMD o RTSS).",
         "No es un problema del hardware."},
        {60, std::nullopt, 0.5f, "info",
         "Los FPS van fijos por un limite de 60 FPS configurado (menu del juego, panel de "
         "NVIDIA/AMD o RTSS).",
         "No es un problema del hardware."},
    };
    for (const Case& c : cases) {
        // Ten seconds of frames, more than the eight complete seconds a cap needs.
        auto frames = steady_frames(static_cast<std::size_t>(c.fps * 10), 1000.0f / c.fps);
        if (c.gpu_share) {
            for (auto& f : frames) f.gpu_busy_ms = f.frame_ms * *c.gpu_share;
        }
        const auto a = *analyze_frames(frames, {}, c.refresh);
        ASSERT_TRUE(a.cap) << c.fps;
        // Limiter, cap and stutters, in that order. The size is asserted before the cap finding is
        // read at index 1.
        ASSERT_EQ(a.findings.size(), 3u);
        const Finding& f = a.findings[1];
        EXPECT_EQ(f.title, "FPS topados en " + std::to_string(static_cast<int>(c.fps)));
        EXPECT_EQ(f.certainty, "Detectado");
        EXPECT_EQ(f.detail, c.detail) << c.fps;
        EXPECT_EQ(f.level, c.level) << c.fps;
        EXPECT_TRUE(f.action.starts_with(c.action_start)) << f.action;
    }
}

// Read through the frame log: only the compositor's own modes count.
TEST(Analysis, CompositionFindingFromTheLog) {
    // Runs the whole way from log text to result, since the composed flag is set by the parser
    // from the present mode. The first composed_rows rows get the given mode and the others a mode
    // that does not count.
    auto analyse = [](const char* mode, std::size_t composed_rows) {
        auto rows = testing::steady_rows(400, 16.0f);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            rows[i].present_mode = i < composed_rows ? mode : "Hardware: Independent Flip";
        }
        const std::string log = testing::presentmon_v2_log(rows);
        LineReader lines(log);
        // The header has to be taken first: it gives the columns for reading the rows, and rest()
        // then hands over what follows it.
        const auto columns = parse_frame_header(*lines.next());
        return *analyze_frames(parse_frame_rows(*columns, lines.rest()), {}, std::nullopt);
    };
    // 201 of 400 frames is just over half. Exactly half, 200, gives no finding.
    const auto composed = analyse("Composed: Flip", 201);
    const Finding* f = find_title(composed, "Modo de presentacion");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->title, "Modo de presentacion \"Composed\"");
    EXPECT_EQ(f->level, "warn");
    EXPECT_FALSE(find_title(analyse("Composed: Flip", 200), "Modo de presentacion"));
    EXPECT_FALSE(
        find_title(analyse("Hardware Composed: Independent Flip", 400), "Modo de presentacion"));
}

// Hours of a steady 360 fps: single-precision running sums would be minutes off.
TEST(Analysis, LongCaptureKeepsItsTimes) {
    const float base = 1000.0f / 360.0f;
    auto frames = steady_frames(360 * 3600, base);
    // The frame at index 360 * 3590 has 3590 seconds of frames before it, so its start time shows
    // any drift built up over more than a million additions.
    frames[360 * 3590].frame_ms = 40.0f;
    const auto a = *analyze_frames(frames, {}, std::nullopt);
    EXPECT_NEAR(a.duration_s, 3600.0f, 0.1f);
    ASSERT_EQ(a.worst.size(), 1u);
    EXPECT_NEAR(a.worst[0].t_s, 3590.0f, 0.1f);
    // One stutter in an hour is about 0.017 per minute, which is stored with one decimal and so
    // becomes zero although the stutter is in the list.
    EXPECT_EQ(a.stutters_per_min, 0.0f);
}

TEST(LiveDiagnosis, SixtyFramesAndTheLastCause) {
    // The live diagnosis works from 60 frames on, far fewer than the 300 of the full analysis,
    // because it has to answer while the game runs.
    EXPECT_FALSE(live_diagnosis(steady_frames(59, 16.0f), std::nullopt));
    const auto quiet = live_diagnosis(steady_frames(60, 16.0f), std::nullopt);
    ASSERT_TRUE(quiet);
    EXPECT_EQ(quiet->limiter_kind, "unknown");
    EXPECT_EQ(quiet->limiter_label, "Sin datos");
    EXPECT_EQ(quiet->stutters, 0u);
    EXPECT_EQ(quiet->last_cause, std::nullopt);
    EXPECT_EQ(quiet->cap_fps, std::nullopt);
    EXPECT_FALSE(quiet->composed);

    auto frames =
        capture(10, 10.0f, {{2, 40, 0.9f, 0.1f}, {5, 40, 0.1f, 0.9f}, {8, 40, 0.2f, 0.2f}});
    // One more than half of the frames, so the diagnosis reports composition. The flags are set by
    // position and have nothing to do with where the stutters are.
    for (std::size_t i = 0; i < frames.size() / 2 + 1; ++i) frames[i].composed = true;
    auto d = *live_diagnosis(frames, std::nullopt);
    EXPECT_EQ(d.stutters, 3u);
    // The cause of the latest stutter, the one at 8 s, and not the most frequent one. It is the
    // text for display, where the full analysis stores a short key such as "gpu".
    EXPECT_EQ(d.last_cause, "espera externa");
    EXPECT_TRUE(d.composed);
    // The last frame is a base frame without busy times. Made long, it becomes the newest stutter
    // and its cause cannot be known.
    frames.back().frame_ms = 40.0f;
    EXPECT_EQ(live_diagnosis(frames, std::nullopt)->last_cause, "sin datos");

    const auto capped = *live_diagnosis(steady_frames(144 * 10, 1000.0f / 144.0f), 144.0f);
    EXPECT_EQ(capped.limiter_kind, "cap");
    EXPECT_EQ(capped.cap_fps, 144.0f);
    EXPECT_EQ(capped.limiter_label, "Tope de FPS · 144");
}

}  // namespace
}  // namespace vantrel

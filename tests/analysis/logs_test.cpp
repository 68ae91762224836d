// Small logs of our own, read as an import reads them, each showing one verdict.
#include <gtest/gtest.h>

#include "analysis/analysis.h"
#include "analysis/frame_stats.h"
#include "fps/frame_log.h"
#include "support/frame_logs.h"

namespace vantrel {
namespace {

using testing::LogRow;

// The first line taken from the reader is the header, and rest() then gives what follows it, so
// next() must run before rest(). A log needs at least its header line, because the result of
// next() is dereferenced at once. EXPECT_TRUE doesn't leave the function, so an unrecognised
// header yields an empty vector and the callers' size checks fail too.
std::vector<FrameSample> read(const std::string& log) {
    LineReader lines(log);
    const auto columns = parse_frame_header(*lines.next());
    EXPECT_TRUE(columns);
    return columns ? parse_frame_rows(*columns, lines.rest()) : std::vector<FrameSample>{};
}

// Ten seconds of frames cycling through `pattern` (ms), busy times as shares of the frame.
std::vector<LogRow> rows(std::vector<float> pattern, std::optional<float> gpu,
                         std::optional<float> cpu, int sync = 0) {
    std::vector<LogRow> out;
    float total = 0;
    // Length is set by time and not by count: the jitter pattern averages 10 ms and gives 1000
    // rows, a flat 8 ms gives 1250. The pattern must be non-empty for the modulo and add up to
    // more than zero for the loop to end.
    for (std::size_t i = 0; total < 10000.0f; ++i) {
        LogRow r;
        r.frame_ms = pattern[i % pattern.size()];
        if (gpu) r.gpu_busy_ms = r.frame_ms * *gpu;
        if (cpu) r.cpu_busy_ms = r.frame_ms * *cpu;
        r.sync_interval = sync;
        total += r.frame_ms;
        out.push_back(r);
    }
    return out;
}

TEST(Logs, EachVerdictFromBothColumnSets) {
    const std::vector<float> jitter = {9, 11, 10, 13, 7};  // no cap: 60 % of frames near 10 ms
    struct Case {
        const char* name;
        std::vector<LogRow> rows;
        std::optional<float> refresh;
        const char* kind;
        const char* label;
    };
    const Case cases[] = {
        {"steady capped at 144 Hz with V-Sync", rows({6.9444f}, 0.6f, 0.4f, 1), 144.0f, "cap",
         "Tope de FPS · 144"},
        {"GPU-bound", rows(jitter, 0.97f, 0.5f), 144.0f, "gpu", "Tarjeta grafica"},
        {"CPU-bound", rows(jitter, 0.5f, 0.9f), 144.0f, "cpu", "Procesador / juego"},
        {"balanced", rows(jitter, 0.8f, 0.8f), 144.0f, "mixed", "Equilibrado"},
        {"without busy columns", rows(jitter, {}, {}), 144.0f, "unknown", "Sin datos"},
    };
    for (const Case& c : cases) {
        // The same rows go through both log writers, so a verdict that depended on one tool's
        // columns would fail here.
        for (const std::string& log :
             {testing::presentmon_v2_log(c.rows), testing::capframex_log(c.rows)}) {
            const auto frames = read(log);
            ASSERT_EQ(frames.size(), c.rows.size()) << c.name;
            const auto a = analyze_frames(frames, {}, c.refresh);
            ASSERT_TRUE(a) << c.name;
            EXPECT_EQ(a->limiter.kind, c.kind) << c.name;
            EXPECT_EQ(a->limiter.label, c.label) << c.name;
            // The longest jitter frame is 13 ms against a median of 10, neither double nor 8 ms
            // more, so no case may report a stutter.
            EXPECT_EQ(a->stutter_count, 0u) << c.name;
        }
    }
    // Dereferencing is possible here because the ASSERT_TRUE in the loop has already passed for
    // this same log. The V-Sync case must stay first in the table.
    const auto capped =
        *analyze_frames(read(testing::presentmon_v2_log(cases[0].rows)), {}, 144.0f);
    EXPECT_EQ(capped.cap->source, "vsync");
    EXPECT_TRUE(capped.cap->headroom);
}

TEST(Logs, StuttersOfEachCause) {
    auto log_rows = rows({8.0f}, 0.5f, 0.5f);
    struct Spike {
        std::size_t at;
        std::optional<float> gpu, cpu;
        const char* cause;
    };
    // Each spike becomes a 40 ms frame over an 8 ms baseline. They are at least 100 rows apart,
    // about 800 ms, so close-stutter merging can't join them. A GPU busy for 30 of 40 ms is blamed
    // even without a CPU figure, but a CPU busy for 20 ms without a GPU figure stays unknown.
    const Spike spikes[] = {
        {200, 36.0f, 4.0f, "gpu"},          {400, 4.0f, 36.0f, "cpu"},
        {600, 4.0f, 4.0f, "wait"},          {800, std::nullopt, std::nullopt, "unknown"},
        {1000, 30.0f, std::nullopt, "gpu"}, {1100, std::nullopt, 20.0f, "unknown"}};
    for (const Spike& s : spikes) {
        log_rows[s.at].frame_ms = 40.0f;
        log_rows[s.at].gpu_busy_ms = s.gpu;
        log_rows[s.at].cpu_busy_ms = s.cpu;
    }
    const auto frames = read(testing::presentmon_v2_log(log_rows));
    ASSERT_EQ(frames.size(), log_rows.size());
    const auto a = *analyze_frames(frames, {}, std::nullopt);
    ASSERT_EQ(a.worst.size(), 6u);
    // All six last equally long, so this also checks that ties keep the order of the log.
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(a.worst[i].cause, spikes[i].cause) << i;
    EXPECT_EQ(a.by_cause.gpu, 2u);
    EXPECT_EQ(a.by_cause.cpu, 1u);
    EXPECT_EQ(a.by_cause.wait, 1u);
    EXPECT_EQ(a.by_cause.unknown, 2u);
    // The time is where the frame starts: 200 frames of 8 ms before it make 1600 ms.
    EXPECT_EQ(a.worst[0].t_s, 1.6f);
    EXPECT_EQ(a.worst[0].expected_ms, 8.0f);
}

TEST(Logs, TooFewFrames) {
    const auto few = read(testing::presentmon_v2_log(testing::steady_rows(29, 16.0f)));
    EXPECT_FALSE(compute_frame_stats(frame_times(few)));
    // Statistics and the full analysis have separate minimums: 299 frames pass the first and fail
    // the second.
    const auto some = read(testing::capframex_log(testing::steady_rows(299, 16.0f)));
    EXPECT_TRUE(compute_frame_stats(frame_times(some)));
    EXPECT_FALSE(analyze_frames(some, {}, std::nullopt));
}

}  // namespace
}  // namespace vantrel

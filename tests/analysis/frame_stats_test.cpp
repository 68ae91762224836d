/*
 * Checks the figures computed from frame times: averages, the lows, the 99th percentile and the
 * reduced series of a finished run, then the live values taken from a ring of recent frames. Runs
 * are built so that the longest frames are known, which lets the expected value be written as a
 * sum over them. The last test covers the two kinds of rounding, one for stored values and one for
 * text, which differ on halves.
 */
#include "analysis/frame_stats.h"

#include <gtest/gtest.h>

#include <deque>

#include "analysis/numbers.h"

namespace vantrel {
namespace {

// n frame times of 10 ms with the longest eight being 100, 90, ..., 30 (spread over the run).
std::vector<float> with_peaks(std::size_t n) {
    std::vector<float> t(n, 10.0f);
    const float peaks[] = {30, 100, 50, 90, 40, 80, 60, 70};
    // The step spreads the peaks out so that their order in time is not their order by length. It
    // needs n values that keep the eight positions apart: with n = 997 all of them would land on
    // index 13 and a single peak would be left.
    for (std::size_t i = 0; i < 8; ++i) t[(i * 997 + 13) % n] = peaks[i];
    return t;
}

TEST(FrameStats, NeedsThirtyFrames) {
    EXPECT_FALSE(compute_frame_stats(std::vector<float>(29, 16.0f)));
    EXPECT_FALSE(compute_frame_stats({}));
    // At 30 frames the 1 % low already exists and takes one frame, while the 0.1 % low stays empty
    // until there are 1000.
    const auto s = compute_frame_stats(std::vector<float>(30, 16.0f));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->frames, 30u);
    EXPECT_EQ(s->avg_fps, 62.5f);
    EXPECT_EQ(s->low1_fps, 62.5f);
    EXPECT_EQ(s->low01_fps, std::nullopt);
    EXPECT_EQ(s->avg_ft_ms, 16.0f);
    EXPECT_EQ(s->p99_ft_ms, 16.0f);
    EXPECT_EQ(s->max_ft_ms, 16.0f);
    EXPECT_EQ(s->series, std::vector<float>(30, 16.0f));
}

TEST(FrameStats, LowsTakeTheLongestFramesBySinglePrecisionCounts) {
    struct Case {
        std::size_t n;
        std::optional<float> low01;
    };
    // k = ceil(n * 0.001f): 1, 2, 4 (not 3), 4, 5, 7 (not 6).
    const Case cases[] = {
        {999, std::nullopt},
        {1000, 1000.0f / 100.0f},
        {2000, 1000.0f / (190.0f / 2.0f)},
        {3000, 1000.0f / (340.0f / 4.0f)},
        {4000, 1000.0f / (340.0f / 4.0f)},
        {5000, 1000.0f / (400.0f / 5.0f)},
        {6000, 1000.0f / (490.0f / 7.0f)},
    };
    for (const Case& c : cases) {
        const auto s = compute_frame_stats(with_peaks(c.n));
        ASSERT_TRUE(s);
        // The low is the rate of the mean of the k longest frames, not the mean of their rates.
        // For 2000 frames k is 2 and the mean is (100 + 90) / 2 = 95 ms.
        EXPECT_EQ(s->low01_fps, c.low01) << c.n;
        EXPECT_EQ(s->max_ft_ms, 100.0f);
    }
    // 1 % of 3000 frames: the eight peaks and 22 frames of 10 ms.
    EXPECT_EQ(compute_frame_stats(with_peaks(3000))->low1_fps, 1000.0f / (740.0f / 30.0f));
}

TEST(FrameStats, PercentileAndOnePercentLowOnSmallRuns) {
    // The two figures read different frames of the same run. The low averages from the longest
    // frame down, while the percentile reads one position, counted from 0, in the list sorted from
    // the longest: 100 frames give position 1, and 30 frames give position 0, the maximum.
    auto s = compute_frame_stats(with_peaks(100));
    EXPECT_EQ(s->low1_fps, 10.0f);   // one frame: the longest
    EXPECT_EQ(s->p99_ft_ms, 90.0f);  // position 1: the second longest
    s = compute_frame_stats(with_peaks(300));
    EXPECT_EQ(s->p99_ft_ms, 70.0f);  // position 3: the fourth longest
    EXPECT_EQ(s->low1_fps, 1000.0f / (270.0f / 3.0f));
    s = compute_frame_stats(with_peaks(30));
    EXPECT_EQ(s->p99_ft_ms, 100.0f);
}

TEST(FrameStats, SeriesKeepsEveryPeak) {
    // Buckets of one frame below 1200 frames, then of n / 600 frames; the last takes the rest.
    struct Case {
        std::size_t n, bucket, size;
        float last;  // the last bucket's peak
    };
    // The division is cut to a whole number, so the series can be longer than 600: 1799 frames
    // still use buckets of 2 and give 900 values. With 1201 frames the last bucket holds a single
    // frame.
    const Case cases[] = {
        {1199, 1, 1199, 3.0f}, {1200, 2, 600, 4.0f}, {1201, 2, 601, 5.0f},
        {1799, 2, 900, 5.0f},  {1800, 3, 600, 6.0f}, {5000, 8, 625, 8.0f},
    };
    for (const Case& c : cases) {
        const std::size_t n = c.n, b = c.bucket;
        std::vector<float> t(n);
        // The values repeat every 13 frames, so neighbouring buckets have different peaks and a
        // bucket shifted by one frame would be noticed.
        for (std::size_t i = 0; i < n; ++i) t[i] = static_cast<float>(i % 13) + 1.0f;
        const auto s = compute_frame_stats(t);
        ASSERT_EQ(s->series.size(), c.size) << n;
        EXPECT_EQ(s->series.back(), c.last) << n;
        for (std::size_t g = 0; g < s->series.size(); ++g) {
            const auto first = t.begin() + static_cast<std::ptrdiff_t>(g * b);
            // The upper end is held to n because the last bucket may be shorter than the others.
            const auto last = t.begin() + static_cast<std::ptrdiff_t>(std::min(n, (g + 1) * b));
            EXPECT_EQ(s->series[g], *std::max_element(first, last)) << n << " " << g;
        }
    }
    EXPECT_EQ(compute_frame_stats(std::vector<float>(1199, 5.0f))->series.size(), 1199u);
    EXPECT_EQ(compute_frame_stats(std::vector<float>(1200, 5.0f))->series.size(), 600u);
    EXPECT_EQ(compute_frame_stats(std::vector<float>(1201, 5.0f))->series.size(), 601u);
}

// Half an hour of a steady 360 fps: a single-precision running total would be 0.7 % off.
TEST(FrameStats, LongSteadyCaptureDoesNotDrift) {
    const std::vector<float> t(648000, 1000.0f / 360.0f);
    const auto s = compute_frame_stats(t);
    EXPECT_NEAR(s->avg_fps, 360.0f, 0.001f);
    EXPECT_NEAR(s->avg_ft_ms, 1000.0f / 360.0f, 1e-6f);
}

LiveFrame live(float ms, std::optional<float> latency = std::nullopt) {
    // Positional initialisation: the third member is the frame time. A change in the order of the
    // members has to be followed here, and the latency is kept outside the sample.
    return LiveFrame{
        FrameSample{std::nullopt, std::nullopt, ms, std::nullopt, std::nullopt}, latency, {}};
}

TEST(LiveStats, LastSecondAndTheRingsOnePercentLow) {
    std::deque<LiveFrame> ring;
    LiveStats s = live_stats(ring);
    EXPECT_FALSE(s.fps || s.frametime_ms || s.low1_fps || s.latency_ms);

    ring.push_back(live(1000.0f));
    s = live_stats(ring);
    EXPECT_EQ(s.fps, 1.0f);
    EXPECT_EQ(s.frametime_ms, 1000.0f);
    EXPECT_FALSE(s.low1_fps);

    // Older frames carry a latency, the last second's do not.
    ring.clear();
    for (int i = 0; i < 60; ++i) ring.push_back(live(20.0f, 30.0f));
    // These 100 frames fill the last second exactly, so the older 20 ms frames affect neither the
    // rate nor the latency. The 1 % low does see them, since it is taken over the whole ring: 20
    // ms is 50 fps.
    for (int i = 0; i < 100; ++i) ring.push_back(live(10.0f));
    s = live_stats(ring);
    EXPECT_EQ(s.latency_ms, std::nullopt);
    EXPECT_EQ(s.fps, 100.0f);
    EXPECT_EQ(s.frametime_ms, 10.0f);
    EXPECT_EQ(s.low1_fps, 50.0f);  // 160 frames: the single longest
    // One frame with a latency is enough, and the frames without one do not pull the value down.
    ring.push_back(live(10.0f, 12.0f));
    EXPECT_EQ(live_stats(ring).latency_ms, 12.0f);

    // The window's last frame is the one that brings it to a second.
    ring.clear();
    for (int i = 0; i < 3; ++i) ring.push_back(live(400.0f, 8.0f));
    s = live_stats(ring);
    // Two frames make 800 ms, so the third is needed and counts in full: 3 frames in 1.2 s are 2.5
    // fps.
    EXPECT_EQ(s.fps, 3000.0f / 1200.0f);
    EXPECT_EQ(s.latency_ms, 8.0f);

    ring.clear();
    for (int i = 0; i < 99; ++i) ring.push_back(live(10.0f));
    EXPECT_FALSE(live_stats(ring).low1_fps);
    ring.push_back(live(10.0f));
    EXPECT_EQ(live_stats(ring).low1_fps, 100.0f);

    ring.clear();
    for (int i = 0; i < 248; ++i) ring.push_back(live(5.0f));
    ring.push_front(live(40.0f));
    // One percent of 250 is 2.5, cut down to 2 here: (60 + 40) / 2 = 50 ms. Rounding up would add
    // a 5 ms frame and give 35 ms. The two long frames are at opposite ends of the ring, so
    // neither end may be left out.
    ring.push_back(live(60.0f));  // 250 frames: the two longest
    s = live_stats(ring);
    EXPECT_EQ(s.low1_fps, 1000.0f / 50.0f);
}

TEST(LiveStats, RingFramesKeepTheirOrder) {
    std::vector<LiveFrame> ring = {live(1.0f, 3.0f), live(2.0f), live(3.0f)};
    // The order matters to whoever takes the samples: the live diagnosis reports the cause of the
    // latest stutter.
    const auto frames = ring_frame_samples(ring);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].frame_ms, 1.0f);
    EXPECT_EQ(frames[2].frame_ms, 3.0f);
}

TEST(Numbers, StoredRoundingAndTextRounding) {
    using namespace analysis;
    EXPECT_EQ(round1(2.25f), 2.3f);  // halves away from zero
    EXPECT_EQ(round1(-2.25f), -2.3f);
    EXPECT_EQ(round1(16.66f), 16.7f);
    EXPECT_EQ(round1(0.04f), 0.0f);
    struct Case {
        float v;
        int decimals;
        const char* text;
    };
    // Halves go to the even neighbour in text, so 2.25 prints as 2.2 although round1 stores 2.3.
    // The float nearest to 2.35 lies slightly below it and is no half at all. A small negative
    // value prints without its sign, and large ones without an exponent.
    const Case cases[] = {
        {0.5f, 0, "0"},    {1.5f, 0, "2"},        {2.5f, 0, "2"},    {143.9f, 0, "144"},
        {2.25f, 1, "2.2"}, {2.35f, 1, "2.3"},     {2.75f, 1, "2.8"}, {6.0f, 1, "6.0"},
        {-0.2f, 0, "0"},   {1e7f, 0, "10000000"},
    };
    for (const Case& c : cases) EXPECT_EQ(fixed_text(c.v, c.decimals), c.text) << c.v;
}

}  // namespace
}  // namespace vantrel

#include "analysis/stutters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "support/frame_logs.h"

namespace vantrel {
namespace {

using testing::frames_of;

std::vector<float> flat(std::size_t n, float ms) {
    return std::vector<float>(n, ms);
}

TEST(Stutters, TwiceTheBaselineAndEightMillisecondsMore) {
    struct Case {
        float base, frame;
        bool stutter;
    };
    const Case cases[] = {
        {16.7f, 40.0f, true}, {16.7f, 30.0f, false}, {16.7f, 33.4f, true},
        {5.0f, 12.0f, false}, {5.0f, 13.0f, true},   {10.0f, 19.9f, false},
    };
    for (const Case& c : cases) {
        auto t = flat(200, c.base);
        t[150] = c.frame;
        const auto hits = detect_stutters(frames_of(t));
        ASSERT_EQ(hits.size(), c.stutter ? 1u : 0u) << c.base << " " << c.frame;
        if (c.stutter) {
            EXPECT_EQ(hits[0].index, 150u);
            EXPECT_EQ(hits[0].baseline_ms, c.base);
        }
    }
}

TEST(Stutters, CloseLongFramesMakeOneStutterOnTheLongest) {
    auto t = flat(300, 10.0f);
    t[150] = 40.0f;
    t[156] = 50.0f;  // 5 frames (50 ms) after the end of the first
    auto hits = detect_stutters(frames_of(t));
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].index, 156u);

    t[156] = 40.0f;  // equal: the earlier one stays
    hits = detect_stutters(frames_of(t));
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].index, 150u);

    t[156] = 10.0f;
    t[166] = 50.0f;  // 150 ms after
    hits = detect_stutters(frames_of(t));
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[1].index, 166u);

    // A chain of long frames each less than 100 ms after the one before.
    t = flat(400, 10.0f);
    for (std::size_t i : {150u, 158u, 166u, 174u}) t[i] = 30.0f;
    t[166] = 45.0f;
    hits = detect_stutters(frames_of(t));
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].index, 166u);
}

TEST(Stutters, WarmUpBaselineIncludesLaterFrames) {
    auto t = flat(200, 12.0f);
    for (std::size_t i = 0; i < 10; ++i) t[i] = 5.0f;
    t[10] = 30.0f;
    const auto hits = detect_stutters(frames_of(t));
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].index, 10u);
    EXPECT_EQ(hits[0].baseline_ms, 12.0f);  // the median of the first 90, not of the 10 before
    // Fewer than 90 frames: the median of all of them.
    auto few = flat(40, 10.0f);
    few[5] = 30.0f;
    EXPECT_EQ(detect_stutters(frames_of(few)).at(0).baseline_ms, 10.0f);
    EXPECT_TRUE(detect_stutters({}).empty());
}

// The naive form: the median of a fresh copy of the window for every frame.
std::vector<StutterHit> naive_stutters(const std::vector<float>& t) {
    auto median = [](std::vector<float> v) {
        if (v.empty()) return 0.0f;
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const std::size_t n = t.size();
    const float warm =
        median(std::vector<float>(t.begin(), t.begin() + std::min<std::size_t>(n, 90)));
    std::vector<StutterHit> hits;
    double s = 0, end = 0;  // the time sums in double precision, as the analysis keeps them
    bool any = false;
    for (std::size_t j = 0; j < n; ++j) {
        const float base =
            j < 90 ? warm : median(std::vector<float>(t.begin() + j - 90, t.begin() + j));
        if (t[j] >= base + base && t[j] - base >= 8.0f) {
            if (any && s - end < 100.0) {
                if (t[j] > t[hits.back().index]) hits.back() = {j, base};
            } else {
                hits.push_back({j, base});
            }
            any = true;
            end = s + t[j];
        }
        s += t[j];
    }
    return hits;
}

TEST(Stutters, SlidingMedianMatchesAFreshMedianEveryStep) {
    std::mt19937 rng(7);
    for (int round = 0; round < 4; ++round) {
        // Few distinct values give many ties; the last round uses arbitrary ones.
        std::uniform_int_distribution<int> level(0, round == 3 ? 100000 : 3 + round);
        std::vector<float> t(3000);
        for (float& v : t)
            v = 5.0f + static_cast<float>(level(rng)) * (round == 3 ? 0.0007f : 4.0f);
        SlidingMedian window(std::span<const float>(t).subspan(0, 90));
        for (std::size_t j = 90; j < t.size(); ++j) {
            std::vector<float> copy(t.begin() + j - 90, t.begin() + j);
            std::nth_element(copy.begin(), copy.begin() + 45, copy.end());
            ASSERT_EQ(window.median(), copy[45]) << round << " " << j;
            window.slide(t[j - 90], t[j]);
        }
    }
}

TEST(Stutters, SameStuttersAsTheNaiveSearch) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> jitter(6.0f, 8.0f);
    std::uniform_int_distribution<int> spike(0, 60);
    std::vector<float> t(20000);
    for (float& v : t) {
        v = jitter(rng);
        const int s = spike(rng);
        if (s == 0) v = 40.0f + jitter(rng) * 3.0f;
        if (s == 1) v = 16.0f;
    }
    const auto fast = detect_stutters(frames_of(t));
    const auto slow = naive_stutters(t);
    ASSERT_EQ(fast.size(), slow.size());
    ASSERT_GT(fast.size(), 50u);
    for (std::size_t i = 0; i < fast.size(); ++i) {
        EXPECT_EQ(fast[i].index, slow[i].index);
        EXPECT_EQ(fast[i].baseline_ms, slow[i].baseline_ms);
    }
}

// A long capture is searched in parts on several cores (each part starting its own window):
// the same stutters, also where a stutter, a window full of long frames or a chain of close
// long frames lies across the middle, where two parts meet on a machine with cores to spare.
TEST(Stutters, ALongCaptureReadInPartsFindsWhatTheNaiveSearchFinds) {
    std::mt19937 rng(23);
    std::uniform_real_distribution<float> jitter(1.8f, 2.2f);
    std::uniform_int_distribution<int> spike(0, 400);
    std::vector<float> t(300000);
    for (float& v : t) {
        v = jitter(rng);
        if (spike(rng) == 0) v = 12.0f + jitter(rng) * 4.0f;
    }
    // Around the middle every frame differs from the others, so that a window that is one
    // frame off has another median; long frames there, and a chain of close ones across it.
    const std::size_t middle = t.size() / 2;
    for (std::size_t i = middle - 200; i < middle + 200; ++i) {
        t[i] = 4.0f + 0.01f * static_cast<float>(i - (middle - 200));
    }
    for (std::size_t i : {middle - 31, middle - 3, middle, middle + 1, middle + 30, middle + 95}) {
        t[i] = 30.0f + static_cast<float>(i % 7);
    }
    const auto fast = detect_stutters(frames_of(t));
    const auto slow = naive_stutters(t);
    ASSERT_EQ(fast.size(), slow.size());
    ASSERT_GT(fast.size(), 300u);
    for (std::size_t i = 0; i < fast.size(); ++i) {
        EXPECT_EQ(fast[i].index, slow[i].index) << i;
        EXPECT_EQ(fast[i].baseline_ms, slow[i].baseline_ms) << i;
    }
}

}  // namespace
}  // namespace vantrel

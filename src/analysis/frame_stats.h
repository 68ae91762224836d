// Frame statistics: what a player reads of a run (average rate, 1 % and 0.1 % lows, frame-time
// percentile and peak, a frame-time series for the chart) and the four live figures of a
// running capture.
//
// Single precision throughout, except the total of a run's frame times, which is summed in
// double so that a capture of hours does not drift, and rounded to single precision before
// it is used.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <functional>
#include <iterator>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

#include "state/frame_sample.h"
#include "state/live_frame.h"

namespace vantrel {

struct FrameStats {
    static constexpr std::string_view json_name = "FrameStats";
    std::uint64_t frames = 0;
    float avg_fps = 0;
    float low1_fps = 0;
    std::optional<float> low01_fps;  // none below 1000 frames
    float avg_ft_ms = 0;
    float p99_ft_ms = 0;
    float max_ft_ms = 0;
    std::vector<float> series;  // longest frame time of each bucket, in time order
};

template <class R, class V>
requires std::same_as<std::remove_const_t<R>, FrameStats>
void for_each_field(R& r, V&& v) {
    v("frames", r.frames);
    v("avg_fps", r.avg_fps);
    v("low1_fps", r.low1_fps);
    v("low01_fps", r.low01_fps);
    v("avg_ft_ms", r.avg_ft_ms);
    v("p99_ft_ms", r.p99_ft_ms);
    v("max_ft_ms", r.max_ft_ms);
    v("series", r.series);
}

// None below 30 frame times. Frame times are finite and above 0 (as the frame log admits them).
std::optional<FrameStats> compute_frame_stats(std::span<const float> frame_times);

// 1000 over the mean of the longest `share` (0.01 or 0.001) of the values; `sorted_desc` holds
// at least the ceil(n * share) longest values, longest first, and `n` is the count of all.
float low_fps(std::span<const float> sorted_desc, std::size_t n, float share);
inline float low_fps(std::span<const float> sorted_desc, float share) {
    return low_fps(sorted_desc, sorted_desc.size(), share);
}

struct LiveStats {
    std::optional<float> fps;
    std::optional<float> frametime_ms;
    std::optional<float> low1_fps;  // none below 100 frames in the ring
    std::optional<float> latency_ms;
};

// The figures of the ring's newest second (any container of `LiveFrame`, oldest first): rate
// and mean frame time over the newest frames that make up a second, and the mean latency of
// those that carry one. The 1 % low is left empty.
template <class Ring>
LiveStats newest_second_stats(const Ring& ring) {
    LiveStats out;
    if (std::empty(ring)) return out;
    std::size_t count = 0, with_latency = 0;
    float sum = 0, latency_sum = 0;
    for (auto it = std::rbegin(ring); it != std::rend(ring); ++it) {
        sum += it->frame.frame_ms;
        ++count;
        if (it->latency_ms) {
            latency_sum += *it->latency_ms;
            ++with_latency;
        }
        if (sum >= 1000.0f) break;
    }
    out.fps = static_cast<float>(count) * 1000.0f / sum;
    out.frametime_ms = sum / static_cast<float>(count);
    if (with_latency > 0) out.latency_ms = latency_sum / static_cast<float>(with_latency);
    return out;
}

// The live figures of the ring: those of its newest second and the 1 % low of the whole ring.
template <class Ring>
LiveStats live_stats(const Ring& ring) {
    LiveStats out = newest_second_stats(ring);
    const std::size_t n = static_cast<std::size_t>(std::size(ring));
    if (n >= 100) {
        std::vector<float> times;
        times.reserve(n);
        for (const LiveFrame& f : ring) times.push_back(f.frame.frame_ms);
        std::stable_sort(times.begin(), times.end(), std::greater<float>());
        const std::size_t take = std::max<std::size_t>(1, n / 100);
        float top = 0;
        for (std::size_t i = 0; i < take; ++i) top += times[i];
        out.low1_fps = 1000.0f / (top / static_cast<float>(take));
    }
    return out;
}

template <class Ring>
std::vector<FrameSample> ring_frame_samples(const Ring& ring) {
    std::vector<FrameSample> frames;
    frames.reserve(static_cast<std::size_t>(std::size(ring)));
    for (const LiveFrame& f : ring) frames.push_back(f.frame);
    return frames;
}

}  // namespace vantrel

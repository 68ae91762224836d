#include "analysis/frame_stats.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace vantrel {

float low_fps(std::span<const float> sorted_desc, std::size_t n, float share) {
    // k = ceil(n * share), the product taken in single precision.
    const float product = static_cast<float>(n) * share;
    std::size_t count = static_cast<std::size_t>(std::ceil(product));
    count = std::clamp<std::size_t>(count, 1, sorted_desc.size());
    float sum = 0;
    for (std::size_t i = 0; i < count; ++i) sum += sorted_desc[i];
    return 1000.0f / (sum / static_cast<float>(count));
}

std::optional<FrameStats> compute_frame_stats(std::span<const float> times) {
    const std::size_t n = times.size();
    if (n < 30) return std::nullopt;

    double total_sum = 0;
    for (float t : times) total_sum += t;
    const float total = static_cast<float>(total_sum);
    const float nf = static_cast<float>(n);

    // Only the longest values are ever read: the 1 % and 0.1 % lows, the 99th percentile
    // and the peak. They are selected and sorted longest first; equal values are
    // interchangeable, so this reads the same as a full descending sort.
    const std::size_t p99_index = std::min(static_cast<std::size_t>(std::floor(nf * 0.01f)), n - 1);
    const std::size_t low1_count = static_cast<std::size_t>(std::ceil(nf * 0.01f));
    const std::size_t low01_count = static_cast<std::size_t>(std::ceil(nf * 0.001f));
    const std::size_t top =
        std::min(n, std::max({p99_index + 1, low1_count, low01_count, std::size_t{1}}));
    std::vector<float> sorted(times.begin(), times.end());
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(top - 1),
                     sorted.end(), std::greater<float>());
    sorted.resize(top);
    std::stable_sort(sorted.begin(), sorted.end(), std::greater<float>());

    FrameStats s;
    s.frames = n;
    s.avg_fps = nf / (total / 1000.0f);
    s.avg_ft_ms = total / nf;
    s.max_ft_ms = sorted[0];
    s.p99_ft_ms = sorted[p99_index];
    s.low1_fps = low_fps(sorted, n, 0.01f);
    if (n >= 1000) s.low01_fps = low_fps(sorted, n, 0.001f);

    const std::size_t bucket = std::max<std::size_t>(1, n / 600);
    s.series.reserve((n + bucket - 1) / bucket);
    for (std::size_t i = 0; i < n; i += bucket) {
        float peak = 0;
        const std::size_t end = std::min(n, i + bucket);
        for (std::size_t j = i; j < end; ++j) peak = std::max(peak, times[j]);
        s.series.push_back(peak);
    }
    return s;
}

}  // namespace vantrel

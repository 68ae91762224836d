#include "analysis/stutters.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "core/parallel.h"

namespace vantrel {

SlidingMedian::SlidingMedian(std::span<const float> first_window)
    : sorted_(first_window.begin(), first_window.end()) {
    std::sort(sorted_.begin(), sorted_.end());
}

void SlidingMedian::slide(float leaving, float entering) {
    float* data = sorted_.data();
    const std::size_t n = sorted_.size();
    const std::size_t out = static_cast<std::size_t>(std::lower_bound(data, data + n, leaving) -
                                                     data);  // `leaving` is in the window
    // Shift the values between the two places by one and drop `entering` into the gap.
    if (entering >= leaving) {
        std::size_t in =
            static_cast<std::size_t>(std::upper_bound(data + out + 1, data + n, entering) - data);
        std::memmove(data + out, data + out + 1, (in - out - 1) * sizeof(float));
        data[in - 1] = entering;
    } else {
        std::size_t in =
            static_cast<std::size_t>(std::upper_bound(data, data + out, entering) - data);
        std::memmove(data + in + 1, data + in, (out - in) * sizeof(float));
        data[in] = entering;
    }
}

std::vector<StutterHit> detect_stutters(std::span<const FrameSample> frames) {
    constexpr std::size_t kWindow = 90;
    const std::size_t n = frames.size();
    std::vector<StutterHit> hits;
    if (n == 0) return hits;

    std::vector<float> first(std::min(n, kWindow));
    for (std::size_t i = 0; i < first.size(); ++i) first[i] = frames[i].frame_ms;
    const float warm_up = SlidingMedian(first).median();

    // The long frames, with the baseline each was measured against, found part by part on
    // several cores: from frame 90 on, the baseline is the median of the 90 frames before, so
    // a part needs nothing but its own window.
    const std::size_t parts = parallel_parts(n, std::size_t(1) << 15);
    std::vector<std::vector<StutterHit>> long_frames(parts);
    run_parts(parts, [&](std::size_t k) {
        const std::size_t from = n / parts * k;
        const std::size_t to = k + 1 == parts ? n : n / parts * (k + 1);
        std::optional<SlidingMedian> window;
        for (std::size_t j = from; j < to; ++j) {
            float baseline = warm_up;
            if (j >= kWindow) {
                if (window) {
                    window->slide(frames[j - kWindow - 1].frame_ms, frames[j - 1].frame_ms);
                } else {
                    std::vector<float> before(kWindow);
                    for (std::size_t i = 0; i < kWindow; ++i) {
                        before[i] = frames[j - kWindow + i].frame_ms;
                    }
                    window.emplace(before);
                }
                baseline = window->median();
            }
            const float f = frames[j].frame_ms;
            if (f >= baseline + baseline && f - baseline >= 8.0f)
                long_frames[k].push_back({j, baseline});
        }
    });

    // In time order: long frames less than 100 ms apart make one stutter, on the longest.
    double start = 0;  // sum of the frame times before frame j
    double previous_end = 0;
    std::size_t j = 0;
    for (const auto& part : long_frames) {
        for (const StutterHit& hit : part) {
            for (; j < hit.index; ++j) start += frames[j].frame_ms;
            const float f = frames[hit.index].frame_ms;
            if (!hits.empty() && start - previous_end < 100.0) {
                if (f > frames[hits.back().index].frame_ms) hits.back() = hit;
            } else {
                hits.push_back(hit);
            }
            previous_end = start + f;
        }
    }
    return hits;
}

}  // namespace vantrel

#include "analysis/stutters.h"

#include <algorithm>
#include <cstring>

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
    SlidingMedian window(first);
    const float warm_up = window.median();

    double start = 0;  // sum of the frame times before frame j
    double previous_end = 0;
    bool any = false;
    for (std::size_t j = 0; j < n; ++j) {
        if (j > kWindow) window.slide(frames[j - kWindow - 1].frame_ms, frames[j - 1].frame_ms);
        const float baseline = j < kWindow ? warm_up : window.median();
        const float f = frames[j].frame_ms;
        if (f >= baseline + baseline && f - baseline >= 8.0f) {
            if (any && start - previous_end < 100.0) {
                if (f > frames[hits.back().index].frame_ms) hits.back() = {j, baseline};
            } else {
                hits.push_back({j, baseline});
            }
            any = true;
            previous_end = start + f;
        }
        start += f;
    }
    return hits;
}

}  // namespace vantrel

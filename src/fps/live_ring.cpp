#include "fps/live_ring.h"

#include <algorithm>

namespace vantrel {

void LiveRing::push(const LiveFrame& frame) {
    frames_.push_back(frame);
    ++times_[frame.frame.frame_ms];
    while (frames_.size() > 1 && frame.arrived - frames_.front().arrived > kSpan) {
        const auto it = times_.find(frames_.front().frame.frame_ms);
        if (--it->second == 0) times_.erase(it);
        frames_.pop_front();
    }
}

LiveStats LiveRing::stats() const {
    LiveStats out = newest_second_stats(frames_);
    const std::size_t n = frames_.size();
    if (n >= 100) {
        // The longest 1 %, longest first: the order a descending sort gives them.
        const std::size_t take = std::max<std::size_t>(1, n / 100);
        float top = 0;
        std::size_t added = 0;
        for (auto it = times_.rbegin(); added < take; ++it) {
            for (std::uint32_t c = 0; c < it->second && added < take; ++c, ++added)
                top += it->first;
        }
        out.low1_fps = 1000.0f / (top / static_cast<float>(take));
    }
    return out;
}

}  // namespace vantrel

// One frame of the live capture's ring: the frame, its latency and when it arrived.
#pragma once

#include <chrono>
#include <optional>

#include "state/frame_sample.h"

namespace vantrel {

struct LiveFrame {
    FrameSample frame;
    std::optional<float> latency_ms;
    std::chrono::steady_clock::time_point arrived;
};

}  // namespace vantrel

// One accepted frame of a frame log.
#pragma once

#include <optional>

namespace vantrel {

struct FrameSample {
    std::optional<float> cpu_busy_ms;
    std::optional<float> gpu_busy_ms;
    float frame_ms = 0;  // always > 0 and < 5000
    std::optional<bool> vsync;
    std::optional<bool> composed;
};

}  // namespace vantrel

// Stutters: frames that took at least twice the usual frame time and 8 ms more, the usual
// time being the median of the 90 frames before (of the first 90 during the warm-up). Long
// frames less than 100 ms apart make one stutter, standing on the longest of them.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "state/frame_sample.h"

namespace vantrel {

struct StutterHit {
    std::size_t index = 0;  // position of the stutter frame
    float baseline_ms = 0;  // the median it was measured against
};

// In time order.
std::vector<StutterHit> detect_stutters(std::span<const FrameSample> frames);

// Median of a window of `width` values sliding over a sequence: the value at position
// width / 2 of the window in ascending order (the upper middle for an even width). The window
// is kept sorted and updated by one removal and one insertion per step.
class SlidingMedian {
  public:
    explicit SlidingMedian(std::span<const float> first_window);
    float median() const { return sorted_[sorted_.size() / 2]; }
    // Slides one step: `leaving` goes out of the window, `entering` comes in.
    void slide(float leaving, float entering);

  private:
    std::vector<float> sorted_;
};

}  // namespace vantrel

// The live capture's ring: the frames of the last 30 seconds by arrival, with their frame
// times also kept in order, so that the live figures need no sort per update.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>

#include "analysis/frame_stats.h"
#include "state/live_frame.h"

namespace vantrel {

class LiveRing {
  public:
    static constexpr std::chrono::seconds kSpan{30};

    // Appends the frame; frames that arrived more than 30 seconds before it leave the front
    // (exactly 30 seconds stays), never the frame just pushed.
    void push(const LiveFrame& frame);

    // The figures `live_stats` gives for the same frames, bit for bit.
    LiveStats stats() const;

    const std::deque<LiveFrame>& frames() const { return frames_; }
    std::size_t size() const { return frames_.size(); }

  private:
    std::deque<LiveFrame> frames_;
    // The frame times of `frames_` in order, each with its count: a capture repeats the same
    // few thousand values, so the map stays small however long the ring is.
    std::map<float, std::uint32_t> times_;
};

}  // namespace vantrel

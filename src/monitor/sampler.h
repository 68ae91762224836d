// The telemetry sampler: once a second one `Snapshot` of the machine, kept as the latest and in
// the history, added to an open benchmark session and pushed to the page as "snapshot".
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

#include "core/background.h"
#include "monitor/nvidia.h"
#include "monitor/system_info.h"
#include "platform/platform.h"

namespace vantrel {

struct LiveState;

inline constexpr std::size_t kHistoryLimit = 600;

class Sampler {
  public:
    using Emit = std::function<void(std::string json)>;

    Sampler(platform::Platform& os, std::shared_ptr<LiveState> live, Emit emit);

    // The first look at CPU and memory, which the first tick's load is measured against.
    void start();
    // One tick's work; the caller keeps the pace.
    void tick();

    std::uint64_t ticks() const { return ticks_; }
    const NvidiaQuery& nvidia() const { return nvidia_; }

  private:
    platform::Platform& os_;
    std::shared_ptr<LiveState> live_;
    Emit emit_;
    SystemInfo info_;
    NvidiaQuery nvidia_;
    std::uint64_t ticks_ = 0;
};

// The sampler thread: the first tick 400 ms after the start, then one a second measured from
// each tick's start (a tick that took longer is followed at once).
void sampler_loop(platform::Platform& os, std::shared_ptr<LiveState> live, Sampler::Emit emit,
                  std::stop_token stop, const Pause& pause = pause_until);

}  // namespace vantrel

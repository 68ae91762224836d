// The GPU as NVIDIA's nvidia-smi reports it, with the query form that the installed driver
// understands worked out on first use.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/platform.h"
#include "state/snapshot.h"

namespace vantrel {

// The three query forms, tried in this order until one works.
enum class NvidiaForm : std::uint8_t {
    Untried = 0,          // every form is tried
    ThrottleReasons = 1,  // ",clocks_throttle_reasons.active"
    EventReasons = 2,     // ",clocks_event_reasons.active"
    Plain = 3,            // no throttle reasons
    Unavailable = 4,      // every form failed on one tick: nvidia-smi is never run again
};

// A run of nvidia-smi that takes longer than this is ended, so that a wedged driver cannot stop
// the sampler. Such a run gives no GPU on that tick but rules out no form: only runs that answer
// with a failure, or cannot be started, count against one.
inline constexpr std::chrono::milliseconds kNvidiaTimeout{2000};

// The GPU of the first output line of a query in `form` (1 to 3), or none when the line is
// missing or has too few fields.
std::optional<GpuSnapshot> parse_nvidia_output(std::string_view output, NvidiaForm form);

// The throttle-reason bits: (thermal, power).
std::pair<bool, bool> parse_throttle_reasons(std::string_view piece);

class NvidiaQuery {
  public:
    // Runs nvidia-smi in the working form (or each form while none is known); none when no
    // GPU row came back this time.
    std::optional<GpuSnapshot> query(platform::Platform& os);
    NvidiaForm form() const { return form_; }

  private:
    NvidiaForm form_ = NvidiaForm::Untried;
};

}  // namespace vantrel

// The live frame capture: ending it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "state/capture_state.h"

namespace vantrel {

// Marks the capture ended: inactive, no current frame figures, no diagnosis; an error text,
// when given, is kept in the status.
void capture_finished(CaptureShared& capture, std::optional<std::string> error);

// The same for the capture of one launch: nothing happens once a newer launch has begun.
void capture_finished(CaptureShared& capture, std::uint64_t generation,
                      std::optional<std::string> error);

// Stops a running capture without waiting for it: sets the stop flag, ends a direct-mode
// PresentMon, forgets an elevated one's id and marks the status ended.
void stop_capture(CaptureShared& capture);

}  // namespace vantrel

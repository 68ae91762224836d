#include "fps/capture.h"

namespace vantrel {

namespace {

// The caller holds the status lock; the `child` lock is taken inside it.
void mark_finished(CaptureShared& capture, std::optional<std::string> error) {
    capture.status.active = false;
    capture.status.fps.reset();
    capture.status.frametime_ms.reset();
    capture.status.diag.reset();
    if (error) capture.status.error = std::move(error);
    // An elevated capture that has ended leaves nothing for a stop to end.
    capture.elevated_pid.store(0);
    std::lock_guard lock(capture.child_mutex);
    capture.child.reset();  // the handle only; the process is not ended here
}

}  // namespace

void capture_finished(CaptureShared& capture, std::optional<std::string> error) {
    std::lock_guard lock(capture.status_mutex);
    mark_finished(capture, std::move(error));
}

void capture_finished(CaptureShared& capture, std::uint64_t generation,
                      std::optional<std::string> error) {
    std::lock_guard lock(capture.status_mutex);
    if (capture.generation.load() != generation) return;
    mark_finished(capture, std::move(error));
}

void stop_capture(CaptureShared& capture) {
    capture.stop.store(true);
    std::unique_ptr<platform::Child> child;
    {
        std::lock_guard lock(capture.child_mutex);
        child = std::move(capture.child);
    }
    if (child) child->kill();  // a failure to end it changes nothing here
    capture.elevated_pid.store(0);
    capture_finished(capture, std::nullopt);
}

}  // namespace vantrel

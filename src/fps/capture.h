// The live frame-capture state shared by the capture, the sampler and the commands.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "analysis/analysis.h"
#include "platform/platform.h"

namespace vantrel {

struct FpsLiveStatus {
    bool active = false;
    std::string target;
    std::string mode;  // "directo" or "elevado (UAC)"
    std::optional<float> fps;
    std::optional<float> frametime_ms;
    std::optional<float> low1_fps;
    std::optional<float> latency_ms;
    std::uint64_t frames_total = 0;
    std::optional<std::string> error;
    std::optional<LiveDiagnosis> diag;
};

struct CaptureShared {
    std::mutex status_mutex;
    FpsLiveStatus status;

    std::mutex child_mutex;
    std::unique_ptr<platform::Child> child;  // PresentMon of a direct-mode capture

    std::mutex presentmon_path_mutex;
    std::optional<std::filesystem::path> presentmon_path;

    std::atomic<std::uint32_t> elevated_pid{0};
    std::atomic<bool> stop{false};
};

// An independent copy of the status; the caller holds `status_mutex`.
FpsLiveStatus clone_live_status(const FpsLiveStatus& status);

// Marks the capture ended: inactive, no current frame figures, no diagnosis; an error text,
// when given, is kept in the status.
void capture_finished(CaptureShared& capture, std::optional<std::string> error);

// Stops a running capture without waiting for it: sets the stop flag, ends a direct-mode
// PresentMon, forgets an elevated one's id and marks the status ended.
void stop_capture(CaptureShared& capture);

}  // namespace vantrel

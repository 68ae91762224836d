// The live frame-capture state shared by the capture, the sampler and the commands, with the
// live diagnosis the capture keeps in it.
#pragma once

#include <atomic>
#include <concepts>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>

#include "core/single_flight.h"
#include "platform/platform.h"
#include "state/set_once.h"

namespace vantrel {

// The `diag` of the live status.
struct LiveDiagnosis {
    std::string limiter_kind;
    std::string limiter_label;
    std::string limiter_detail;
    std::optional<float> cap_fps;
    std::uint32_t stutters = 0;
    std::optional<std::string> last_cause;  // "GPU", "CPU / juego", "espera externa", "sin datos"
    bool composed = false;
};

template <class R, class V>
requires std::same_as<std::remove_const_t<R>, LiveDiagnosis>
void for_each_field(R& r, V&& v) {
    v("limiter_kind", r.limiter_kind);
    v("limiter_label", r.limiter_label);
    v("limiter_detail", r.limiter_detail);
    v("cap_fps", r.cap_fps);
    v("stutters", r.stutters);
    v("last_cause", r.last_cause);
    v("composed", r.composed);
}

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
    // The PresentMon the application ships, set once by the setup step (an empty path when it
    // is not shipped).
    SetOnce shipped_presentmon;

    std::atomic<std::uint32_t> elevated_pid{0};
    std::atomic<bool> stop{false};

    // Each launch takes the next generation (under `status_mutex`); a reader belongs to the
    // generation it was started for and stops, writing nothing, once a newer one exists.
    std::atomic<std::uint64_t> generation{0};
    // A launch is under way (under `status_mutex`): a second one is refused like an active
    // capture.
    bool launching = false;
    // A stop asked while a launch was under way (under `status_mutex`): the launch ends what it
    // started as soon as it returns, and the stop waits for that end (`launch_ended`).
    bool stop_during_launch = false;
    std::condition_variable launch_ended;

    // The group probe of `direct_capture_available`: overlapping calls share one run.
    SingleFlight<bool> groups_probe;
};

// An independent copy of the status; the caller holds `status_mutex`.
inline FpsLiveStatus clone_live_status(const FpsLiveStatus& status) {
    return status;
}

}  // namespace vantrel

// The live frame capture's commands and the routines they share: the status, the launch of
// PresentMon (directly or through one consent prompt), its stop, and the one-time set-up that
// lets the account capture without prompts.
#pragma once

#include <concepts>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "core/background.h"
#include "core/db.h"
#include "core/programs.h"
#include "core/result.h"
#include "platform/platform.h"
#include "state/capture_state.h"
#include "state/live_state.h"

namespace vantrel {

struct Engine;

template <class R, class V>
requires std::same_as<std::remove_const_t<R>, FpsLiveStatus>
void for_each_field(R& r, V&& v) {
    v("active", r.active);
    v("target", r.target);
    v("mode", r.mode);
    v("fps", r.fps);
    v("frametime_ms", r.frametime_ms);
    v("low1_fps", r.low1_fps);
    v("latency_ms", r.latency_ms);
    v("frames_total", r.frames_total);
    v("error", r.error);
    v("diag", r.diag);
}

// The reply of `fps_status`.
struct FpsStatus {
    FpsLiveStatus live;
    bool direct_available = false;
    bool presentmon_found = false;
    std::optional<std::string> game;
};

template <class R, class V>
requires std::same_as<std::remove_const_t<R>, FpsStatus>
void for_each_field(R& r, V&& v) {
    v("live", r.live);
    v("direct_available", r.direct_available);
    v("presentmon_found", r.presentmon_found);
    v("game", r.game);
}

inline constexpr std::string_view kDirectMode = "directo";
inline constexpr std::string_view kElevatedMode = "elevado (UAC)";
inline constexpr std::string_view kPerfGroupSid = "S-1-5-32-559";
inline constexpr std::string_view kPerfGroupTweak = "fps:perf_group";
inline constexpr std::string_view kPerfGroupTitle =
    "Usuario agregado a Performance Log Users (FPS sin UAC)";
// How long `whoami /groups` may take before the answer is "no".
inline constexpr std::chrono::seconds kGroupsProbeLimit{3};

// What the capture needs of the engine; tests build their own.
struct CaptureContext {
    platform::Platform& os;
    Elevation& elevation;
    LiveState& live;
    Background& background;
    // The shipped PresentMon (none until the setup step has set it).
    std::function<std::optional<std::filesystem::path>()> shipped_presentmon;
    // The monitor's refresh rate for the diagnosis, worked out by each reader as it starts.
    std::function<std::optional<float>()> refresh_hz;
    std::filesystem::path data_dir;

    CaptureShared& capture() const { return *live.capture; }
};

CaptureContext capture_context(Engine& e);

// Whether a capture can start without a consent prompt: the process is elevated, or the
// sign-in token holds Performance Log Users. Overlapping calls share one `whoami` run.
bool direct_capture_available(platform::Platform& os, Elevation& elevation, CaptureShared& capture);

FpsStatus fps_status(CaptureContext& c);

Result<FpsLiveStatus> start_capture(CaptureContext& c, const std::string& target);
Result<FpsLiveStatus> fps_start(CaptureContext& c, const std::optional<std::string>& target);

Result<std::string> fps_stop(CaptureContext& c);

// Whether a failed Add-LocalGroupMember said, as Windows says it in English or Spanish, that
// `member` is in the group already.
bool is_already_member_message(std::string_view message, std::string_view member);
// The characters an account name may hold before it is put in a script.
bool is_valid_account_name(std::string_view name);

// The elevated script that adds an account to Performance Log Users, by the group's SID.
std::string perf_group_add_script(std::string_view member);

Result<std::string> fps_enable_direct(platform::Platform& os, Elevation& elevation, Database& db);

}  // namespace vantrel

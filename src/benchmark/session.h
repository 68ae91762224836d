// The benchmark session commands: bench_start, bench_status and bench_stop.
#pragma once

#include <chrono>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>

#include "core/db.h"
#include "core/json.h"
#include "core/result.h"
#include "platform/platform.h"
#include "state/hardware_info.h"
#include "state/live_state.h"

namespace vantrel {

// The largest refresh rate among the inventory's GPUs; none when the inventory fails, lists no
// GPU or only GPUs at 0 Hz.
std::optional<float> max_refresh_hz(const Result<HardwareInfo>& inventory);

// Starts a session at `now`, with the active power plan and the local time as its start.
Result<JsonText> bench_start(LiveState& live, platform::Platform& os, const std::string& label,
                             std::chrono::steady_clock::time_point now);
// The reply of `bench_status`.
struct BenchStatus {
    bool running = false;
    std::string label;
    std::uint64_t elapsed_s = 0;  // whole seconds since the start
    std::uint64_t samples = 0;
};

template <class R, class V>
requires std::same_as<std::remove_const_t<R>, BenchStatus>
void for_each_field(R& r, V&& v) {
    v("running", r.running);
    v("label", r.label);
    v("elapsed_s", r.elapsed_s);
    v("samples", r.samples);
}

Result<JsonText> bench_status(LiveState& live, std::chrono::steady_clock::time_point now);
// Closes the session at `now` and stores it as a run; the inventory's refresh rate goes to the
// analysis.
Result<JsonText> bench_stop(LiveState& live, Database& db, platform::Platform& os,
                            HardwareCache& hardware, std::chrono::steady_clock::time_point now);

}  // namespace vantrel

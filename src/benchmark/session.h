// The benchmark session commands: bench_start, bench_status and bench_stop, and what they need
// of the machine.
#pragma once

#include <chrono>
#include <concepts>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "core/db.h"
#include "core/json.h"
#include "core/result.h"
#include "state/live_state.h"

namespace vantrel {

struct Engine;

// The refresh rate of each GPU of the hardware inventory, in hertz, or the inventory's error.
using GpuRefreshRates = std::function<Result<std::vector<std::uint32_t>>()>;

// The largest refresh rate among the GPUs; none when the inventory fails, lists no GPU or only
// GPUs at 0 Hz.
std::optional<float> max_refresh_hz(const GpuRefreshRates& gpu_refresh_rates);

// What the commands need of the machine, apart from the shared state; tests give their own.
struct BenchmarkServices {
    GpuRefreshRates gpu_refresh_rates;
    // Name of the active power plan, or the error.
    std::function<Result<std::string>()> active_plan_name;
    // The local time now, as RFC 3339 with the UTC offset.
    std::function<std::string()> local_now;
    std::function<std::chrono::steady_clock::time_point()> monotonic_now = [] {
        return std::chrono::steady_clock::now();
    };
};

// The services of a running engine: the inventory's refresh rates, the active power plan and
// the machine's clock.
BenchmarkServices engine_benchmark_services(Engine& engine);

Result<JsonText> bench_start(LiveState& live, const BenchmarkServices& services,
                             const std::string& label);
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

Result<JsonText> bench_status(LiveState& live, const BenchmarkServices& services);
// Closes the session and stores it as a run.
Result<JsonText> bench_stop(LiveState& live, Database& db, const BenchmarkServices& services);

}  // namespace vantrel

// The benchmark commands: sessions (bench_start, bench_status, bench_stop) and the run store
// (bench_list, bench_delete, bench_import).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "benchmark/run.h"
#include "core/app_state.h"
#include "core/dispatch.h"
#include "core/json.h"
#include "core/result.h"

namespace vantrel {

struct Engine;

// The refresh rate of each GPU of the hardware inventory, in hertz, or the inventory's error.
using GpuRefreshRates = std::function<Result<std::vector<std::uint32_t>>()>;

// The largest refresh rate among the GPUs; none when the inventory fails, lists no GPU or only
// GPUs at 0 Hz.
std::optional<float> max_refresh_hz(const GpuRefreshRates& gpu_refresh_rates);

// What the commands need of the machine, apart from the shared state.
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

// The services of a running engine. Until the hardware inventory is wired in, the refresh rate
// comes from `gpu_refresh_rates`, absent by default.
BenchmarkServices engine_benchmark_services(Engine& engine, GpuRefreshRates gpu_refresh_rates = {});

void register_benchmark_commands(Dispatcher& dispatcher, AppState& state,
                                 BenchmarkServices services);
// The same with the services of the running engine.
void register_benchmark_commands(Dispatcher& dispatcher, Engine& engine,
                                 GpuRefreshRates gpu_refresh_rates = {});

// The commands' work, each answering the JSON reply or the error text.
Result<JsonText> bench_start(AppState& state, const BenchmarkServices& services,
                             const std::string& label);
Result<JsonText> bench_status(AppState& state, const BenchmarkServices& services);
Result<JsonText> bench_stop(AppState& state, const BenchmarkServices& services);
Result<JsonText> bench_list(AppState& state);
Result<JsonText> bench_delete(AppState& state, std::int64_t id);
Result<JsonText> bench_import(AppState& state, const BenchmarkServices& services, std::int64_t id,
                              std::string_view csv);

}  // namespace vantrel

// A stored benchmark run: one row of the `runs` table, its whole content the JSON of
// `BenchRun`.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "analysis/analysis.h"
#include "analysis/frame_stats.h"
#include "core/result.h"
#include "state/bench_session.h"

namespace vantrel {

struct BenchRun {
    static constexpr std::string_view json_name = "BenchRun";
    std::int64_t id = 0;
    std::string label;
    std::string started_at;
    std::uint64_t duration_s = 0;  // whole seconds from start to stop
    std::string plan;
    std::uint64_t samples = 0;
    float cpu_avg = 0;
    std::optional<float> gpu_avg;
    std::optional<float> cpu_temp_avg;
    std::optional<float> gpu_temp_avg;
    std::optional<float> gpu_power_avg;
    std::optional<float> cpu_power_avg;
    float ram_avg_pct = 0;
    std::optional<FrameStats> frames;  // none below 30 frames
    std::optional<Analysis> analysis;  // none below 300 frames
};

template <class R, class V>
requires std::same_as<std::remove_const_t<R>, BenchRun>
void for_each_field(R& r, V&& v) {
    v("id", r.id);
    v("label", r.label);
    v("started_at", r.started_at);
    v("duration_s", r.duration_s);
    v("plan", r.plan);
    v("samples", r.samples);
    v("cpu_avg", r.cpu_avg);
    v("gpu_avg", r.gpu_avg);
    v("cpu_temp_avg", r.cpu_temp_avg);
    v("gpu_temp_avg", r.gpu_temp_avg);
    v("gpu_power_avg", r.gpu_power_avg);
    v("cpu_power_avg", r.cpu_power_avg);
    v("ram_avg_pct", r.ram_avg_pct);
    v("frames", r.frames);
    v("analysis", r.analysis);
}

// Compact JSON, keys in the order above. Whatever it writes reads back with `read_bench_run`.
std::string write_bench_run(const BenchRun& run);
// The strict reader of the stored form; the error is the reader's own text.
Result<BenchRun> read_bench_run(std::string_view json);
// For a stored run the strict reader refuses: what can be read of it, every other value at
// its default, the label marked with the reader's error so the run shows as damaged.
BenchRun read_damaged_bench_run(std::string_view json, const std::string& error);

// The run of a closed session (id 0): the hardware averages, the frame statistics and the
// frame analysis. `duration_s` is the session's whole seconds; the caller has checked that it
// holds at least 3 samples.
BenchRun condense_session(const BenchSession& session, std::uint64_t duration_s,
                          std::optional<float> refresh_hz);

}  // namespace vantrel

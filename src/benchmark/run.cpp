#include "benchmark/run.h"

#include <cmath>

#include "core/record_json.h"
#include "fps/frame_log.h"

namespace vantrel {

namespace {

// A stored run may also come as an array of all its values; a damaged one is read leniently.
constexpr record_json::Rules kStoredRules{.arrays = record_json::ArrayForm::AllFields};
constexpr record_json::Rules kDamagedRules{.mode = record_json::Mode::Lenient,
                                           .arrays = record_json::ArrayForm::AllFields};

}  // namespace

std::string write_bench_run(const BenchRun& run) {
    return record_json::to_json(run, record_json::NotFinite::ZeroWhenRequired);
}

Result<BenchRun> read_bench_run(std::string_view json) {
    return record_json::from_json<BenchRun>(json, kStoredRules);
}

BenchRun read_damaged_bench_run(std::string_view json, const std::string& error) {
    auto read = record_json::from_json<BenchRun>(json, kDamagedRules);
    BenchRun run = read ? std::move(*read) : BenchRun{};
    run.label = (run.label.empty() ? std::string("Prueba") : run.label) +
                " (datos ilegibles: " + error + ")";
    return run;
}

namespace {

// Mean of the finite values the member gives, summed in double in sample order.
template <class Get>
std::optional<float> mean_of(const std::vector<BenchSample>& samples, Get get) {
    double sum = 0;
    std::size_t count = 0;
    for (const BenchSample& s : samples) {
        const std::optional<float> v = get(s);
        if (!v || !std::isfinite(*v)) continue;  // a broken reading never spoils the mean
        sum += *v;
        ++count;
    }
    if (count == 0) return std::nullopt;
    return static_cast<float>(sum) / static_cast<float>(count);
}

}  // namespace

BenchRun condense_session(const BenchSession& session, std::uint64_t duration_s,
                          std::optional<float> refresh_hz) {
    BenchRun run;
    run.label = session.label;
    run.started_at = session.started_at;
    run.duration_s = duration_s;
    run.plan = session.plan;
    run.samples = session.samples.size();
    const auto& s = session.samples;
    run.cpu_avg =
        mean_of(s, [](const BenchSample& b) { return std::optional(b.cpu_usage); }).value_or(0.0f);
    run.ram_avg_pct =
        mean_of(s, [](const BenchSample& b) { return std::optional(b.ram_pct); }).value_or(0.0f);
    run.gpu_avg = mean_of(s, [](const BenchSample& b) { return b.gpu_usage; });
    run.cpu_temp_avg = mean_of(s, [](const BenchSample& b) { return b.cpu_temp; });
    run.gpu_temp_avg = mean_of(s, [](const BenchSample& b) { return b.gpu_temp; });
    run.gpu_power_avg = mean_of(s, [](const BenchSample& b) { return b.gpu_power_w; });
    run.cpu_power_avg = mean_of(s, [](const BenchSample& b) { return b.cpu_power_w; });
    run.frames = compute_frame_stats(frame_times(session.frames));
    run.analysis = analyze_frames(session.frames, session.samples, refresh_hz);
    return run;
}

}  // namespace vantrel

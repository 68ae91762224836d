#include "benchmark/session.h"

#include <algorithm>

#include "benchmark/run.h"
#include "benchmark/run_store.h"
#include "core/record_json.h"
#include "core/text.h"
#include "core/timefmt.h"
#include "energy/power_plan.h"
#include "monitor/hardware.h"
#include "state/engine.h"

namespace vantrel {

std::optional<float> max_refresh_hz(const GpuRefreshRates& gpu_refresh_rates) {
    if (!gpu_refresh_rates) return std::nullopt;
    const auto rates = gpu_refresh_rates();
    if (!rates || rates->empty()) return std::nullopt;
    const std::uint32_t best = *std::max_element(rates->begin(), rates->end());
    if (best == 0) return std::nullopt;
    return static_cast<float>(best);
}

BenchmarkServices engine_benchmark_services(Engine& engine) {
    BenchmarkServices s;
    s.gpu_refresh_rates = [&engine]() -> Result<std::vector<std::uint32_t>> {
        auto hw = gather_hardware(engine);
        if (!hw) return std::move(hw).take_error();
        std::vector<std::uint32_t> rates;
        for (const auto& g : hw->gpus) rates.push_back(g.refresh);
        return rates;
    };
    platform::Platform& os = engine.os;
    s.active_plan_name = [&os]() -> Result<std::string> {
        auto plan = active_power_plan(os);
        if (!plan) return std::move(plan).take_error();
        return plan->name;
    };
    s.local_now = [&os] { return local_now_rfc3339(os); };
    return s;
}

namespace {

std::uint64_t whole_seconds(std::chrono::steady_clock::duration d) {
    const auto s = std::chrono::duration_cast<std::chrono::seconds>(d).count();
    return s > 0 ? static_cast<std::uint64_t>(s) : 0;
}

}  // namespace

Result<JsonText> bench_start(LiveState& live, const BenchmarkServices& services,
                             const std::string& label) {
    // The slot stays locked while the power plan is read: the sampler and the capture reader
    // wait meanwhile, and no other start can slip in.
    std::lock_guard lock(live.bench_session_mutex);
    if (live.bench_session) return fail("Ya hay una captura en curso");
    BenchSession session;
    session.label = text::first_chars(label, 60);
    session.start_instant = services.monotonic_now();
    session.started_at = services.local_now();
    if (services.active_plan_name) {
        if (auto plan = services.active_plan_name()) session.plan = std::move(*plan);
    }
    live.bench_session = std::move(session);
    return JsonText{"null"};
}

Result<JsonText> bench_status(LiveState& live, const BenchmarkServices& services) {
    BenchStatus status;
    {
        std::lock_guard lock(live.bench_session_mutex);
        if (live.bench_session) {
            status.running = true;
            status.label = live.bench_session->label;
            status.elapsed_s =
                whole_seconds(services.monotonic_now() - live.bench_session->start_instant);
            status.samples = live.bench_session->samples.size();
        }
    }
    return JsonText{record_json::to_json(status)};
}

Result<JsonText> bench_stop(LiveState& live, Database& database,
                            const BenchmarkServices& services) {
    std::optional<BenchSession> taken;
    {
        std::lock_guard lock(live.bench_session_mutex);
        taken.swap(live.bench_session);
    }
    if (!taken) return fail("No hay captura en curso");
    const std::uint64_t duration = whole_seconds(services.monotonic_now() - taken->start_instant);
    if (taken->samples.size() < 3) {
        return fail("Muy pocas muestras (captura al menos unos segundos)");
    }

    BenchRun run = condense_session(*taken, duration, max_refresh_hz(services.gpu_refresh_rates));
    taken.reset();  // the frames are no longer needed

    auto db = database.lock();
    auto id = insert_run(*db, run.started_at, write_bench_run(run));
    if (!id) return std::move(id).take_error();
    run.id = *id;
    // The second write puts the row's id into the stored record, so that it and the reply are
    // the same record.
    const std::string json = write_bench_run(run);
    if (auto s = update_run_data(*db, run.id, json); !s) return std::move(s).take_error();
    return JsonText{json};
}

}  // namespace vantrel

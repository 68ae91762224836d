#include "benchmark/session.h"

#include <algorithm>

#include "benchmark/run.h"
#include "benchmark/run_store.h"
#include "core/record_json.h"
#include "core/text.h"
#include "core/timefmt.h"
#include "energy/power_plan.h"
#include "monitor/hardware.h"

namespace vantrel {

std::optional<float> max_refresh_hz(const Result<HardwareInfo>& inventory) {
    if (!inventory || inventory->gpus.empty()) return std::nullopt;
    std::uint32_t best = 0;
    for (const auto& g : inventory->gpus) best = std::max(best, g.refresh);
    if (best == 0) return std::nullopt;
    return static_cast<float>(best);
}

namespace {

std::uint64_t whole_seconds(std::chrono::steady_clock::duration d) {
    const auto s = std::chrono::duration_cast<std::chrono::seconds>(d).count();
    return s > 0 ? static_cast<std::uint64_t>(s) : 0;
}

}  // namespace

Result<JsonText> bench_start(LiveState& live, platform::Platform& os, const std::string& label,
                             std::chrono::steady_clock::time_point now) {
    // The slot stays locked while the power plan is read: the sampler and the capture reader
    // wait meanwhile, and no other start can slip in.
    std::lock_guard lock(live.bench_session_mutex);
    if (live.bench_session) return fail("Ya hay una captura en curso");
    BenchSession session;
    session.label = text::first_chars(label, 60);
    session.start_instant = now;
    session.started_at = local_now_rfc3339(os);
    if (auto plan = active_power_plan(os)) session.plan = std::move(plan->name);
    live.bench_session = std::move(session);
    return JsonText{"null"};
}

Result<JsonText> bench_status(LiveState& live, std::chrono::steady_clock::time_point now) {
    BenchStatus status;
    {
        std::lock_guard lock(live.bench_session_mutex);
        if (live.bench_session) {
            status.running = true;
            status.label = live.bench_session->label;
            status.elapsed_s = whole_seconds(now - live.bench_session->start_instant);
            status.samples = live.bench_session->samples.size();
        }
    }
    return JsonText{record_json::to_json(status)};
}

Result<JsonText> bench_stop(LiveState& live, Database& database, platform::Platform& os,
                            HardwareCache& hardware, std::chrono::steady_clock::time_point now) {
    std::optional<BenchSession> taken;
    {
        std::lock_guard lock(live.bench_session_mutex);
        taken.swap(live.bench_session);
    }
    if (!taken) return fail("No hay captura en curso");
    const std::uint64_t duration = whole_seconds(now - taken->start_instant);
    if (taken->samples.size() < 3) {
        return fail("Muy pocas muestras (captura al menos unos segundos)");
    }

    BenchRun run =
        condense_session(*taken, duration, max_refresh_hz(gather_hardware(os, hardware)));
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

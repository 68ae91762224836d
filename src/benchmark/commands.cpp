#include "benchmark/commands.h"

#include <algorithm>

#include "analysis/frame_stats.h"
#include "benchmark/run_store.h"
#include "core/engine.h"
#include "core/timefmt.h"
#include "energy/power_plan.h"
#include "fps/frame_log.h"

namespace vantrel {

std::optional<float> max_refresh_hz(const GpuRefreshRates& gpu_refresh_rates) {
    if (!gpu_refresh_rates) return std::nullopt;
    const auto rates = gpu_refresh_rates();
    if (!rates || rates->empty()) return std::nullopt;
    const std::uint32_t best = *std::max_element(rates->begin(), rates->end());
    if (best == 0) return std::nullopt;
    return static_cast<float>(best);
}

BenchmarkServices engine_benchmark_services(Engine& engine, GpuRefreshRates gpu_refresh_rates) {
    BenchmarkServices s;
    s.gpu_refresh_rates = std::move(gpu_refresh_rates);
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

const char* const kNull = "null";

// The first `max` characters (code points) of a UTF-8 text.
std::string first_chars(const std::string& s, std::size_t max) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            if (chars == max) return s.substr(0, i);
            ++chars;
        }
    }
    return s;
}

std::uint64_t whole_seconds(std::chrono::steady_clock::duration d) {
    const auto s = std::chrono::duration_cast<std::chrono::seconds>(d).count();
    return s > 0 ? static_cast<std::uint64_t>(s) : 0;
}

}  // namespace

Result<JsonText> bench_start(AppState& state, const BenchmarkServices& services,
                             const std::string& label) {
    LiveState& live = *state.live;
    // The slot stays locked while the power plan is read: the sampler and the capture reader
    // wait meanwhile, and no other start can slip in.
    std::lock_guard lock(live.bench_session_mutex);
    if (live.bench_session) return fail("Ya hay una captura en curso");
    BenchSession session;
    session.label = first_chars(label, 60);
    session.start_instant = services.monotonic_now();
    session.started_at = services.local_now();
    if (services.active_plan_name) {
        if (auto plan = services.active_plan_name()) session.plan = std::move(*plan);
    }
    live.bench_session = std::move(session);
    return JsonText{kNull};
}

Result<JsonText> bench_status(AppState& state, const BenchmarkServices& services) {
    bool running = false;
    std::string label;
    std::uint64_t elapsed = 0, samples = 0;
    {
        LiveState& live = *state.live;
        std::lock_guard lock(live.bench_session_mutex);
        if (live.bench_session) {
            running = true;
            label = live.bench_session->label;
            elapsed = whole_seconds(services.monotonic_now() - live.bench_session->start_instant);
            samples = live.bench_session->samples.size();
        }
    }
    JsonWriter w;
    w.begin_object()
        .key("running")
        .boolean(running)
        .key("label")
        .str(label)
        .key("elapsed_s")
        .u64(elapsed)
        .key("samples")
        .u64(samples)
        .end_object();
    return JsonText{w.take()};
}

Result<JsonText> bench_stop(AppState& state, const BenchmarkServices& services) {
    std::optional<BenchSession> taken;
    {
        LiveState& live = *state.live;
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

    auto db = state.db.lock();
    auto id = insert_run(*db, run.started_at, write_bench_run(run));
    if (!id) return std::move(id).take_error();
    run.id = *id;
    // The second write puts the row's id into the stored record, so that it and the reply are
    // the same record.
    const std::string json = write_bench_run(run);
    if (auto s = update_run_data(*db, run.id, json); !s) return std::move(s).take_error();
    return JsonText{json};
}

Result<JsonText> bench_list(AppState& state) {
    std::string out = "[";
    auto db = state.db.lock();
    auto rows = newest_runs(*db);
    if (!rows) return std::move(rows).take_error();
    for (auto& [id, data] : *rows) {
        auto read = read_bench_run(data);
        // A run the strict reader refuses is still listed, marked as damaged, so that it never
        // disappears from the list unnoticed and can be deleted.
        BenchRun run = read ? std::move(*read) : read_damaged_bench_run(data, read.error());
        run.id = id;
        if (out.size() > 1) out.push_back(',');
        out += write_bench_run(run);
    }
    out.push_back(']');
    return JsonText{std::move(out)};
}

Result<JsonText> bench_delete(AppState& state, std::int64_t id) {
    auto db = state.db.lock();
    if (auto s = delete_run(*db, id); !s) return std::move(s).take_error();
    return JsonText{kNull};
}

Result<JsonText> bench_import(AppState& state, const BenchmarkServices& services, std::int64_t id,
                              std::string_view csv) {
    LineReader lines(csv);
    const auto header = lines.next();
    if (!header) return fail("CSV vacio");
    const auto columns = parse_frame_header(*header);
    if (!columns) {
        return fail(
            "No se encontro la columna MsBetweenPresents ni FrameTime. Exporta con PresentMon o "
            "CapFrameX.");
    }
    std::vector<FrameSample> frames = parse_frame_rows(*columns, lines.rest());
    if (frames.size() < 30) {
        return fail("Solo " + std::to_string(frames.size()) +
                    " frames validos; se necesitan al menos 30");
    }
    std::optional<FrameStats> stats = compute_frame_stats(frame_times(frames));
    const std::optional<float> refresh = max_refresh_hz(services.gpu_refresh_rates);
    std::optional<Analysis> analysis = analyze_frames(frames, {}, refresh);
    frames = {};

    auto db = state.db.lock();
    const std::optional<std::string> stored = find_run_data(*db, id);
    if (!stored) return fail("Prueba no encontrada");
    auto run = read_bench_run(*stored);
    if (!run) return std::move(run).take_error();
    run->frames = std::move(stats);
    run->analysis = std::move(analysis);
    run->id = id;
    const std::string json = write_bench_run(*run);
    if (auto s = update_run_data(*db, id, json); !s) return std::move(s).take_error();
    return JsonText{json};
}

void register_benchmark_commands(Dispatcher& d, AppState& state, BenchmarkServices services) {
    auto shared = std::make_shared<BenchmarkServices>(std::move(services));
    AppState* st = &state;
    d.add("bench_start",
          [st, shared](const Args& a) { return bench_start(*st, *shared, a.text("label")); });
    d.add("bench_status", [st, shared](const Args&) { return bench_status(*st, *shared); });
    d.add("bench_stop", [st, shared](const Args&) { return bench_stop(*st, *shared); });
    d.add("bench_list", [st](const Args&) { return bench_list(*st); });
    d.add("bench_delete", [st](const Args& a) { return bench_delete(*st, a.i64("id")); });
    d.add("bench_import", [st, shared](const Args& a) {
        return bench_import(*st, *shared, a.i64("id"), a.text("csv"));
    });
}

void register_benchmark_commands(Dispatcher& d, Engine& engine, GpuRefreshRates gpu_refresh_rates) {
    register_benchmark_commands(d, engine.state,
                                engine_benchmark_services(engine, std::move(gpu_refresh_rates)));
}

}  // namespace vantrel

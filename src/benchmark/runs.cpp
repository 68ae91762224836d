#include "benchmark/runs.h"

#include "analysis/analysis.h"
#include "analysis/frame_stats.h"
#include "benchmark/run.h"
#include "benchmark/run_store.h"
#include "core/parallel.h"
#include "fps/frame_log.h"
#include "monitor/hardware.h"

namespace vantrel {

Result<JsonText> bench_list(Database& database) {
    std::string out = "[";
    auto db = database.lock();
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

Result<JsonText> bench_delete(Database& database, std::int64_t id) {
    auto db = database.lock();
    if (auto s = delete_run(*db, id); !s) return std::move(s).take_error();
    return JsonText{"null"};
}

Result<JsonText> bench_import(Database& database, platform::Platform& os, HardwareCache& hardware,
                              std::int64_t id, std::string_view csv) {
    LineReader lines(csv);
    const auto header = lines.next();
    if (!header) return fail("CSV vacio");
    const auto columns = parse_frame_header(*header);
    if (!columns) {
        return fail(
            "No se encontro la columna MsBetweenPresents ni FrameTime. Exporta con PresentMon o "
            "CapFrameX.");
    }
    // A log of several processes gives the rows of one (the game's, as a rule).
    std::vector<FrameSample> frames = parse_application_rows(*columns, lines.rest()).frames;
    if (frames.size() < 30) {
        return fail("Solo " + std::to_string(frames.size()) +
                    " frames validos; se necesitan al menos 30");
    }
    const std::optional<float> refresh = max_refresh_hz(gather_hardware(os, hardware));
    // The statistics and the analysis read the same frames, each on a core of its own.
    std::optional<FrameStats> stats;
    std::optional<Analysis> analysis;
    run_parts(2, [&](std::size_t part) {
        if (part == 0) {
            stats = compute_frame_stats(frame_times(frames));
        } else {
            analysis = analyze_frames(frames, {}, refresh);
        }
    });
    frames = {};

    auto db = database.lock();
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

}  // namespace vantrel

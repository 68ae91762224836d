// The frame pipeline on a long capture: a 30-minute PresentMon log at about 500 fps (900,000
// frames) read, turned into frame statistics and fully analysed, as `bench_import` does; the
// live diagnosis on a 30-second ring; and, on the same file in the same run, a plain reference
// (Python's csv module reading the log and computing the basic statistics).
//
// Goals on the development machines: the whole import pipeline under 1 s on one core, the
// reader at 300 MB/s or more, peak memory of the pipeline under 3 times its frame arrays.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <new>
#include <string>

#include "analysis/analysis.h"
#include "analysis/frame_stats.h"
#include "core/commands.h"
#include "core/json.h"
#include "fps/frame_log.h"
#include "summary.h"
#include "synthetic_log.h"

// ---- heap accounting (this program only) ----

namespace {
std::atomic<long long> g_heap_now{0};
std::atomic<long long> g_heap_peak{0};

void* counted_alloc(std::size_t n) {
    void* p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    const long long now = g_heap_now += static_cast<long long>(malloc_usable_size(p));
    long long peak = g_heap_peak.load();
    while (now > peak && !g_heap_peak.compare_exchange_weak(peak, now)) {
    }
    return p;
}
void counted_free(void* p) noexcept {
    if (!p) return;
    g_heap_now -= static_cast<long long>(malloc_usable_size(p));
    std::free(p);
}
}  // namespace

void* operator new(std::size_t n) {
    return counted_alloc(n);
}
void* operator new[](std::size_t n) {
    return counted_alloc(n);
}
void operator delete(void* p) noexcept {
    counted_free(p);
}
void operator delete[](void* p) noexcept {
    counted_free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    counted_free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    counted_free(p);
}

namespace vantrel {
namespace {

constexpr std::size_t kFrames = 900000;  // 30 minutes at 500 fps

const std::string& long_log() {
    static const std::string log = bench::synthetic_presentmon_log(kFrames);
    return log;
}

std::vector<FrameSample> read_log(std::string_view log) {
    LineReader lines(log);
    const auto columns = parse_frame_header(*lines.next());
    if (!columns) std::abort();
    return parse_frame_rows(*columns, lines.rest());
}

const std::vector<FrameSample>& long_frames() {
    static const std::vector<FrameSample> frames = read_log(long_log());
    return frames;
}

using bench::timed;
using bench::timings;

void BM_ReadFrameLog(benchmark::State& state) {
    const std::string& log = long_log();
    timed(state, "read", [&] {
        auto frames = read_log(log);
        benchmark::DoNotOptimize(frames.data());
    });
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * log.size()));
    state.counters["frames"] = static_cast<double>(long_frames().size());
    state.counters["log_MB"] = static_cast<double>(log.size()) / 1e6;
}
BENCHMARK(BM_ReadFrameLog)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_FrameStats(benchmark::State& state) {
    const auto& frames = long_frames();
    timed(state, "stats", [&] {
        auto s = compute_frame_stats(frame_times(frames));
        benchmark::DoNotOptimize(s);
    });
}
BENCHMARK(BM_FrameStats)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_AnalyzeFrames(benchmark::State& state) {
    const auto& frames = long_frames();
    timed(state, "analysis", [&] {
        auto a = analyze_frames(frames, {}, 144.0f);
        benchmark::DoNotOptimize(a);
    });
    const auto a = analyze_frames(frames, {}, 144.0f);
    state.counters["stutters"] = a ? a->stutter_count : 0;
}
BENCHMARK(BM_AnalyzeFrames)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// What an import does with the log: read it, then statistics and the analysis.
void BM_ImportPipeline(benchmark::State& state) {
    const std::string& log = long_log();
    long long peak_extra = 0;
    std::size_t frame_bytes = 0;
    timed(state, "pipeline", [&] {
        const long long base = g_heap_now.load();
        g_heap_peak.store(base);
        auto frames = read_log(log);
        auto stats = compute_frame_stats(frame_times(frames));
        auto analysis = analyze_frames(frames, {}, 144.0f);
        benchmark::DoNotOptimize(stats);
        benchmark::DoNotOptimize(analysis);
        frame_bytes = frames.size() * sizeof(FrameSample);
        peak_extra = std::max(peak_extra, g_heap_peak.load() - base);
    });
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * log.size()));
    state.counters["peak_MB"] = static_cast<double>(peak_extra) / 1e6;
    state.counters["frames_MB"] = static_cast<double>(frame_bytes) / 1e6;
    state.counters["peak_x_frames"] =
        static_cast<double>(peak_extra) / static_cast<double>(frame_bytes);
    timings()["peak_x_frames"] = static_cast<double>(peak_extra) / static_cast<double>(frame_bytes);
}
BENCHMARK(BM_ImportPipeline)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The import's argument object as the page sends it: the log as one JSON string.
const std::string& import_body() {
    static const std::string body = [] {
        std::string b = "{\"id\":1,\"csv\":";
        append_json_string(b, long_log());
        b += "}";
        return b;
    }();
    return body;
}

// Decoding that argument object, as the dispatcher does before `bench_import` runs.
void BM_DecodeImportArguments(benchmark::State& state) {
    const CommandSpec* spec = find_command("bench_import");
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::string body = import_body();  // handed over, as the transports do
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        auto args = decode_args(*spec, std::move(body));
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!args || args->text("csv").size() != long_log().size()) std::abort();
        state.PauseTiming();
        args = Args();
        state.ResumeTiming();
    }
    timings()["decode"] = total / static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * import_body().size()));
}
BENCHMARK(BM_DecodeImportArguments)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The live diagnosis once a second over a 30-second ring at 500 and at 1000 fps.
void BM_LiveDiagnosis(benchmark::State& state) {
    const auto& all = long_frames();
    const std::vector<FrameSample> ring(all.begin(), all.begin() + state.range(0));
    for (auto _ : state) {
        auto d = live_diagnosis(ring, 144.0f);
        benchmark::DoNotOptimize(d);
    }
}
BENCHMARK(BM_LiveDiagnosis)->Arg(15000)->Arg(30000)->Unit(benchmark::kMicrosecond);

// ---- the plain reference: Python's csv module on the same file ----

constexpr const char* kReference = R"PY(
import csv, sys, time
t0 = time.perf_counter()
ft, gb, cb = [], [], []
with open(sys.argv[1], newline='') as f:
    rows = csv.reader(f)
    h = [c.strip().strip('"').lower() for c in next(rows)]
    fi = h.index('msbetweenpresents') if 'msbetweenpresents' in h else h.index('frametime')
    gi, ci = h.index('gpubusy'), h.index('cpubusy')
    def num(row, i):
        try:
            return float(row[i])
        except (ValueError, IndexError):
            return None
    for row in rows:
        v = num(row, fi)
        if v is None or not 0 < v < 5000:
            continue
        ft.append(v); gb.append(num(row, gi)); cb.append(num(row, ci))
t1 = time.perf_counter()
n = len(ft); total = sum(ft); s = sorted(ft, reverse=True)
k = -(-n // 100); k01 = -(-n // 1000)
avg_fps = n / (total / 1000); low1 = 1000 / (sum(s[:k]) / k); low01 = 1000 / (sum(s[:k01]) / k01)
p99 = s[min(n // 100, n - 1)]
t2 = time.perf_counter()
print(n, t1 - t0, t2 - t1, avg_fps, low1, low01, p99)
)PY";

struct Reference {
    bool ok = false;
    double parse_s = 0, stats_s = 0;
    std::size_t frames = 0;
};

Reference run_reference() {
    Reference r;
    char path[] = "/tmp/vantrel-bench-log-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return r;
    close(fd);
    {
        std::ofstream out(path, std::ios::binary);
        out << long_log();
    }
    char script[] = "/tmp/vantrel-bench-ref-XXXXXX";
    const int sfd = mkstemp(script);
    if (sfd >= 0) {
        close(sfd);
        std::ofstream(script) << kReference;
        const std::string cmd = std::string("python3 ") + script + " " + path;
        const std::string output = bench::command_output(cmd);
        unsigned long n = 0;
        if (std::sscanf(output.c_str(), "%lu %lf %lf", &n, &r.parse_s, &r.stats_s) == 3) {
            r.ok = true;
            r.frames = n;
        }
        std::remove(script);
    }
    std::remove(path);
    return r;
}

}  // namespace
}  // namespace vantrel

int main(int argc, char** argv) {
    using namespace vantrel;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    auto& t = timings();
    const double mb = static_cast<double>(long_log().size()) / 1e6;
    std::printf("\nSummary (%zu frames, %.1f MB of log)\n", long_frames().size(), mb);
    if (t.count("read"))
        std::printf("  reader:            %8.1f ms  %7.0f MB/s\n", t["read"] * 1e3, mb / t["read"]);
    if (t.count("decode")) {
        std::printf("  argument decode:   %8.1f ms  %7.0f MB/s\n", t["decode"] * 1e3,
                    static_cast<double>(import_body().size()) / 1e6 / t["decode"]);
    }
    if (t.count("stats")) std::printf("  frame statistics:  %8.1f ms\n", t["stats"] * 1e3);
    if (t.count("analysis")) std::printf("  frame analysis:    %8.1f ms\n", t["analysis"] * 1e3);
    if (t.count("pipeline")) {
        std::printf("  whole import:      %8.1f ms  (peak heap %.2f x the frame array)\n",
                    t["pipeline"] * 1e3, t["peak_x_frames"]);
    }
    const Reference ref = run_reference();
    if (!ref.ok) {
        std::printf("  Python csv reference: not available\n");
        return 0;
    }
    std::printf("  Python csv reference (%zu frames): read %.0f ms, statistics %.0f ms\n",
                ref.frames, ref.parse_s * 1e3, ref.stats_s * 1e3);
    if (t.count("read"))
        std::printf("  reader vs csv module:              %.1f x faster\n",
                    ref.parse_s / t["read"]);
    if (t.count("pipeline")) {
        std::printf("  whole import vs csv read + stats:  %.1f x faster\n",
                    (ref.parse_s + ref.stats_s) / t["pipeline"]);
    }
    return 0;
}

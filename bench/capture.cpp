// The live capture's readers:
//   - the elevated reader following a growing CSV file as fast as it can, with the ring, the
//     session and status locks and the statistics and diagnosis cadences (goal: at least
//     1,000,000 frames a second);
//   - the live figures of a 30,000-frame ring per update, against a sort per update (goal:
//     under 100 microseconds);
//   - from a frame written to the moment it is counted in the status: direct mode through a pipe
//     (goal: p99 under 2 ms) and elevated mode through the file (goal: p99 under 250 ms).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>
#include <vector>

#include "analysis/frame_stats.h"
#include "fps/live_ring.h"
#include "fps/readers.h"
#include "platform/host/host.h"
#include "synthetic_log.h"

namespace fs = std::filesystem;
using namespace vantrel;
using Clock = std::chrono::steady_clock;

namespace {

// The process id in the name keeps two runs at the same time from writing to the same file:
// process 1234 gets "vantrel-bench-1234-growing.csv".
fs::path temp_file(const char* name) {
    return fs::temp_directory_path() /
           (std::string("vantrel-bench-") + std::to_string(getpid()) + "-" + name);
}

// Has to run before the reader thread starts. The reader is given the same generation number, and
// the status starts from zero, so that frames_total can be compared with the number of rows
// written.
void begin_capture(LiveState& live, std::uint64_t generation) {
    live.capture->generation = generation;
    live.capture->stop = false;
    std::lock_guard lock(live.capture->status_mutex);
    live.capture->status = FpsLiveStatus{};
    live.capture->status.active = true;
}

// Takes the status lock on each call, so a caller that polls without a pause competes with the
// thread that updates the status.
std::uint64_t frames_total(LiveState& live) {
    std::lock_guard lock(live.capture->status_mutex);
    return live.capture->status.frames_total;
}

// ---- the elevated reader on a growing file ----

void BM_ElevatedReaderGrowingFile(benchmark::State& state) {
    const std::size_t frames = static_cast<std::size_t>(state.range(0));
    const std::string log = bench::synthetic_presentmon_log(frames);
    // Splits the log just after its first line: the header is written before the clock starts, the
    // rows while it runs.
    const std::size_t header_end = log.find('\n') + 1;
    platform::HostPlatform os;
    const fs::path csv = temp_file("growing.csv");
    std::uint64_t generation = 0;
    for (auto _ : state) {
        LiveState live;
        live.bench_session.emplace();  // every frame also goes to an open session
        // The file starts with the header alone. The inner block closes its stream, so the header
        // is there before either thread opens the file.
        fs::remove(csv);
        { std::ofstream(csv, std::ios::binary) << log.substr(0, header_end); }
        begin_capture(live, ++generation);
        const auto t0 = Clock::now();
        std::jthread writer([&] {
            // PresentMon appending in chunks of about 4,000 lines.
            std::ofstream out(csv, std::ios::binary | std::ios::app);
            std::size_t at = header_end;
            while (at < log.size()) {
                // Goes about 512 KiB ahead and then on to the end of that line, so each write ends
                // with a whole row. When no line end follows, the rest of the log is taken.
                std::size_t end = std::min(log.size(), at + (1 << 19));
                end = log.find('\n', end);
                end = end == std::string::npos ? log.size() : end + 1;
                out.write(log.data() + at, static_cast<std::streamsize>(end - at));
                out.flush();
                at = end;
            }
        });
        std::jthread reader([&](std::stop_token st) {
            ElevatedReader how{csv, 0, 0, std::chrono::milliseconds(1), std::chrono::seconds(60)};
            presentmon_reader(os, live, generation, 144.0f, how, st);
        });
        // The clock stops when the last frame has been counted, not when it has been written, to
        // within the 1 ms of this poll.
        while (frames_total(live) < frames)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
        // The time has already been taken, so stopping and joining the threads are not part of the
        // result.
        live.capture->stop = true;
        reader.join();
        writer.join();
        state.SetIterationTime(secs);
        state.counters["frames_per_s"] = static_cast<double>(frames) / secs;
        {
            std::lock_guard lock(live.bench_session_mutex);
            state.counters["session_frames"] =
                static_cast<double>(live.bench_session->frames.size());
        }
    }
    fs::remove(csv);
}
BENCHMARK(BM_ElevatedReaderGrowingFile)
    ->Arg(1'000'000)
    ->Arg(3'000'000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// ---- the live figures of a 30,000-frame ring ----

template <class Push>
void fill_ring(std::size_t n, Push&& push) {
    // The seed is fixed, so the ordered ring and the plain deque get identical frames and their
    // times can be compared.
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> ms(0.8f, 1.2f);
    auto t = Clock::time_point{} + std::chrono::hours(1);
    for (std::size_t i = 0; i < n; ++i) {
        LiveFrame f;
        // One frame in 700 is a 25 ms hitch among frames of about 1 ms: indexes 0, 700 and so on
        // up to 29400, 43 of them in 30,000.
        f.frame.frame_ms = i % 700 == 0 ? 25.0f : ms(rng);
        f.latency_ms = 5.0f;
        // At 900 microseconds apart, 30,000 frames span 27 seconds.
        t += std::chrono::microseconds(900);
        f.arrived = t;
        push(f);
    }
}

void BM_LiveStatsOrderedRing(benchmark::State& state) {
    LiveRing ring;
    fill_ring(30'000, [&](const LiveFrame& f) { ring.push(f); });
    // DoNotOptimize keeps the compiler from dropping a result that nobody reads.
    for (auto _ : state) benchmark::DoNotOptimize(ring.stats());
    state.counters["ring"] = static_cast<double>(ring.size());
}
BENCHMARK(BM_LiveStatsOrderedRing)->Unit(benchmark::kMicrosecond);

// The comparison for BM_LiveStatsOrderedRing: the same frames in a plain deque, with the figures
// worked out by live_stats on each update.
void BM_LiveStatsSortPerUpdate(benchmark::State& state) {
    std::deque<LiveFrame> ring;
    fill_ring(30'000, [&](const LiveFrame& f) { ring.push_back(f); });
    for (auto _ : state) benchmark::DoNotOptimize(live_stats(ring));
}
BENCHMARK(BM_LiveStatsSortPerUpdate)->Unit(benchmark::kMicrosecond);

// One push and trim on a full ring (its share of the per-frame cost).
void BM_LiveRingPush(benchmark::State& state) {
    LiveRing ring;
    auto t = Clock::time_point{} + std::chrono::hours(1);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> ms(0.8f, 1.2f);
    LiveFrame f;
    for (auto _ : state) {
        f.frame.frame_ms = ms(rng);
        t += std::chrono::milliseconds(1);  // 30,000 frames in the ring once it is full
        f.arrived = t;
        ring.push(f);
    }
}
BENCHMARK(BM_LiveRingPush);

// ---- written to counted ----

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

void report_latency(benchmark::State& state, const std::vector<double>& ms) {
    state.counters["p50_ms"] = percentile(ms, 0.50);
    state.counters["p99_ms"] = percentile(ms, 0.99);
    state.counters["max_ms"] = *std::max_element(ms.begin(), ms.end());
}

const char* kHeader = "Application,ProcessID,FrameTime,CPUBusy,GPUBusy,DisplayLatency\r\n";
// One row is one frame, and the waits in both latency benchmarks rely on that: after row i they
// expect a total of i + 1.
const char* kRow = "cod.exe,4242,6.9440,3.1000,6.5000,11.2000\r\n";

// PresentMon's standard output as the direct reader gets it: a pipe.
class PipeChild final : public platform::Child {
  public:
    // Takes over the read end of the pipe, which the destructor closes, so the caller must not
    // close it as well.
    explicit PipeChild(int fd) : fd_(fd) {}
    ~PipeChild() override { ::close(fd_); }
    // Blocks until there is data or the write end is closed. The result is what one read() gives,
    // which may stop in the middle of a row; the end of the pipe and an error both give an empty
    // string.
    std::string read_some(std::size_t max) override {
        std::string buf(max, '\0');
        const ssize_t n = ::read(fd_, buf.data(), max);
        buf.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        return buf;
    }
    // There is no process behind the pipe, so kill, wait and pid give fixed answers.
    bool kill() override { return true; }
    std::optional<std::uint32_t> wait() override { return 0; }
    std::uint32_t pid() const override { return 0; }

  private:
    int fd_;
};

void BM_WrittenToCountedDirect(benchmark::State& state) {
    constexpr int kFrames = 2000;
    for (auto _ : state) {
        LiveState live;
        begin_capture(live, 1);
        int fds[2];
        if (pipe(fds) != 0) state.SkipWithError("pipe");
        auto child = std::make_shared<PipeChild>(fds[0]);
        std::jthread reader(
            [&live, child](std::stop_token st) { capture_worker(live, 1, 144.0f, child, st); });
        // The reader's lambda holds its own reference, so from here on the read end of the pipe
        // lives as long as the reader does.
        child.reset();
        if (::write(fds[1], kHeader, std::strlen(kHeader)) < 0) state.SkipWithError("write");
        std::vector<double> ms;
        for (int i = 0; i < kFrames; ++i) {
            const auto t0 = Clock::now();
            if (::write(fds[1], kRow, std::strlen(kRow)) < 0) state.SkipWithError("write");
            // Polls without sleeping, because even a short sleep would show in times that are held
            // against a goal of 2 ms.
            while (frames_total(live) < static_cast<std::uint64_t>(i + 1)) {
            }
            ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
            std::this_thread::sleep_for(std::chrono::microseconds(500));  // about 1,000 fps
        }
        ::close(fds[1]);
        // With the write end closed, a waiting read() returns 0 and read_some gives an empty
        // string. Without that the reader would stay blocked and this join with it.
        reader.join();
        report_latency(state, ms);
    }
}
// One iteration already holds 2000 samples. The counters carry the result; the reported time is
// that of the whole pass, sleeps included.
BENCHMARK(BM_WrittenToCountedDirect)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_WrittenToCountedElevated(benchmark::State& state) {
    constexpr int kFrames = 150;
    platform::HostPlatform os;
    const fs::path csv = temp_file("latency.csv");
    for (auto _ : state) {
        LiveState live;
        begin_capture(live, 1);
        { std::ofstream(csv, std::ios::binary | std::ios::trunc) << kHeader; }
        std::jthread reader([&](std::stop_token st) {
            // The last two fields are left at their defaults here, whereas the growing-file
            // benchmark sets its own 1 ms and 60 s.
            presentmon_reader(os, live, 1, 144.0f, ElevatedReader{csv, 0, 0}, st);
        });
        std::ofstream out(csv, std::ios::binary | std::ios::app);
        std::vector<double> ms;
        std::mt19937 rng(11);
        std::uniform_int_distribution<int> gap(1, 60);
        for (int i = 0; i < kFrames; ++i) {
            // Random gaps keep the writes from falling into step with the reader's own waiting.
            // They average 30.5 ms, so the 150 frames take about 4.6 s or more.
            std::this_thread::sleep_for(std::chrono::milliseconds(gap(rng)));
            const auto t0 = Clock::now();
            // Without the flush the row would stay in the stream's buffer, the reader would not
            // see it and the wait below would not end.
            out << kRow << std::flush;
            while (frames_total(live) < static_cast<std::uint64_t>(i + 1)) {
                // A step of 100 microseconds adds little to delays that are held against a goal of
                // 250 ms.
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
            ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        }
        // Unlike the pipe, a file does not tell its reader that the writer has finished, so the
        // flag has to end it before the join.
        live.capture->stop = true;
        reader.join();
        report_latency(state, ms);
    }
    fs::remove(csv);
}
BENCHMARK(BM_WrittenToCountedElevated)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

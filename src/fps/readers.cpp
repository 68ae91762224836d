#include "fps/readers.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <thread>

#include "analysis/analysis.h"
#include "core/text.h"
#include "fps/capture.h"

namespace vantrel {

namespace fs = std::filesystem;

namespace {

// UTF-8, with a quick pass for the usual all-ASCII line.
bool is_text(std::string_view line) {
    std::size_t i = 0;
    for (; i + 8 <= line.size(); i += 8) {
        std::uint64_t w;
        std::memcpy(&w, line.data() + i, 8);
        if (w & 0x8080808080808080ull) return text::is_valid_utf8(line);
    }
    for (; i < line.size(); ++i) {
        if (static_cast<unsigned char>(line[i]) >= 0x80) return text::is_valid_utf8(line);
    }
    return true;
}

}  // namespace

LineFeed::LineFeed(LiveState& live, std::uint64_t generation, std::optional<float> refresh_hz,
                   Clock::time_point started)
    : live_(live),
      capture_(*live.capture),
      generation_(generation),
      refresh_hz_(refresh_hz),
      last_stats_(started),
      last_diag_(started) {}

bool LineFeed::current() const {
    return !capture_.stop.load() && capture_.generation.load() == generation_;
}

bool LineFeed::handle(std::string_view line) {
    if (!current()) return false;
    // A line that is not UTF-8 is skipped like a rejected row.
    if (!is_text(line)) return true;
    if (!columns_) {
        columns_ = parse_frame_header(line);
        return true;
    }
    const auto parsed = parse_frame_row(*columns_, line);
    if (!parsed) return true;
    const auto arrived = Clock::now();
    ring_.push(LiveFrame{parsed->frame, parsed->latency_ms, arrived});
    {
        std::lock_guard lock(live_.bench_session_mutex);
        if (live_.bench_session && current()) live_.bench_session->frames.push_back(parsed->frame);
    }
    {
        std::lock_guard lock(capture_.status_mutex);
        if (capture_.generation.load() != generation_) return false;
        FpsLiveStatus& s = capture_.status;
        ++s.frames_total;
        if (arrived - last_stats_ >= std::chrono::milliseconds(250)) {
            const LiveStats stats = ring_.stats();
            s.fps = stats.fps;
            s.frametime_ms = stats.frametime_ms;
            s.low1_fps = stats.low1_fps;
            s.latency_ms = stats.latency_ms;
            last_stats_ = arrived;
        }
    }
    if (arrived - last_diag_ >= std::chrono::seconds(1)) {
        const auto frames = ring_frame_samples(ring_.frames());
        auto diag = live_diagnosis(frames, refresh_hz_);
        {
            std::lock_guard lock(capture_.status_mutex);
            if (capture_.generation.load() != generation_) return false;
            capture_.status.diag = std::move(diag);
        }
        last_diag_ = arrived;
    }
    return true;
}

void capture_worker(LiveState& live, std::uint64_t generation, std::optional<float> refresh_hz,
                    std::shared_ptr<platform::Child> child, std::stop_token engine_stop) {
    // The engine's exit ends PresentMon, which ends its output and this read.
    std::stop_callback end_child(engine_stop, [child] { child->kill(); });
    {
        LineFeed feed(live, generation, refresh_hz, LineFeed::Clock::now());
        std::string buffer;
        bool going = true;
        while (going) {
            const std::string chunk = child->read_some(1 << 16);
            if (chunk.empty()) break;
            buffer += chunk;
            cut_lines(buffer, [&](std::string_view line) {
                if (going) going = feed.handle(line);
            });
        }
    }
    child.reset();
    capture_finished(*live.capture, generation, std::nullopt);
}

namespace {

// Reads what the file holds past `offset`, sharing it with its writer; none when it cannot be
// opened or read.
std::optional<std::string> read_from(platform::Platform& os, const fs::path& csv,
                                     std::uint64_t offset, std::uint64_t& size) {
    // A backlog is taken a few megabytes at a time.
    constexpr std::size_t kMaxRead = 4u << 20;
    std::string error;
    return os.read_shared(csv, offset, kMaxRead, size, error);
}

// The elevated PowerShell that writes the file, while it runs.
bool is_capture_writer(platform::Platform& os, std::uint32_t pid) {
    const auto p = os.process(pid);
    return p && text::iequals_ascii(p->name, "powershell.exe");
}

}  // namespace

void presentmon_reader(platform::Platform& os, LiveState& live, std::uint64_t generation,
                       std::optional<float> refresh_hz, const ElevatedReader& how,
                       std::stop_token engine_stop) {
    const auto started = LineFeed::Clock::now();
    {
        LineFeed feed(live, generation, refresh_hz, started);
        std::uint64_t offset = how.start_offset;
        std::string buffer;
        bool going = true;
        for (;;) {
            if (!going || !feed.current() || engine_stop.stop_requested()) break;
            std::uint64_t size = 0;
            auto bytes = read_from(os, how.csv, offset, size);
            if (bytes && size < offset) {
                // A new file, shorter than what was read of the old one: from its start.
                offset = 0;
                buffer.clear();
                feed.restart();
                bytes = read_from(os, how.csv, 0, size);
            }
            if (bytes && !bytes->empty()) {
                offset += bytes->size();
                buffer += *bytes;
                // Each complete line in turn, the stop looked at before each one.
                cut_lines(buffer, [&](std::string_view line) {
                    if (going) going = feed.handle(line);
                });
                continue;
            }
            if (how.pid != 0 && LineFeed::Clock::now() - started > how.pid_grace &&
                !is_capture_writer(os, how.pid)) {
                break;
            }
            const auto until = LineFeed::Clock::now() + how.pause;
            while (LineFeed::Clock::now() < until && feed.current() &&
                   !engine_stop.stop_requested()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
    }
    capture_finished(*live.capture, generation, std::nullopt);
}

}  // namespace vantrel

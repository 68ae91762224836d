// The frame reader threads of the live capture: one per launch, reading PresentMon's output
// (direct mode) or following its CSV file (elevated mode) into the ring, the live status and
// an open benchmark session.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "fps/frame_log.h"
#include "fps/live_ring.h"
#include "platform/platform.h"
#include "state/live_state.h"

namespace vantrel {

// Cuts complete lines off the front of `buffer`: each up to a line feed, without trailing white
// space (the line feed and a carriage return before it). Bytes after the last line feed stay.
template <class Sink>
void cut_lines(std::string& buffer, Sink&& sink) {
    std::size_t start = 0;
    for (;;) {
        const std::size_t lf = buffer.find('\n', start);
        if (lf == std::string::npos) break;
        std::size_t end = lf;
        while (end > start &&
               (buffer[end - 1] == '\r' || buffer[end - 1] == ' ' || buffer[end - 1] == '\t' ||
                buffer[end - 1] == '\f' || buffer[end - 1] == '\v')) {
            --end;
        }
        sink(std::string_view(buffer).substr(start, end - start));
        start = lf + 1;
    }
    buffer.erase(0, start);
}

// The handling of each log line of one capture.
class LineFeed {
  public:
    using Clock = std::chrono::steady_clock;

    LineFeed(LiveState& live, std::uint64_t generation, std::optional<float> refresh_hz,
             Clock::time_point started);

    // Whether this capture still runs: no stop asked and no newer launch.
    bool current() const;
    // Handles one line; false when the reader must end without handling more.
    bool handle(std::string_view line);
    // Forgets the header: the file started anew.
    void restart() { columns_.reset(); }

    std::uint64_t generation() const { return generation_; }
    const LiveRing& ring() const { return ring_; }

  private:
    LiveState& live_;
    CaptureShared& capture_;
    std::uint64_t generation_;
    std::optional<float> refresh_hz_;
    std::optional<FrameColumns> columns_;
    LiveRing ring_;
    Clock::time_point last_stats_;
    Clock::time_point last_diag_;
};

// The direct-mode reader: PresentMon's standard output until it ends. Its last act marks the
// capture finished (for its own launch only).
void capture_worker(LiveState& live, std::uint64_t generation, std::optional<float> refresh_hz,
                    std::shared_ptr<platform::Child> child, std::stop_token engine_stop);

// The elevated-mode reader: the CSV file as PresentMon writes it, from `start_offset`.
struct ElevatedReader {
    std::filesystem::path csv;
    // The elevated PowerShell that writes the file; 0: no id was printed, the reader runs until
    // stopped.
    std::uint32_t pid = 0;
    std::uint64_t start_offset = 0;
    std::chrono::milliseconds pause{200};
    std::chrono::milliseconds pid_grace{3000};
};
void presentmon_reader(platform::Platform& os, LiveState& live, std::uint64_t generation,
                       std::optional<float> refresh_hz, const ElevatedReader& how,
                       std::stop_token engine_stop);

}  // namespace vantrel

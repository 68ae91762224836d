// The open benchmark session and the hardware samples the telemetry sampler adds to it.
//
// At most one session exists, in the session slot of `LiveState`; it lives in memory only.
// The sampler adds one `BenchSample` per tick and the capture readers every accepted frame,
// each locking the slot only for the append.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "state/frame_sample.h"

namespace vantrel {

struct Snapshot;
struct LiveState;

struct BenchSample {
    std::optional<float> gpu_usage;  // percent
    std::optional<float> cpu_temp;   // °C
    std::optional<float> gpu_temp;   // °C
    std::optional<float> gpu_power_w;
    std::optional<float> cpu_power_w;
    std::optional<float> vram_pct;  // only with both video-memory figures and a total above 0
    float cpu_usage = 0;            // percent
    float ram_pct = 0;              // percent; 0 when the total is 0
    bool throttled = false;         // the GPU limits its clock (heat or power)
};

struct BenchSession {
    std::string label;       // at most 60 characters
    std::string started_at;  // local time with its UTC offset, YYYY-MM-DDTHH:MM:SS+hh:mm
    std::string plan;        // the power plan active at the start, "" when it could not be read
    std::vector<BenchSample> samples;
    std::vector<FrameSample> frames;
    std::chrono::steady_clock::time_point start_instant;
};

// The sample of one telemetry tick.
BenchSample bench_sample_from_snapshot(const Snapshot& snapshot);

// Appends to the open session, if any; without one the sample is not kept anywhere. (The
// capture readers append their frames under the same lock.)
void add_bench_sample(LiveState& live, const BenchSample& sample);

}  // namespace vantrel

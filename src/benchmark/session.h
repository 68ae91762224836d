// The open benchmark session and the hardware samples the telemetry sampler adds to it.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "fps/frame_sample.h"

namespace vantrel {

struct BenchSample {
    std::optional<float> gpu_usage;
    std::optional<float> cpu_temp;
    std::optional<float> gpu_temp;
    std::optional<float> gpu_power_w;
    std::optional<float> cpu_power_w;
    std::optional<float> vram_pct;
    float cpu_usage = 0;
    float ram_pct = 0;
    bool throttled = false;
};

struct BenchSession {
    std::string label;
    std::string started_at;
    std::string plan;
    std::vector<BenchSample> samples;
    std::vector<FrameSample> frames;
    std::chrono::steady_clock::time_point start_instant;
};

}  // namespace vantrel

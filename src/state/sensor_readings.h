// The sensor sampler's latest readings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vantrel {

struct SensorReadings {
    std::optional<std::uint64_t> vram_mb;
    std::string temp_source;
    std::optional<float> cpu_temp;
    std::optional<float> cpu_power_w;
    std::optional<float> disk_temp;
    std::optional<float> gpu3d;
    std::optional<float> gpu_temp;
    std::optional<float> gpu_power_w;
};

}  // namespace vantrel

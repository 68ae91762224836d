// The telemetry record: one sample of the machine's live state per second.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantrel {

struct GpuSnapshot {
    std::string name;
    std::string vendor;
    std::optional<float> usage;
    std::optional<float> temp;
    std::optional<std::uint32_t> clock_mhz;
    std::optional<std::uint32_t> mem_clock_mhz;
    std::optional<std::uint64_t> vram_used_mb;
    std::optional<std::uint64_t> vram_total_mb;
    std::optional<float> power_w;
    std::optional<float> power_limit_w;
    bool thermal_throttle = false;
    bool power_throttle = false;
    std::string source;
};

struct Health {
    std::uint8_t score = 100;
    std::string label;
    std::vector<std::string> reasons;
};

struct Snapshot {
    std::int64_t ts = 0;
    float cpu_usage = 0;
    std::vector<float> cpu_per_core;
    std::uint64_t cpu_freq_mhz = 0;
    std::optional<float> cpu_temp;
    std::optional<float> cpu_power_w;
    bool cpu_thermal_hint = false;
    std::uint64_t ram_total_mb = 0;
    std::uint64_t ram_used_mb = 0;
    std::optional<GpuSnapshot> gpu;
    std::optional<float> disk_temp;
    std::optional<float> fps;
    std::optional<float> frametime_ms;
    std::optional<float> low1_fps;
    std::optional<float> latency_ms;
    std::string fps_source;
    bool game_running = false;
    Health health;
    std::string temp_source;
};

Snapshot clone_snapshot(const Snapshot& s);

// Appends the record's JSON text: compact, keys in field order, absent and non-finite numbers
// as null, floats in their shortest round-trip form.
void write_snapshot_json(const Snapshot& s, std::string& out);

}  // namespace vantrel

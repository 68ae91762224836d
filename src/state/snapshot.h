// The telemetry record: one sample of the machine's live state per second.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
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

template <class R, class V>
requires std::same_as<std::remove_const_t<R>, GpuSnapshot>
void for_each_field(R& r, V&& v) {
    v("name", r.name);
    v("vendor", r.vendor);
    v("usage", r.usage);
    v("temp", r.temp);
    v("clock_mhz", r.clock_mhz);
    v("mem_clock_mhz", r.mem_clock_mhz);
    v("vram_used_mb", r.vram_used_mb);
    v("vram_total_mb", r.vram_total_mb);
    v("power_w", r.power_w);
    v("power_limit_w", r.power_limit_w);
    v("thermal_throttle", r.thermal_throttle);
    v("power_throttle", r.power_throttle);
    v("source", r.source);
}

struct Health {
    std::uint8_t score = 100;
    std::string label;
    std::vector<std::string> reasons;
};

template <class R, class V>
requires std::same_as<std::remove_const_t<R>, Health>
void for_each_field(R& r, V&& v) {
    v("score", r.score);
    v("label", r.label);
    v("reasons", r.reasons);
}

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

template <class R, class V>
requires std::same_as<std::remove_const_t<R>, Snapshot>
void for_each_field(R& r, V&& v) {
    v("ts", r.ts);
    v("cpu_usage", r.cpu_usage);
    v("cpu_per_core", r.cpu_per_core);
    v("cpu_freq_mhz", r.cpu_freq_mhz);
    v("cpu_temp", r.cpu_temp);
    v("cpu_power_w", r.cpu_power_w);
    v("cpu_thermal_hint", r.cpu_thermal_hint);
    v("ram_total_mb", r.ram_total_mb);
    v("ram_used_mb", r.ram_used_mb);
    v("gpu", r.gpu);
    v("disk_temp", r.disk_temp);
    v("fps", r.fps);
    v("frametime_ms", r.frametime_ms);
    v("low1_fps", r.low1_fps);
    v("latency_ms", r.latency_ms);
    v("fps_source", r.fps_source);
    v("game_running", r.game_running);
    v("health", r.health);
    v("temp_source", r.temp_source);
}

Snapshot clone_snapshot(const Snapshot& s);

// Appends the record's JSON text: compact, keys in field order, absent and non-finite numbers
// (required ones too) as null, floats in their shortest round-trip form.
void write_snapshot_json(const Snapshot& s, std::string& out);

}  // namespace vantrel

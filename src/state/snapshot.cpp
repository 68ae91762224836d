#include "state/snapshot.h"

#include <cmath>

#include "core/json.h"

namespace vantrel {

namespace {

void append_bool(std::string& out, bool v) {
    out += v ? "true" : "false";
}

void append_opt_f32(std::string& out, const std::optional<float>& v) {
    if (v) {
        append_f32(out, *v);
    } else {
        out += "null";
    }
}

template <class T>
void append_opt_uint(std::string& out, const std::optional<T>& v) {
    if (v) {
        append_u64(out, *v);
    } else {
        out += "null";
    }
}

void write_gpu(const GpuSnapshot& g, std::string& out) {
    out += "{\"name\":";
    append_json_string(out, g.name);
    out += ",\"vendor\":";
    append_json_string(out, g.vendor);
    out += ",\"usage\":";
    append_opt_f32(out, g.usage);
    out += ",\"temp\":";
    append_opt_f32(out, g.temp);
    out += ",\"clock_mhz\":";
    append_opt_uint(out, g.clock_mhz);
    out += ",\"mem_clock_mhz\":";
    append_opt_uint(out, g.mem_clock_mhz);
    out += ",\"vram_used_mb\":";
    append_opt_uint(out, g.vram_used_mb);
    out += ",\"vram_total_mb\":";
    append_opt_uint(out, g.vram_total_mb);
    out += ",\"power_w\":";
    append_opt_f32(out, g.power_w);
    out += ",\"power_limit_w\":";
    append_opt_f32(out, g.power_limit_w);
    out += ",\"thermal_throttle\":";
    append_bool(out, g.thermal_throttle);
    out += ",\"power_throttle\":";
    append_bool(out, g.power_throttle);
    out += ",\"source\":";
    append_json_string(out, g.source);
    out.push_back('}');
}

}  // namespace

Snapshot clone_snapshot(const Snapshot& s) {
    return s;
}

void write_snapshot_json(const Snapshot& s, std::string& out) {
    out += "{\"ts\":";
    append_i64(out, s.ts);
    out += ",\"cpu_usage\":";
    append_f32(out, s.cpu_usage);
    out += ",\"cpu_per_core\":[";
    for (std::size_t i = 0; i < s.cpu_per_core.size(); ++i) {
        if (i) out.push_back(',');
        append_f32(out, s.cpu_per_core[i]);
    }
    out += "],\"cpu_freq_mhz\":";
    append_u64(out, s.cpu_freq_mhz);
    out += ",\"cpu_temp\":";
    append_opt_f32(out, s.cpu_temp);
    out += ",\"cpu_power_w\":";
    append_opt_f32(out, s.cpu_power_w);
    out += ",\"cpu_thermal_hint\":";
    append_bool(out, s.cpu_thermal_hint);
    out += ",\"ram_total_mb\":";
    append_u64(out, s.ram_total_mb);
    out += ",\"ram_used_mb\":";
    append_u64(out, s.ram_used_mb);
    out += ",\"gpu\":";
    if (s.gpu) {
        write_gpu(*s.gpu, out);
    } else {
        out += "null";
    }
    out += ",\"disk_temp\":";
    append_opt_f32(out, s.disk_temp);
    out += ",\"fps\":";
    append_opt_f32(out, s.fps);
    out += ",\"frametime_ms\":";
    append_opt_f32(out, s.frametime_ms);
    out += ",\"low1_fps\":";
    append_opt_f32(out, s.low1_fps);
    out += ",\"latency_ms\":";
    append_opt_f32(out, s.latency_ms);
    out += ",\"fps_source\":";
    append_json_string(out, s.fps_source);
    out += ",\"game_running\":";
    append_bool(out, s.game_running);
    out += ",\"health\":{\"score\":";
    append_u64(out, s.health.score);
    out += ",\"label\":";
    append_json_string(out, s.health.label);
    out += ",\"reasons\":[";
    for (std::size_t i = 0; i < s.health.reasons.size(); ++i) {
        if (i) out.push_back(',');
        append_json_string(out, s.health.reasons[i]);
    }
    out += "]},\"temp_source\":";
    append_json_string(out, s.temp_source);
    out.push_back('}');
}

}  // namespace vantrel

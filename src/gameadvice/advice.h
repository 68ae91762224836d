// Graphics advice for a profile and the bottleneck verdict over the snapshot history: text for
// the user, nothing is changed.
#pragma once

#include <concepts>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/result.h"
#include "state/engine.h"
#include "state/hardware_info.h"
#include "state/snapshot.h"

namespace vantrel {

struct GraphicsTip {
    std::string setting;
    std::string value;
    std::string reason;
};

template <class R, class V>
requires std::same_as<std::remove_const_t<R>, GraphicsTip>
void for_each_field(R& r, V&& v) {
    v("setting", r.setting);
    v("value", r.value);
    v("reason", r.reason);
}

struct GraphicsInputs {
    GpuInfo gpu;                // the primary GPU, or an empty record
    std::uint64_t vram_mb = 0;  // the larger of the live total and the inventory's
    std::uint32_t refresh = 0;  // the highest refresh among all GPUs
    std::uint64_t ram_mb = 0;
};

// The inputs from the inventory and the live VRAM total, when there is one.
GraphicsInputs graphics_inputs(const HardwareInfo& hw, std::optional<std::uint64_t> live_vram_mb);
std::vector<GraphicsTip> graphics_tips(const GraphicsInputs& in, std::string_view profile);

struct BottleneckReport {
    std::string verdict;
    std::string detail;
    bool during_game = false;
    std::uint32_t samples = 0;
    std::optional<float> gpu_avg;
    float cpu_avg = 0;
    float hot_core_avg = 0;
    float ram_pct = 0;
    std::optional<float> vram_pct;
    std::optional<float> vram_peak_pct;
    std::vector<std::string> suggestions;
};

template <class R, class V>
requires std::same_as<std::remove_const_t<R>, BottleneckReport>
void for_each_field(R& r, V&& v) {
    v("verdict", r.verdict);
    v("detail", r.detail);
    v("during_game", r.during_game);
    v("samples", r.samples);
    v("gpu_avg", r.gpu_avg);
    v("cpu_avg", r.cpu_avg);
    v("hot_core_avg", r.hot_core_avg);
    v("ram_pct", r.ram_pct);
    v("vram_pct", r.vram_pct);
    v("vram_peak_pct", r.vram_peak_pct);
    v("suggestions", r.suggestions);
}

// The verdict over a copy of the history (oldest first). A sample whose total video memory is
// 0 gives no video-memory percentage.
BottleneckReport bottleneck_report(const std::deque<Snapshot>& history);

// The commands.
Result<JsonText> warzone_graphics(platform::Platform& os, HardwareCache& hardware, LiveState& live,
                                  std::string_view profile);
BottleneckReport warzone_bottleneck(LiveState& live);

}  // namespace vantrel

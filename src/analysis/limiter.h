// What holds the frame rate back: a frame-rate cap and where it comes from, the graphics card,
// the processor or the game's thread, both in balance, or nothing known; and the cause of one
// frame, which the stutter analysis uses.
#pragma once

#include <concepts>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "state/bench_session.h"
#include "state/frame_sample.h"

namespace vantrel {

struct Limiter {
    static constexpr std::string_view json_name = "Limiter";
    std::string kind;  // "cap", "gpu", "cpu", "mixed" or "unknown"
    std::string label;
    std::string detail;
    std::optional<float> gpu_busy_pct;  // one decimal; none when the GPU ratio is not valid
    std::optional<float> cpu_busy_pct;
};

struct FpsCap {
    static constexpr std::string_view json_name = "FpsCap";
    float fps = 0;       // one decimal
    std::string source;  // "vsync", "refresh", "reflex", "configured" or "unknown"
    std::string label;   // follows the word "por" in the texts
    bool headroom = false;
};

template <class R, class V>
requires std::same_as<std::remove_const_t<R>, Limiter>
void for_each_field(R& r, V&& v) {
    v("kind", r.kind);
    v("label", r.label);
    v("detail", r.detail);
    v("gpu_busy_pct", r.gpu_busy_pct);
    v("cpu_busy_pct", r.cpu_busy_pct);
}

template <class R, class V>
requires std::same_as<std::remove_const_t<R>, FpsCap>
void for_each_field(R& r, V&& v) {
    v("fps", r.fps);
    v("source", r.source);
    v("label", r.label);
    v("headroom", r.headroom);
}

// Share of frame time a component was busy, over the frames that carry its busy time. Valid
// when at least half of all frames carry one and their frame times add up to more than 0.
struct BusyRatio {
    bool valid = false;
    float ratio = 0;
};
BusyRatio gpu_busy_ratio(std::span<const FrameSample> frames);
BusyRatio cpu_busy_ratio(std::span<const FrameSample> frames);

struct LimiterResult {
    Limiter limiter;
    std::optional<FpsCap> cap;
};

// The frames in capture order, the monitor's refresh rate when known, and the benchmark's
// hardware samples (possibly none; only their GPU usage is read). Never fails.
LimiterResult detect_limiter(std::span<const FrameSample> frames, std::optional<float> refresh_hz,
                             std::span<const BenchSample> samples);

// "gpu", "cpu", "wait" or "unknown".
const char* frame_cause(const FrameSample& frame);

}  // namespace vantrel

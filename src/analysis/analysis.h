// The frame analysis of a run (limiter and cap, stutters by cause with the hardware
// conditions of their second, the worst stutters and graded findings in Spanish) and the
// short diagnosis of the live capture.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "analysis/limiter.h"
#include "state/bench_session.h"
#include "state/capture_state.h"
#include "state/frame_sample.h"

namespace vantrel {

struct Stutter {
    static constexpr std::string_view json_name = "Stutter";
    float t_s = 0;          // start of the stutter frame, seconds from the capture's start
    float ms = 0;           // its frame time
    float expected_ms = 0;  // the baseline it was measured against
    std::string cause;      // "gpu", "cpu", "wait" or "unknown"
    std::vector<std::string> context;
};

struct CauseCounts {
    static constexpr std::string_view json_name = "CauseCounts";
    std::uint32_t gpu = 0;
    std::uint32_t cpu = 0;
    std::uint32_t wait = 0;
    std::uint32_t unknown = 0;
};

struct Finding {
    static constexpr std::string_view json_name = "Finding";
    std::string level;      // "ok", "info", "warn" or "crit"
    std::string certainty;  // "Detectado" or "Posible"
    std::string title;
    std::string detail;
    std::string action;
};

struct Analysis {
    static constexpr std::string_view json_name = "Analysis";
    std::uint64_t frames = 0;
    float duration_s = 0;
    bool has_busy = false;
    Limiter limiter;
    std::optional<FpsCap> cap;
    std::uint32_t stutter_count = 0;
    float stutters_per_min = 0;
    CauseCounts by_cause;
    std::vector<Stutter> worst;  // at most 12, in time order
    std::vector<Finding> findings;
};

template <class R, class V>
requires std::same_as<std::remove_const_t<R>, Stutter>
void for_each_field(R& r, V&& v) {
    v("t_s", r.t_s);
    v("ms", r.ms);
    v("expected_ms", r.expected_ms);
    v("cause", r.cause);
    v("context", r.context);
}

template <class R, class V>
requires std::same_as<std::remove_const_t<R>, CauseCounts>
void for_each_field(R& r, V&& v) {
    v("gpu", r.gpu);
    v("cpu", r.cpu);
    v("wait", r.wait);
    v("unknown", r.unknown);
}

template <class R, class V>
requires std::same_as<std::remove_const_t<R>, Finding>
void for_each_field(R& r, V&& v) {
    v("level", r.level);
    v("certainty", r.certainty);
    v("title", r.title);
    v("detail", r.detail);
    v("action", r.action);
}

template <class R, class V>
requires std::same_as<std::remove_const_t<R>, Analysis>
void for_each_field(R& r, V&& v) {
    v("frames", r.frames);
    v("duration_s", r.duration_s);
    v("has_busy", r.has_busy);
    v("limiter", r.limiter);
    v("cap", r.cap);
    v("stutter_count", r.stutter_count);
    v("stutters_per_min", r.stutters_per_min);
    v("by_cause", r.by_cause);
    v("worst", r.worst);
    v("findings", r.findings);
}

// None below 300 frames. `samples` are the benchmark's hardware samples, one per second from
// the first frame on (none for an imported log).
std::optional<Analysis> analyze_frames(std::span<const FrameSample> frames,
                                       std::span<const BenchSample> samples,
                                       std::optional<float> refresh_hz);

// None below 60 frames; the frames are those of the live ring, about the last 30 seconds.
std::optional<LiveDiagnosis> live_diagnosis(std::span<const FrameSample> frames,
                                            std::optional<float> refresh_hz);

}  // namespace vantrel

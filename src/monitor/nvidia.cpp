#include "monitor/nvidia.h"

#include <charconv>
#include <string>
#include <tuple>
#include <vector>

#include "core/programs.h"
#include "core/text.h"

namespace vantrel {

namespace {

constexpr std::string_view kFields =
    "name,utilization.gpu,temperature.gpu,clocks.gr,clocks.mem,memory.used,memory.total,"
    "power.draw,power.limit";

constexpr std::uint64_t kThermalMask = 0x68;  // hardware slowdown, software and hardware thermal
constexpr std::uint64_t kPowerMask = 0x84;    // software power cap, hardware power brake

std::string query_fields(NvidiaForm form) {
    std::string f(kFields);
    if (form == NvidiaForm::ThrottleReasons) f += ",clocks_throttle_reasons.active";
    if (form == NvidiaForm::EventReasons) f += ",clocks_event_reasons.active";
    return f;
}

// A decimal number with an optional sign ("[N/A]" and the like are none).
std::optional<float> parse_float(std::string_view s) {
    if (s.starts_with('+')) {
        s.remove_prefix(1);
        if (s.starts_with('-')) return std::nullopt;
    }
    float v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
    return v;
}

template <class T>
std::optional<T> parse_unsigned(std::string_view s, int base = 10) {
    if (s.starts_with('+')) s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    for (char c : s) {
        const bool digit = c >= '0' && c <= '9';
        const bool hex = base == 16 && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
        if (!digit && !hex) return std::nullopt;
    }
    T v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v, base);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
    return v;
}

std::vector<std::string_view> split_fields(std::string_view line) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (;;) {
        const auto comma = line.find(',', start);
        pieces.push_back(text::trim(line.substr(start, comma - start)));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return pieces;
}

}  // namespace

std::pair<bool, bool> parse_throttle_reasons(std::string_view piece) {
    while (piece.starts_with("0x")) piece.remove_prefix(2);
    const auto bits = parse_unsigned<std::uint64_t>(piece, 16);
    if (!bits) return {false, false};
    return {(*bits & kThermalMask) != 0, (*bits & kPowerMask) != 0};
}

std::optional<GpuSnapshot> parse_nvidia_output(std::string_view output, NvidiaForm form) {
    if (output.empty()) return std::nullopt;
    std::string_view line = output.substr(0, output.find('\n'));
    if (line.ends_with('\r')) line.remove_suffix(1);
    const auto pieces = split_fields(line);
    const std::size_t needed = form == NvidiaForm::Plain ? 9 : 10;
    if (pieces.size() < needed) return std::nullopt;

    GpuSnapshot g;
    g.name = std::string(pieces[0]);
    g.vendor = "NVIDIA";
    g.usage = parse_float(pieces[1]);
    g.temp = parse_float(pieces[2]);
    g.clock_mhz = parse_unsigned<std::uint32_t>(pieces[3]);
    g.mem_clock_mhz = parse_unsigned<std::uint32_t>(pieces[4]);
    g.vram_used_mb = parse_unsigned<std::uint64_t>(pieces[5]);
    g.vram_total_mb = parse_unsigned<std::uint64_t>(pieces[6]);
    g.power_w = parse_float(pieces[7]);
    g.power_limit_w = parse_float(pieces[8]);
    if (form != NvidiaForm::Plain) {
        std::tie(g.thermal_throttle, g.power_throttle) = parse_throttle_reasons(pieces[9]);
    }
    g.source = "nvidia-smi";
    return g;
}

std::optional<GpuSnapshot> NvidiaQuery::query(platform::Platform& os) {
    if (form_ == NvidiaForm::Unavailable) return std::nullopt;
    const bool untried = form_ == NvidiaForm::Untried;
    for (NvidiaForm form :
         {NvidiaForm::ThrottleReasons, NvidiaForm::EventReasons, NvidiaForm::Plain}) {
        if (!untried && form != form_) continue;
        const auto started = std::chrono::steady_clock::now();
        auto out =
            run_hidden(os, "nvidia-smi",
                       {"--query-gpu=" + query_fields(form), "--format=csv,noheader,nounits"},
                       platform::RunOptions{kNvidiaTimeout});
        if (out) {
            if (auto gpu = parse_nvidia_output(*out, form)) {
                form_ = form;
                return gpu;
            }
            continue;
        }
        // A run ended at its time limit says nothing about the form: a driver that is slow to
        // wake (a discrete GPU's cold start) would be slow in the other forms too, so this tick
        // gives up and, while no form is known, the search starts again on the next one.
        if (std::chrono::steady_clock::now() - started >= kNvidiaTimeout) return std::nullopt;
    }
    // Every form was tried and answered with a failure (or could not be started).
    if (untried) form_ = NvidiaForm::Unavailable;
    return std::nullopt;
}

}  // namespace vantrel

#include "cpu/cpu_kind.h"

#include "core/text.h"
#include "monitor/hardware.h"
#include "state/engine.h"

namespace vantrel {

namespace {

// A model number of Intel's 12th to 14th generations: "I", then after the first "-" exactly
// five digits beginning 12, 13 or 14 ("I7-12700K", not "I7-9700K" nor "I5-1135G7").
bool is_hybrid_model(std::string_view token) {
    if (token.size() <= 3 || token[0] != 'I') return false;
    const std::size_t dash = token.find('-');
    if (dash == std::string_view::npos) return false;
    std::size_t end = dash + 1;
    while (end < token.size() && token[end] >= '0' && token[end] <= '9') ++end;
    const std::string_view digits = token.substr(dash + 1, end - dash - 1);
    if (digits.size() != 5) return false;
    const std::string_view generation = digits.substr(0, 2);
    return generation == "12" || generation == "13" || generation == "14";
}

bool has_hybrid_model(std::string_view name) {
    std::size_t start = 0;
    auto token_ends = [&](std::size_t end) {
        return end > start && is_hybrid_model(name.substr(start, end - start));
    };
    for (std::size_t i = 0; i < name.size();) {
        if (name[i] == '(' || name[i] == ')') {
            if (token_ends(i)) return true;
            start = ++i;
        } else if (const std::size_t n = text::white_space_at(name, i)) {
            if (token_ends(i)) return true;
            i += n;
            start = i;
        } else {
            ++i;
        }
    }
    return token_ends(name.size());
}

}  // namespace

CpuKind classify_cpu(std::string_view name, std::uint32_t cores) {
    const std::string upper = text::to_upper(name);
    const auto has = [&](std::string_view part) { return upper.find(part) != std::string::npos; };
    if (has("X3D")) return cores < 9 ? CpuKind::SingleCcdX3d : CpuKind::DualCcdX3d;
    if (!has("INTEL") && !has("CORE")) return CpuKind::Standard;
    if (has("CORE(TM) ULTRA") || has("CORE ULTRA") || has_hybrid_model(upper)) {
        return CpuKind::IntelHybrid;
    }
    return CpuKind::Standard;
}

std::pair<CpuKind, bool> detect_cpu_kind(platform::Platform& os, HardwareCache& cache) {
    const auto info = gather_hardware(os, cache);
    if (!info) return {CpuKind::Standard, false};
    return {classify_cpu(info->cpu.name, info->cpu.cores), info->is_laptop};
}

std::pair<CpuKind, bool> detect_cpu_kind(Engine& e) {
    return detect_cpu_kind(e.os, e.hardware);
}

}  // namespace vantrel

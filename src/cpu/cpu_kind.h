// The processor's class, from its name and core count: what decides the power plans and the
// scheduling advice that suit it.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

#include "core/record_json.h"
#include "platform/platform.h"
#include "state/hardware_info.h"

namespace vantrel {

struct Engine;

enum class CpuKind {
    DualCcdX3d,    // 3D V-Cache on one of two core complexes: at least 9 cores
    SingleCcdX3d,  // 3D V-Cache on every core: fewer than 9 cores
    IntelHybrid,   // Intel performance and efficiency cores
    Standard,
};

// Pure: the upper-cased name decides; the core count only splits the X3D processors.
CpuKind classify_cpu(std::string_view name, std::uint32_t cores);

// The processor's class and whether the machine is a laptop, from the hardware inventory;
// (Standard, false) when the inventory fails.
std::pair<CpuKind, bool> detect_cpu_kind(platform::Platform& os, HardwareCache& cache);
// The same through the engine's inventory cache.
std::pair<CpuKind, bool> detect_cpu_kind(Engine& e);

}  // namespace vantrel

template <>
struct vantrel::record_json::EnumNames<vantrel::CpuKind> {
    static constexpr std::array<std::string_view, 4> names = {"DualCcdX3d", "SingleCcdX3d",
                                                              "IntelHybrid", "Standard"};
};

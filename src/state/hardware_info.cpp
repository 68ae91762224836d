#include "state/hardware_info.h"

namespace vantrel {

std::optional<HardwareInfo> HardwareCache::get() const {
    if (!filled_.load(std::memory_order_acquire)) return std::nullopt;
    std::lock_guard lock(mutex_);
    return info_;
}

void HardwareCache::offer(const HardwareInfo& info) {
    std::lock_guard lock(mutex_);
    if (filled_.load(std::memory_order_relaxed)) return;
    info_ = info;
    filled_.store(true, std::memory_order_release);
}

}  // namespace vantrel

#include "monitor/system_info.h"

#include "core/text.h"

namespace vantrel {

namespace {

float load_between(const platform::CpuTimes& before, const platform::CpuTimes& now) {
    if (now.total <= before.total) return 0.0f;
    const auto total = now.total - before.total;
    const auto idle = now.idle >= before.idle ? now.idle - before.idle : 0;
    const auto busy = total > idle ? total - idle : 0;
    return static_cast<float>(static_cast<double>(busy) / static_cast<double>(total) * 100.0);
}

}  // namespace

void SystemInfo::refresh_cpu() {
    auto times = os_.cpu_times();
    if (times.empty()) {
        cpu_usage_ = 0;
        per_core_.clear();
    } else {
        const bool comparable = last_times_.size() == times.size();
        cpu_usage_ = comparable ? load_between(last_times_[0], times[0]) : 0.0f;
        per_core_.resize(times.size() - 1);
        for (std::size_t i = 1; i < times.size(); ++i) {
            per_core_[i - 1] = comparable ? load_between(last_times_[i], times[i]) : 0.0f;
        }
    }
    last_times_ = std::move(times);
    // Without processors there is no first processor's clock.
    frequency_mhz_ = per_core_.empty() ? 0 : os_.cpu_frequency_mhz().value_or(0);
}

void SystemInfo::refresh_memory() {
    memory_ = os_.memory();
}

void SystemInfo::refresh_processes() {
    const auto now = std::chrono::steady_clock::now();
    const double wall_ns =
        last_process_refresh_ == std::chrono::steady_clock::time_point{}
            ? 0.0
            : static_cast<double>(
                  std::chrono::duration_cast<std::chrono::nanoseconds>(now - last_process_refresh_)
                      .count());
    last_process_refresh_ = now;

    auto table = os_.processes();
    std::unordered_map<std::uint32_t, Seen> seen;
    seen.reserve(table.size());
    processes_.clear();
    processes_.reserve(table.size());
    for (auto& p : table) {
        ProcessSample s;
        s.name = text::utf8_lossy(p.name);
        s.resident_bytes = p.resident_bytes;
        // The same id under another name, or a clock that went back, is a new process.
        if (auto it = seen_.find(p.pid); it != seen_.end() && wall_ns > 0 &&
                                         it->second.name == p.name &&
                                         p.cpu_time_ns >= it->second.cpu_time_ns) {
            s.cpu_pct = static_cast<float>(
                static_cast<double>(p.cpu_time_ns - it->second.cpu_time_ns) / wall_ns * 100.0);
        }
        seen.emplace(p.pid, Seen{std::move(p.name), p.cpu_time_ns});
        processes_.push_back(std::move(s));
    }
    seen_ = std::move(seen);
}

}  // namespace vantrel

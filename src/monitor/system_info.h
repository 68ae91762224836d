// The sampler's view of the machine: CPU load per processor and in total, the clock, memory and
// the process table with each process's CPU use since the previous look.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "monitor/processes.h"
#include "platform/platform.h"

namespace vantrel {

class SystemInfo {
  public:
    explicit SystemInfo(platform::Platform& os) : os_(os) {}

    // CPU load (since the previous refresh) and the clock.
    void refresh_cpu();
    void refresh_memory();
    // The process table; each process's CPU use is measured since the previous refresh, and
    // a process seen for the first time reports 0.
    void refresh_processes();

    float cpu_usage() const { return cpu_usage_; }
    const std::vector<float>& per_core() const { return per_core_; }
    std::uint64_t frequency_mhz() const { return frequency_mhz_; }
    std::uint64_t total_memory() const { return memory_.total_bytes; }
    std::uint64_t available_memory() const { return memory_.available_bytes; }
    const std::vector<ProcessSample>& processes() const { return processes_; }

  private:
    struct Seen {
        std::string name;
        std::uint64_t cpu_time_ns = 0;
    };

    platform::Platform& os_;
    std::vector<platform::CpuTimes> last_times_;
    float cpu_usage_ = 0;
    std::vector<float> per_core_;
    std::uint64_t frequency_mhz_ = 0;
    platform::MemoryInfo memory_;
    std::vector<ProcessSample> processes_;
    std::unordered_map<std::uint32_t, Seen> seen_;
    std::chrono::steady_clock::time_point last_process_refresh_{};
};

}  // namespace vantrel

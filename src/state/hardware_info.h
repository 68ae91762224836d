// The hardware inventory's records: processor, graphics adapters, memory modules, disks,
// system and board; and the process-lifetime cache of the first inventory gathered.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vantrel {

struct CpuInfo {
    std::string name;
    std::uint32_t cores = 0;
    std::uint32_t threads = 0;
    std::uint32_t max_mhz = 0;
};

struct GpuInfo {
    std::string name;
    std::string vendor;  // "NVIDIA", "AMD", "Intel" or "Otro"
    std::string driver;
    std::string date;  // "yyyy-MM-dd" or empty
    std::uint32_t refresh = 0;
    std::uint64_t vram_mb = 0;
};

struct RamModule {
    std::uint64_t capacity_mb = 0;
    std::uint32_t speed_mhz = 0;
    std::string manufacturer;
};

struct DiskInfo {
    std::string name;
    std::string media;
    std::uint64_t size_gb = 0;
};

struct HardwareInfo {
    CpuInfo cpu;
    std::vector<GpuInfo> gpus;
    std::uint64_t ram_total_mb = 0;
    std::vector<RamModule> ram_modules;
    std::vector<DiskInfo> disks;
    std::string os;
    std::string os_build;
    std::string board_vendor;
    std::string board_model;
    std::string system_vendor;
    std::string system_model;
    bool is_laptop = false;
};

// The first inventory that was gathered successfully; filled once, never replaced.
class HardwareCache {
  public:
    std::optional<HardwareInfo> get() const;
    // Keeps `info` unless an inventory is already kept.
    void offer(const HardwareInfo& info);

  private:
    mutable std::mutex mutex_;
    std::atomic<bool> filled_{false};
    HardwareInfo info_;
};

}  // namespace vantrel

// The hardware inventory: processor, graphics adapters, memory modules, disks, system and board,
// gathered by one PowerShell/CIM script and kept for the life of the process after the first
// success.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "platform/platform.h"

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

// The maker tag of an adapter name: "NVIDIA", "AMD", "Intel" or "Otro".
std::string_view gpu_vendor_tag(std::string_view name);

// Reads the inventory script's output; the error is the reader's description.
Result<HardwareInfo> parse_hardware_json(std::string_view text);

// The inventory: the cached one, else a fresh run of the script (which fills the cache).
Result<HardwareInfo> gather_hardware(platform::Platform& os, HardwareCache& cache);

// Appends the inventory's JSON text (no field is ever null).
void write_hardware_json(const HardwareInfo& info, std::string& out);

}  // namespace vantrel

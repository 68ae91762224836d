// The hardware inventory's records: processor, graphics adapters, memory modules, disks,
// system and board; and the process-lifetime cache of the first inventory gathered.
#pragma once

#include <atomic>
#include <concepts>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace vantrel {

struct CpuInfo {
    static constexpr std::string_view json_name = "CpuInfo";
    std::string name;
    std::uint32_t cores = 0;
    std::uint32_t threads = 0;
    std::uint32_t max_mhz = 0;
};

template <class R, class V>
requires std::same_as<std::remove_const_t<R>, CpuInfo>
void for_each_field(R& r, V&& v) {
    v("name", r.name);
    v("cores", r.cores);
    v("threads", r.threads);
    v("max_mhz", r.max_mhz);
}

struct GpuInfo {
    static constexpr std::string_view json_name = "GpuInfo";
    std::string name;
    std::string vendor;  // "NVIDIA", "AMD", "Intel" or "Otro"
    std::string driver;
    std::string date;  // "yyyy-MM-dd" or empty
    std::uint32_t refresh = 0;
    std::uint64_t vram_mb = 0;
};

template <class R, class V>
requires std::same_as<std::remove_const_t<R>, GpuInfo>
void for_each_field(R& r, V&& v) {
    v("name", r.name);
    v("vendor", r.vendor);
    v("driver", r.driver);
    v("date", r.date);
    v("refresh", r.refresh);
    v("vram_mb", r.vram_mb);
}

struct RamModule {
    static constexpr std::string_view json_name = "RamModule";
    std::uint64_t capacity_mb = 0;
    std::uint32_t speed_mhz = 0;
    std::string manufacturer;
};

template <class R, class V>
requires std::same_as<std::remove_const_t<R>, RamModule>
void for_each_field(R& r, V&& v) {
    v("capacity_mb", r.capacity_mb);
    v("speed_mhz", r.speed_mhz);
    v("manufacturer", r.manufacturer);
}

struct DiskInfo {
    static constexpr std::string_view json_name = "DiskInfo";
    std::string name;
    std::string media;
    std::uint64_t size_gb = 0;
};

template <class R, class V>
requires std::same_as<std::remove_const_t<R>, DiskInfo>
void for_each_field(R& r, V&& v) {
    v("name", r.name);
    v("media", r.media);
    v("size_gb", r.size_gb);
}

struct HardwareInfo {
    static constexpr std::string_view json_name = "HardwareInfo";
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

template <class R, class V>
requires std::same_as<std::remove_const_t<R>, HardwareInfo>
void for_each_field(R& r, V&& v) {
    v("cpu", r.cpu);
    v("gpus", r.gpus);
    v("ram_total_mb", r.ram_total_mb);
    v("ram_modules", r.ram_modules);
    v("disks", r.disks);
    v("os", r.os);
    v("os_build", r.os_build);
    v("board_vendor", r.board_vendor);
    v("board_model", r.board_model);
    v("system_vendor", r.system_vendor);
    v("system_model", r.system_model);
    v("is_laptop", r.is_laptop);
}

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

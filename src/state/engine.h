// What commands and background threads reach: the platform, the shell's application handle,
// the shared state and the values that live for the whole process. Every module receives it;
// the start-up builds it.
#pragma once

#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>

#include "core/background.h"
#include "core/programs.h"
#include "platform/platform.h"
#include "shell/app.h"
#include "state/app_state.h"
#include "state/hardware_info.h"

namespace vantrel {

// Values set once for the whole process by the setup step; unset before it runs.
class SetOnce {
  public:
    // The first setting wins; later ones are ignored.
    void set(std::filesystem::path p) {
        std::call_once(once_, [&] {
            value_ = std::move(p);
            ready_.store(true);
        });
    }
    std::optional<std::filesystem::path> get() const {
        if (!ready_.load()) return std::nullopt;
        return value_;
    }

  private:
    std::once_flag once_;
    std::atomic<bool> ready_{false};
    std::filesystem::path value_;
};

struct Engine {
    platform::Platform& os;
    shell::App& app;
    AppState& state;
    // Whether the process runs as administrator, worked out once.
    Elevation elevation;
    // Set once by the setup step: the shipped PresentMon file and the sensors companion
    // folder (empty paths when they are not shipped).
    SetOnce presentmon_resource_path;
    SetOnce sensors_companion_dir;
    // The first hardware inventory that was gathered, kept for the life of the process.
    HardwareCache hardware{};
    // Set while an update is installed (and for good once one was: the process restarts).
    std::atomic<bool> update_running{false};
    // The threads the setup step starts; declared last, so that they end before the rest.
    Background background{};
};

}  // namespace vantrel

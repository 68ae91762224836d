// A value set once for the whole process by the setup step, unset before it runs.
#pragma once

#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>

namespace vantrel {

// A path set once for the whole process by the setup step; unset before it runs.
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

}  // namespace vantrel

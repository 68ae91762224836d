// What the first instance of a single-instance guard received, for a test to wait on.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/platform.h"

namespace vantrel::testing {

class Inbox {
  public:
    // The callback of the first instance: takes every start while `taking` is set.
    std::function<bool(platform::SecondStart)> callback() {
        return [this](platform::SecondStart s) {
            std::lock_guard lock(m_);
            if (!taking) return false;
            got_.push_back(std::move(s));
            cv_.notify_all();
            return true;
        };
    }
    bool wait_for(std::size_t n) {
        std::unique_lock lock(m_);
        return cv_.wait_for(lock, std::chrono::seconds(20), [&] { return got_.size() >= n; });
    }
    std::vector<platform::SecondStart> got() {
        std::lock_guard lock(m_);
        return got_;
    }
    std::atomic<bool> taking{true};

  private:
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<platform::SecondStart> got_;
};

}  // namespace vantrel::testing

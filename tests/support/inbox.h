// What the first instance of a single-instance guard received, for a test to wait on.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/second_start.h"
#include "platform/platform.h"

namespace vantrel::testing {

class Inbox {
  public:
    // The callback of the first instance: takes every second-start message while `taking` is
    // set, as the engine does (anything else is not taken).
    std::function<bool(std::string)> callback() {
        return [this](std::string message) {
            auto s = decode_second_start(message);
            std::lock_guard lock(m_);
            if (!taking || !s) return false;
            got_.push_back(std::move(*s));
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

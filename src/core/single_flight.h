// One run shared by callers that overlap: a caller that arrives while a run is under way waits
// for that run and takes its answer; a caller that arrives after it has answered starts a new
// one. Nothing is remembered between runs.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

namespace vantrel {

template <class T>
class SingleFlight {
  public:
    T run(const std::function<T()>& work) {
        std::unique_lock lock(mutex_);
        if (running_) {
            const std::uint64_t mine = round_;
            ++waiting_;
            done_.wait(lock, [&] { return finished_ >= mine; });
            --waiting_;
            return *answer_;
        }
        running_ = true;
        const std::uint64_t mine = ++round_;
        lock.unlock();
        T value = work();
        lock.lock();
        answer_ = value;
        finished_ = mine;
        running_ = false;
        done_.notify_all();
        return value;
    }

    // Callers waiting for the run under way.
    std::size_t waiting() {
        std::lock_guard lock(mutex_);
        return waiting_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable done_;
    bool running_ = false;
    std::uint64_t round_ = 0;     // the run under way, or the last one
    std::uint64_t finished_ = 0;  // the last run that answered
    std::optional<T> answer_;
    std::size_t waiting_ = 0;
};

}  // namespace vantrel

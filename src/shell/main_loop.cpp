#include "shell/main_loop.h"

#include <chrono>

namespace vantrel::shell {

void QueueLoop::post(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(work));
    }
    cv_.notify_one();
}

void QueueLoop::quit() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    cv_.notify_one();
}

// `idle` comes every 200 ms whether or not work is waiting: a stop it looks for is seen however
// busy the queue is.
void QueueLoop::run(const std::function<void()>& idle) {
    using Clock = std::chrono::steady_clock;
    constexpr auto kTick = std::chrono::milliseconds(200);
    auto next_idle = Clock::now() + kTick;
    std::unique_lock lock(mutex_);
    while (!quit_) {
        if (queue_.empty()) {
            cv_.wait_until(lock, next_idle, [this] { return quit_ || !queue_.empty(); });
            if (quit_) break;
        }
        if (Clock::now() >= next_idle) {
            lock.unlock();
            if (idle) idle();
            lock.lock();
            next_idle = Clock::now() + kTick;
            continue;
        }
        if (queue_.empty()) continue;
        auto work = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        work();
        lock.lock();
    }
}

}  // namespace vantrel::shell

/*
 * Hands closures from other threads to the one thread inside `run`, which takes them in posting
 * order.
 */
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

void QueueLoop::run(const std::function<void()>& idle) {
    std::unique_lock lock(mutex_);
    // Checked before each item, so work still queued at `quit` is not run.
    while (!quit_) {
        if (queue_.empty()) {
            cv_.wait_for(lock, std::chrono::milliseconds(200));
            if (queue_.empty()) {
                lock.unlock();
                if (idle) idle();
                lock.lock();
                continue;
            }
        }
        auto work = std::move(queue_.front());
        queue_.pop_front();
        // Released while the item runs, so that it can call `post` or `quit` itself.
        lock.unlock();
        work();
        lock.lock();
    }
}

}  // namespace vantrel::shell

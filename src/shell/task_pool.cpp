#include "shell/task_pool.h"

#include <chrono>
#include <thread>

#include "core/result.h"

namespace vantrel::shell {

TaskPool::TaskPool(std::size_t max_workers) : max_workers_(max_workers) {}

void TaskPool::spawn(std::function<void()> task) {
    std::unique_lock lock(mutex_);
    queue_.push_back(std::move(task));
    if (idle_ >= queue_.size()) {
        ready_.notify_one();
        return;
    }
    if (workers_ < max_workers_) {
        ++workers_;
        lock.unlock();
        try {
            std::thread([this] { worker(); }).detach();
        } catch (const std::exception& e) {
            fatal(std::string("no se pudo iniciar un hilo de tareas: ") + e.what());
        }
        return;
    }
    ready_.notify_one();
}

std::size_t TaskPool::workers() const {
    std::lock_guard lock(mutex_);
    return workers_;
}

void TaskPool::worker() {
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idle_;
        // An idle worker ends after a while; a few stay for the regular polls of the page.
        const bool woke = ready_.wait_for(lock, std::chrono::seconds(30),
                                          [this] { return !queue_.empty(); });
        --idle_;
        if (!woke && workers_ > 4) {
            --workers_;
            return;
        }
        if (queue_.empty()) continue;
        auto task = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        task();
        lock.lock();
    }
}

}  // namespace vantrel::shell

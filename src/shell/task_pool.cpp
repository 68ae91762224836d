#include "shell/task_pool.h"

#include <chrono>
#include <thread>

#include "core/result.h"

namespace vantrel::shell {

TaskPool::TaskPool(std::size_t max_workers) : state_(std::make_shared<State>()) {
    state_->max_workers = max_workers;
}

TaskPool::~TaskPool() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->ready.notify_all();
}

void TaskPool::spawn(std::function<void()> task) {
    State& s = *state_;
    std::unique_lock lock(s.mutex);
    s.queue.push_back(std::move(task));
    if (s.idle >= s.queue.size() || s.workers >= s.max_workers) {
        lock.unlock();
        s.ready.notify_one();
        return;
    }
    ++s.workers;
    lock.unlock();
    try {
        std::thread(worker, state_).detach();
    } catch (const std::exception& e) {
        fatal(std::string("no se pudo iniciar un hilo de tareas: ") + e.what());
    }
}

std::size_t TaskPool::workers() const {
    std::lock_guard lock(state_->mutex);
    return state_->workers;
}

void TaskPool::worker(std::shared_ptr<State> state) {
    State& s = *state;
    std::unique_lock lock(s.mutex);
    for (;;) {
        ++s.idle;
        // An idle worker ends after a while; a few stay for the regular polls of the page.
        const bool woke = s.ready.wait_for(lock, std::chrono::seconds(30),
                                           [&] { return !s.queue.empty() || s.stopping; });
        --s.idle;
        if (s.queue.empty() && (s.stopping || (!woke && s.workers > 4))) {
            --s.workers;
            return;
        }
        if (s.queue.empty()) continue;
        auto task = std::move(s.queue.front());
        s.queue.pop_front();
        lock.unlock();
        task();
        lock.lock();
    }
}

}  // namespace vantrel::shell

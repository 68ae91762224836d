#include "shell/task_pool.h"

#include <thread>

#include "core/result.h"

namespace vantrel::shell {

TaskPool::TaskPool(Limits limits) : state_(std::make_shared<State>()) {
    state_->limits = limits;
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
    if (s.idle >= s.queue.size() || s.workers >= s.limits.max_workers) {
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

void TaskPool::shutdown() {
    State& s = *state_;
    std::unique_lock lock(s.mutex);
    s.stopping = true;
    s.ready.notify_all();
    s.ended.wait(lock, [&] { return s.workers == 0; });
}

std::size_t TaskPool::workers() const {
    std::lock_guard lock(state_->mutex);
    return state_->workers;
}

std::size_t TaskPool::queued() const {
    std::lock_guard lock(state_->mutex);
    return state_->queue.size();
}

void TaskPool::worker(std::shared_ptr<State> state) {
    State& s = *state;
    std::unique_lock lock(s.mutex);
    for (;;) {
        ++s.idle;
        const bool woke = s.ready.wait_for(lock, s.limits.idle_time,
                                           [&] { return !s.queue.empty() || s.stopping; });
        --s.idle;
        if (s.queue.empty() && (s.stopping || (!woke && s.workers > s.limits.kept_idle))) {
            if (--s.workers == 0) s.ended.notify_all();
            return;
        }
        if (s.queue.empty()) continue;
        {
            auto task = std::move(s.queue.front());
            s.queue.pop_front();
            lock.unlock();
            task();
            // The task and what it holds are gone before the worker counts as free again.
        }
        lock.lock();
    }
}

}  // namespace vantrel::shell

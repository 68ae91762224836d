// The task runtime of the commands: a pool that grows while every worker is busy, so tasks
// that block for minutes (consent prompts, downloads, the database lock held across outside
// programs) never starve the others.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace vantrel::shell {

class TaskPool {
public:
    // `max_workers` bounds a runaway pile-up; tasks beyond it wait in order.
    explicit TaskPool(std::size_t max_workers = 256);
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;
    // Workers are detached and end with the process.
    ~TaskPool() = default;

    void spawn(std::function<void()> task);

    std::size_t workers() const;

private:
    void worker();

    const std::size_t max_workers_;
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> queue_;
    std::size_t workers_ = 0;
    std::size_t idle_ = 0;
};

}  // namespace vantrel::shell

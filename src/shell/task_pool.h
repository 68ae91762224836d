// The task runtime of the commands: a pool that grows while every worker is busy, so tasks
// that block for minutes (consent prompts, downloads, the database lock held across outside
// programs) never starve the others.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace vantrel::shell {

class TaskPool {
public:
    // `max_workers` bounds a runaway pile-up; tasks beyond it wait in order.
    explicit TaskPool(std::size_t max_workers = 256);
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;
    // Idle workers end; running tasks finish on their own threads.
    ~TaskPool();

    void spawn(std::function<void()> task);

    std::size_t workers() const;

private:
    struct State {
        std::size_t max_workers = 0;
        std::mutex mutex;
        std::condition_variable ready;
        std::deque<std::function<void()>> queue;
        std::size_t workers = 0;
        std::size_t idle = 0;
        bool stopping = false;
    };
    static void worker(std::shared_ptr<State> state);

    std::shared_ptr<State> state_;
};

}  // namespace vantrel::shell

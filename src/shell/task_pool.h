// A pool of worker threads that grows while every worker is busy and shrinks when work stops:
// the commands' task runtime (tasks that block for minutes, such as consent prompts, downloads
// or the database lock held across outside programs, never starve the others) and the loopback
// bridge's connections (each holds a worker for as long as it stays open).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace vantrel::shell {

class TaskPool {
  public:
    struct Limits {
        // Bounds a runaway pile-up; tasks beyond it wait in order.
        std::size_t max_workers = 256;
        // A worker that finds nothing to do for `idle_time` ends, unless it is one of the last
        // `kept_idle` (they stay for the page's regular polls).
        std::size_t kept_idle = 4;
        std::chrono::milliseconds idle_time = std::chrono::seconds(30);
    };

    TaskPool() : TaskPool(Limits{}) {}
    explicit TaskPool(Limits limits);
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;
    // Idle workers end; running tasks finish on their own threads.
    ~TaskPool();

    void spawn(std::function<void()> task);

    // Runs every queued task, then waits until every worker has ended. Nothing may be spawned
    // after it.
    void shutdown();

    std::size_t workers() const;
    // Tasks waiting for a free worker.
    std::size_t queued() const;

  private:
    struct State {
        Limits limits;
        std::mutex mutex;
        std::condition_variable ready;
        std::condition_variable ended;
        std::deque<std::function<void()>> queue;
        std::size_t workers = 0;
        std::size_t idle = 0;
        bool stopping = false;
    };
    static void worker(std::shared_ptr<State> state);

    std::shared_ptr<State> state_;
};

}  // namespace vantrel::shell

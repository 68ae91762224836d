#include "shell/task_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <thread>
#include <vector>

namespace vantrel::shell {
namespace {

using namespace std::chrono_literals;

// Waits up to 10 s for the pool to hold `n` workers.
bool workers_become(const TaskPool& pool, std::size_t n) {
    for (int i = 0; i < 1000 && pool.workers() != n; ++i) std::this_thread::sleep_for(10ms);
    return pool.workers() == n;
}

// Beyond its bound the pool queues tasks and starts them in order as workers free up (with one
// worker they also run in that order).
TEST(TaskPool, GrowsWhileEveryWorkerIsBusyUpToItsBoundThenQueuesInOrder) {
    for (const std::size_t bound : {std::size_t(1), std::size_t(3)}) {
        SCOPED_TRACE(bound);
        TaskPool pool({.max_workers = bound, .kept_idle = bound, .idle_time = 30s});
        std::promise<void> release;
        std::shared_future<void> gate = release.get_future().share();
        std::latch started(static_cast<std::ptrdiff_t>(bound));
        for (std::size_t i = 0; i < bound; ++i) {
            pool.spawn([&] {
                started.count_down();
                gate.wait();
            });
        }
        started.wait();
        EXPECT_EQ(pool.workers(), bound);

        std::mutex m;
        std::vector<int> order;
        std::latch done(4);
        for (int i = 0; i < 4; ++i) {
            pool.spawn([&, i] {
                {
                    std::lock_guard lock(m);
                    order.push_back(i);
                }
                done.count_down();
            });
        }
        // Each spawn has decided: no new worker past the bound, the four tasks wait in order.
        EXPECT_EQ(pool.workers(), bound);
        EXPECT_EQ(pool.queued(), 4u);
        {
            std::lock_guard lock(m);
            EXPECT_TRUE(order.empty()) << "a queued task ran while every worker was busy";
        }
        release.set_value();
        done.wait();
        if (bound > 1) std::sort(order.begin(), order.end());
        EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
        EXPECT_EQ(pool.workers(), bound);
        // The tasks use this pass's locals: every one has returned before they go.
        pool.shutdown();
    }
}

// After a burst the pool shrinks to the workers it keeps; with none kept, to no thread at all.
TEST(TaskPool, IdleWorkersEndDownToTheKeptOnes) {
    for (const std::size_t kept : {std::size_t(0), std::size_t(2)}) {
        SCOPED_TRACE(kept);
        TaskPool pool({.max_workers = 16, .kept_idle = kept, .idle_time = 50ms});
        std::promise<void> release;
        std::shared_future<void> gate = release.get_future().share();
        std::latch started(6);
        for (int i = 0; i < 6; ++i) {
            pool.spawn([&] {
                started.count_down();
                gate.wait();
            });
        }
        started.wait();
        EXPECT_EQ(pool.workers(), 6u);
        release.set_value();
        EXPECT_TRUE(workers_become(pool, kept)) << pool.workers();

        // The pool grows again on demand.
        std::promise<void> ran;
        pool.spawn([&] { ran.set_value(); });
        EXPECT_EQ(ran.get_future().wait_for(10s), std::future_status::ready);
        pool.shutdown();  // the tasks use this pass's locals
    }
}

TEST(TaskPool, ShutdownRunsWhatIsQueuedAndWaitsForEveryWorker) {
    TaskPool pool({.max_workers = 2, .kept_idle = 2, .idle_time = 30s});
    std::atomic<int> finished{0};
    for (int i = 0; i < 6; ++i) {
        pool.spawn([&] {
            std::this_thread::sleep_for(20ms);
            ++finished;
        });
    }
    pool.shutdown();
    EXPECT_EQ(finished.load(), 6);
    EXPECT_EQ(pool.workers(), 0u);
}

}  // namespace
}  // namespace vantrel::shell

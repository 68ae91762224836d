// The engine's background threads. In the application they run until the process ends; a
// test that starts them stops and joins them when its engine goes away.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace vantrel {

// A background loop's pause: until `until`, or until a stop is requested (then false). The loops
// take it as a parameter, so a test can see what each one asks for.
using Pause = std::function<bool(std::chrono::steady_clock::time_point until, std::stop_token)>;

inline bool pause_until(std::chrono::steady_clock::time_point until, std::stop_token stop) {
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    cv.wait_until(lock, stop, until, [] { return false; });
    return !stop.stop_requested();
}

class Background {
  public:
    Background() = default;
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;
    ~Background() { stop_and_join(); }

    // Starts a thread; its body should return soon once `stop` is requested. Threads whose
    // bodies have returned are joined first, so that short-lived ones (a capture's reader) do
    // not pile up with their stacks until the engine ends.
    void start(std::function<void(std::stop_token)> body) {
        std::lock_guard lock(mutex_);
        reap();
        ++running_;
        auto done = std::make_shared<std::atomic<bool>>(false);
        threads_.push_back(
            Entry{std::jthread([this, done, body = std::move(body)](std::stop_token stop) {
                      body(stop);
                      --running_;
                      done->store(true);
                  }),
                  done});
    }

    // How many started bodies have not returned yet (tests wait for a thread's end with it).
    std::size_t running() const { return running_.load(); }
    // How many threads are kept, finished ones not yet joined included.
    std::size_t held() {
        std::lock_guard lock(mutex_);
        return threads_.size();
    }

    void stop_and_join() {
        std::vector<Entry> threads;
        {
            std::lock_guard lock(mutex_);
            threads.swap(threads_);
        }
        for (auto& t : threads) t.thread.request_stop();
        threads.clear();  // joins
    }

  private:
    struct Entry {
        std::jthread thread;
        std::shared_ptr<std::atomic<bool>> done;  // set as the thread's last act
    };
    // Joins the threads that have finished (the caller holds `mutex_`).
    void reap() {
        std::erase_if(threads_, [](const Entry& e) { return e.done->load(); });
    }

    std::mutex mutex_;
    std::vector<Entry> threads_;
    std::atomic<std::size_t> running_{0};
};

}  // namespace vantrel

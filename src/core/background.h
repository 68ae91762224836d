// The engine's background threads. In the application they run until the process ends; a
// test that starts them stops and joins them when its engine goes away.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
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

    // Starts a thread; its body should return soon once `stop` is requested.
    void start(std::function<void(std::stop_token)> body) {
        std::lock_guard lock(mutex_);
        ++running_;
        threads_.emplace_back([this, body = std::move(body)](std::stop_token stop) {
            body(stop);
            --running_;
        });
    }

    // How many started bodies have not returned yet (tests wait for a thread's end with it).
    std::size_t running() const { return running_.load(); }

    void stop_and_join() {
        std::vector<std::jthread> threads;
        {
            std::lock_guard lock(mutex_);
            threads.swap(threads_);
        }
        for (auto& t : threads) t.request_stop();
        threads.clear();  // joins
    }

  private:
    std::mutex mutex_;
    std::vector<std::jthread> threads_;
    std::atomic<std::size_t> running_{0};
};

}  // namespace vantrel

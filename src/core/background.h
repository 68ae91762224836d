// The engine's background threads. In the application they run until the process ends; a
// test that starts them stops and joins them when its engine goes away.
#pragma once

#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace vantrel {

class Background {
  public:
    Background() = default;
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;
    ~Background() { stop_and_join(); }

    // Starts a thread; its body should return soon once `stop` is requested.
    void start(std::function<void(std::stop_token)> body) {
        std::lock_guard lock(mutex_);
        threads_.emplace_back(std::move(body));
    }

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
};

}  // namespace vantrel

// Events from the engine to every connected page. `emit` never blocks: each subscriber has a
// bounded queue, and when it is full the oldest event is dropped (a live stream wants the
// newest data). Each subscriber sees events in the order they were sent.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vantrel::shell {

struct Event {
    std::string name;
    std::string payload;  // JSON text
};

class Subscription {
  public:
    Subscription(std::size_t capacity, std::function<void()> notify)
        : capacity_(capacity), notify_(std::move(notify)) {}

    // The next event, waiting at most `timeout`; none on timeout or once closed.
    std::optional<std::shared_ptr<const Event>> pop(std::chrono::milliseconds timeout);
    // Every queued event, without waiting.
    std::vector<std::shared_ptr<const Event>> drain();
    void close();
    bool closed() const;
    std::size_t dropped() const;

  private:
    friend class EventHub;
    void push(std::shared_ptr<const Event> e);

    const std::size_t capacity_;
    std::function<void()> notify_;  // called after a push (for loops that drain on a signal)
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::shared_ptr<const Event>> queue_;
    std::size_t dropped_ = 0;
    bool closed_ = false;
};

class EventHub {
  public:
    std::shared_ptr<Subscription> subscribe(std::size_t capacity = 256,
                                            std::function<void()> notify = {});
    void unsubscribe(const std::shared_ptr<Subscription>& s);
    // Sends to every subscriber; answers false when no page is listening.
    bool emit(std::string name, std::string payload);

  private:
    std::mutex mutex_;
    std::vector<std::shared_ptr<Subscription>> subs_;
};

}  // namespace vantrel::shell

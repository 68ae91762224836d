/*
 * Hands each event to the queues of the current subscribers, which readers empty by waiting in pop
 * or by calling drain. One immutable event is shared by all the queues, so its text is stored
 * once. The hub's lock guards the list of subscribers and each subscription's own lock guards its
 * queue; the hub lets go of its lock before it pushes.
 */
#include "shell/events.h"

#include <algorithm>

namespace vantrel::shell {

void Subscription::push(std::shared_ptr<const Event> e) {
    {
        std::lock_guard lock(mutex_);
        if (closed_) return;
        if (queue_.size() >= capacity_) {
            queue_.pop_front();
            ++dropped_;
        }
        queue_.push_back(std::move(e));
    }
    // Both signals come after the lock is released, so the callback may itself call drain without
    // deadlock.
    cv_.notify_one();
    if (notify_) notify_();
}

std::optional<std::shared_ptr<const Event>> Subscription::pop(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, timeout, [this] { return closed_ || !queue_.empty(); });
    // Tests the queue rather than the result of the wait, since a timeout and a close both leave
    // it empty.
    if (queue_.empty()) return std::nullopt;
    auto e = std::move(queue_.front());
    queue_.pop_front();
    return e;
}

std::vector<std::shared_ptr<const Event>> Subscription::drain() {
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<const Event>> out(queue_.begin(), queue_.end());
    queue_.clear();
    return out;
}

void Subscription::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        queue_.clear();
    }
    cv_.notify_all();
}

bool Subscription::closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

std::size_t Subscription::dropped() const {
    std::lock_guard lock(mutex_);
    return dropped_;
}

std::shared_ptr<Subscription> EventHub::subscribe(std::size_t capacity,
                                                  std::function<void()> notify) {
    auto s = std::make_shared<Subscription>(capacity, std::move(notify));
    std::lock_guard lock(mutex_);
    subs_.push_back(s);
    return s;
}

void EventHub::unsubscribe(const std::shared_ptr<Subscription>& s) {
    s->close();
    std::lock_guard lock(mutex_);
    subs_.erase(std::remove(subs_.begin(), subs_.end(), s), subs_.end());
}

bool EventHub::emit(std::string name, std::string payload) {
    auto e = std::make_shared<const Event>(Event{std::move(name), std::move(payload)});
    std::vector<std::shared_ptr<Subscription>> subs;
    {
        std::lock_guard lock(mutex_);
        // The copy keeps the subscriptions alive and lets a callback subscribe or unsubscribe
        // without deadlock.
        subs = subs_;
    }
    for (auto& s : subs) s->push(e);
    return !subs.empty();
}

}  // namespace vantrel::shell

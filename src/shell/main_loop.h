// The shell's main thread: a queue of work run one item at a time. The setup step, the
// dispatcher and the synchronous command run here.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace vantrel::shell {

class MainLoop {
  public:
    virtual ~MainLoop() = default;
    // Queues work for the main thread; callable from any thread.
    virtual void post(std::function<void()> work) = 0;
    virtual void quit() = 0;
};

// The main loop of a shell without a window.
class QueueLoop final : public MainLoop {
  public:
    void post(std::function<void()> work) override;
    void quit() override;
    // Runs queued work until `quit`; `idle` is called about five times a second, between two
    // pieces of work when work keeps coming.
    void run(const std::function<void()>& idle = {});

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> queue_;
    bool quit_ = false;
};

}  // namespace vantrel::shell

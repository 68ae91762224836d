// What a benchmark's page reports through the command "bench_mark": the argument object of each
// call, kept in order until the thread that drives the page takes it.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>

#include "core/commands.h"
#include "core/dispatch.h"

namespace vantrel::bench {

class PageMarks {
  public:
    // The invoke handler's share: keeps and answers a "bench_mark" call, and says whether it
    // was one.
    bool take(std::string_view name, ArgsText& args, const Reply& reply) {
        if (name != "bench_mark") return false;
        {
            std::lock_guard lock(mutex_);
            marks_.push_back(std::move(args.json));
        }
        cv_.notify_one();
        reply.resolve("null");
        return true;
    }

    // The oldest mark not yet taken, once there is one.
    std::string next() {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [this] { return !marks_.empty(); });
        std::string mark = std::move(marks_.front());
        marks_.pop_front();
        return mark;
    }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::string> marks_;
};

}  // namespace vantrel::bench

#include "core/parallel.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace vantrel {

namespace {

std::size_t max_parts() {
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    return std::min<std::size_t>(cores, 16);
}

// The parts of one `run_parts` call that have not been taken yet, and those that have ended.
struct Batch {
    Batch(const std::function<void(std::size_t)>& w, std::size_t n) : work(&w), parts(n) {}
    const std::function<void(std::size_t)>* work;
    std::size_t parts;
    std::size_t next = 1;      // the next part to take (part 0 is the caller's)
    std::size_t finished = 0;  // of the parts 1 to parts - 1
    std::condition_variable ended;
};

// One set of threads for every call, started at the first call that needs them and kept after:
// a large import then costs no thread creation. The caller of a call takes its own parts that no
// thread has taken yet, so that a call made from inside a part (a nested one) always ends.
class Pool {
  public:
    static Pool& shared() {
        static Pool* pool = new Pool();  // never destroyed: its threads wait for work to the end
        return *pool;
    }

    void run(std::size_t parts, const std::function<void(std::size_t)>& work) {
        Batch batch(work, parts);
        {
            std::lock_guard lock(mutex_);
            while (threads_.size() + 1 < std::min(parts, max_parts())) {
                threads_.emplace_back([this] { serve(); });
                threads_.back().detach();
            }
            for (std::size_t i = 1; i < parts; ++i) queue_.push_back(&batch);
        }
        wake_.notify_all();
        work(0);
        std::unique_lock lock(mutex_);
        while (batch.next < parts) {
            const std::size_t i = batch.next++;
            queue_.erase(std::find(queue_.begin(), queue_.end(), &batch));
            lock.unlock();
            work(i);
            lock.lock();
            ++batch.finished;
        }
        batch.ended.wait(lock, [&] { return batch.finished == parts - 1; });
    }

  private:
    // A queue entry stands for one part not yet taken: whoever takes the entry takes the part,
    // so no entry outlives its call.
    void serve() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return !queue_.empty(); });
            Batch* batch = queue_.front();
            queue_.pop_front();
            const std::size_t i = batch->next++;
            lock.unlock();
            (*batch->work)(i);
            lock.lock();
            if (++batch->finished == batch->parts - 1) batch->ended.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Batch*> queue_;
    std::vector<std::thread> threads_;
};

}  // namespace

std::size_t parallel_parts(std::size_t size, std::size_t per_part) {
    const std::size_t wanted = per_part == 0 ? 1 : size / per_part;
    return std::clamp<std::size_t>(wanted, 1, max_parts());
}

void run_parts(std::size_t parts, const std::function<void(std::size_t)>& work) {
    if (parts == 0) return;
    if (parts == 1) {
        work(0);
        return;
    }
    Pool::shared().run(parts, work);
}

}  // namespace vantrel

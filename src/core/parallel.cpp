#include "core/parallel.h"

#include <algorithm>
#include <thread>
#include <vector>

namespace vantrel {

std::size_t parallel_parts(std::size_t size, std::size_t per_part) {
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t wanted = per_part == 0 ? 1 : size / per_part;
    return std::clamp<std::size_t>(wanted, 1, std::min<std::size_t>(cores, 16));
}

void run_parts(std::size_t parts, const std::function<void(std::size_t)>& work) {
    if (parts == 0) return;
    std::vector<std::thread> threads;
    threads.reserve(parts - 1);
    for (std::size_t i = 1; i < parts; ++i) threads.emplace_back(work, i);
    work(0);
    for (auto& t : threads) t.join();
}

}  // namespace vantrel

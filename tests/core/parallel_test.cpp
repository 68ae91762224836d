#include "core/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace vantrel {
namespace {

// Every part runs once, whether the calls come one after another, from several threads at once,
// or from inside a part of another call (all the workers may then be busy with the outer call).
TEST(RunParts, EveryPartRunsOnceAlsoNestedAndFromSeveralThreads) {
    std::vector<std::atomic<int>> runs(16 * 16);
    const auto outer = [&](std::size_t i) {
        run_parts(16, [&, i](std::size_t k) { ++runs[i * 16 + k]; });
    };
    for (int round = 0; round < 20; ++round) run_parts(16, outer);
    std::vector<std::thread> callers;
    for (int t = 0; t < 4; ++t) {
        callers.emplace_back([&] {
            for (int round = 0; round < 20; ++round) run_parts(16, outer);
        });
    }
    for (auto& t : callers) t.join();
    for (std::size_t i = 0; i < runs.size(); ++i) EXPECT_EQ(runs[i], 100) << "part " << i;

    int single = 0;
    run_parts(1, [&](std::size_t) { ++single; });
    run_parts(0, [&](std::size_t) { ++single; });
    EXPECT_EQ(single, 1);
}

}  // namespace
}  // namespace vantrel

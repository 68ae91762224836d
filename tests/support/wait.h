// Waiting for something another thread or process does, without guessing how long it takes:
// a poll with a generous ceiling that returns as soon as the condition holds.
#pragma once

#include <chrono>
#include <thread>

namespace vantrel::testing {

inline constexpr std::chrono::seconds kWaitCeiling{30};

// Polls `ready` until it answers true (answers true) or `ceiling` has passed (answers false).
template <class Ready>
bool eventually(Ready&& ready, std::chrono::milliseconds ceiling = kWaitCeiling,
                std::chrono::milliseconds every = std::chrono::milliseconds(20)) {
    const auto until = std::chrono::steady_clock::now() + ceiling;
    while (true) {
        if (ready()) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(every);
    }
}

}  // namespace vantrel::testing

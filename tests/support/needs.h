// What a test needs from the machine: a visible skip with the reason on a developer's machine,
// a failure in CI (CI=true), where everything the tests need must be there.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace vantrel::testing {

inline bool in_ci() {
    const char* ci = std::getenv("CI");
    return ci && std::string_view(ci) == "true";
}

}  // namespace vantrel::testing

// Leaves the test: skipped with `reason`, or failed with it under CI=true.
#define VANTREL_NEEDS(condition, reason)                                               \
    do {                                                                               \
        if (!(condition)) {                                                            \
            if (::vantrel::testing::in_ci()) GTEST_FAIL() << (reason) << " (CI=true)"; \
            GTEST_SKIP() << (reason);                                                  \
        }                                                                              \
    } while (0)

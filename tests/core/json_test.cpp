/*
 * Pins how floating-point numbers are written as JSON: the shortest digits that read back as the
 * same value, or null for NaN and the infinities.
 */
#include "core/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vantrel {
namespace {

TEST(FormatFloat, ShortestTextInFixedOrExponentLayout) {
    struct Case {
        float v;
        const char* text;
    };
    // The layout changes between neighbours: 0.000001 is fixed but 9.9e-7 is not, and
    // 9999999000000.0 is fixed but 1e13 is not.
    const Case cases[] = {
        {0.1f, "0.1"},
        {45.0f, "45.0"},
        {100.0f, "100.0"},
        {12.5f, "12.5"},
        {0.0f, "0.0"},
        {-0.0f, "-0.0"},
        {-3.25f, "-3.25"},
        {1e-6f, "0.000001"},
        {9.9e-7f, "9.9e-7"},
        {1.5e-7f, "1.5e-7"},
        {1e13f, "1e13"},
        {9.999999e12f, "9999999000000.0"},
        {16777216.0f, "16777216.0"},
        {3.4028235e38f, "3.4028235e38"},
        {0.33333334f, "0.33333334"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_f32(c.v), c.text) << c.text;
    EXPECT_EQ(format_f32(std::numeric_limits<float>::quiet_NaN()), "null");
    EXPECT_EQ(format_f32(std::numeric_limits<float>::infinity()), "null");
    EXPECT_EQ(format_f32(-std::numeric_limits<float>::infinity()), "null");
    EXPECT_EQ(format_f64(0.1), "0.1");
    // Widening keeps the float's rounding error, which a double has to spell out.
    EXPECT_EQ(format_f64(static_cast<double>(0.1f)), "0.10000000149011612");
}

}  // namespace
}  // namespace vantrel

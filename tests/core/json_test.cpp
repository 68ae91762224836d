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
    const Case cases[] = {
        {0.1f, "0.1"},          {45.0f, "45.0"},      {100.0f, "100.0"},
        {12.5f, "12.5"},        {0.0f, "0.0"},        {-0.0f, "-0.0"},
        {-3.25f, "-3.25"},      {1e-6f, "0.000001"},  {9.9e-7f, "9.9e-7"},
        {1.5e-7f, "1.5e-7"},    {1e13f, "1e13"},      {9.999999e12f, "9999999000000.0"},
        {16777216.0f, "16777216.0"}, {3.4028235e38f, "3.4028235e38"}, {0.33333334f, "0.33333334"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_f32(c.v), c.text) << c.text;
    EXPECT_EQ(format_f32(std::numeric_limits<float>::quiet_NaN()), "null");
    EXPECT_EQ(format_f32(std::numeric_limits<float>::infinity()), "null");
    EXPECT_EQ(format_f32(-std::numeric_limits<float>::infinity()), "null");
    EXPECT_EQ(format_f64(0.1), "0.1");
    EXPECT_EQ(format_f64(static_cast<double>(0.1f)), "0.10000000149011612");
}

TEST(JsonWriter, CompactWithKeysInWrittenOrder) {
    JsonWriter w;
    w.begin_object()
        .key("b").i64(-1)
        .key("a").begin_array().u64(1).str("x\"\\\n\x01é").null().end_array()
        .key("o").begin_object().end_object()
        .key("f").f32(2.0f)
        .end_object();
    EXPECT_EQ(w.text(), R"({"b":-1,"a":[1,"x\"\\\n\u0001é",null],"o":{},"f":2.0})");
}

TEST(ParseStrict, RefusesDuplicateKeysAtAnyDepthAndTrailingText) {
    EXPECT_TRUE(parse_strict(R"( {"a":1,"b":{"a":2}} )").ok());
    auto dup = parse_strict(R"({"a":1,"a":2})");
    ASSERT_FALSE(dup.ok());
    EXPECT_NE(dup.error().find("`a`"), std::string::npos);
    EXPECT_FALSE(parse_strict(R"({"x":[{"k":1,"k":1}]})").ok());
    EXPECT_FALSE(parse_strict(R"({"a":1} x)").ok());
    EXPECT_FALSE(parse_strict("").ok());
    // The same key in sibling objects is fine.
    EXPECT_TRUE(parse_strict(R"([{"k":1},{"k":2}])").ok());
}

}  // namespace
}  // namespace vantrel

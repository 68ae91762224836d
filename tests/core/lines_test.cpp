/*
 * Pins how text is cut into lines: a line feed ends a line, one carriage return before it is
 * dropped, and a final line feed opens no further line.
 */
#include "core/lines.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace vantrel {
namespace {

TEST(Lines, LineFeedsCarriageReturnsAndTheLastLine) {
    using V = std::vector<std::string_view>;
    EXPECT_EQ(split_lines(""), V{});
    EXPECT_EQ(split_lines("\n"), V{""});
    EXPECT_EQ(split_lines("a\nb"), (V{"a", "b"}));
    EXPECT_EQ(split_lines("a\nb\n"), (V{"a", "b"}));
    EXPECT_EQ(split_lines("a\r\nb\r\n"), (V{"a", "b"}));
    EXPECT_EQ(split_lines("a\r\r\nb"), (V{"a\r", "b"}));
    EXPECT_EQ(split_lines("a\n\nb"), (V{"a", "", "b"}));
    EXPECT_EQ(split_lines("a\rb"), V{"a\rb"});
    // The count must follow the same rules as the split.
    for (const char* t : {"", "\n", "a\nb", "a\nb\n", "x\r\n\r\n"}) {
        EXPECT_EQ(count_lines(t), split_lines(t).size()) << t;
    }
}

}  // namespace
}  // namespace vantrel

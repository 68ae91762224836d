#include "core/second_start.h"

#include <gtest/gtest.h>

#include "platform/second_start.h"

namespace vantrel {
namespace {

// What a later start hands over reads back; anything that is not exactly that message (a key
// given twice among them) reads as none.
TEST(SecondStartMessage, ReadsBackAndRefusesAnythingElse) {
    const platform::SecondStart start{{"--serve", "Jos\xc3\xa9", "a\"b\\c\n"}, "/home/u"};
    const std::string message = encode_second_start(start);
    EXPECT_EQ(message,
              "VANTREL-SECOND-START 1\n{\"args\":[\"--serve\",\"Jos\xc3\xa9\",\"a\\\"b\\\\c\\n\"],"
              "\"cwd\":\"/home/u\"}");
    const auto read = decode_second_start(message);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->args, start.args);
    EXPECT_EQ(read->cwd, start.cwd);

    const std::string hello = "VANTREL-SECOND-START 1\n";
    const std::string refused[] = {
        hello + R"({"args":["a"],"args":["b"],"cwd":"/"})",
        hello + R"({"args":["a"],"cwd":"/","cwd":"/x"})",
        hello + R"({"args":[5],"cwd":"/"})",
        hello + R"({"args":["a"]})",
        hello + R"({"args":["a"],"cwd":"/"} x)",
        R"({"args":["a"],"cwd":"/"})",
        "VANTREL-SECOND-START 2\n" + std::string(R"({"args":["a"],"cwd":"/"})"),
        hello + R"({"args":[")" + std::string(platform::kSecondStartMaxMessage, 'x') +
            R"("],"cwd":"/"})",
    };
    for (const auto& m : refused) EXPECT_FALSE(decode_second_start(m)) << m.substr(0, 80);

    // A text that is not UTF-8 goes with its invalid bytes replaced.
    const auto lossy = decode_second_start(encode_second_start({{"a\xff"}, "/"}));
    ASSERT_TRUE(lossy);
    EXPECT_EQ(lossy->args, std::vector<std::string>{"a\xef\xbf\xbd"});
}

}  // namespace
}  // namespace vantrel

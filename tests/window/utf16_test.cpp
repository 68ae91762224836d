// The conversion the window's module of the web process writes the page's long arguments with.
#include <gtest/gtest.h>

#ifdef VANTREL_HAS_WINDOW

#include "shell/gtk/web_process/utf16.h"

#include <atomic>
#include <random>
#include <string>
#include <vector>

#include "core/text.h"

namespace vantrel::utf16 {
namespace {

// The text in UTF-8; "none" when the conversion does not take it.
std::string convert(std::u16string_view text) {
    const auto size = utf8_size(text);
    if (!size) return "none";
    std::string out(*size, '\0');
    EXPECT_EQ(to_utf8(text, out.data()), out.data() + out.size());
    return out;
}

// The engine's own reading of UTF-16, an independent reference.
std::string reference(std::u16string_view text) {
    std::string bytes;
    for (char16_t u : text) {
        bytes.push_back(static_cast<char>(u & 0xFF));
        bytes.push_back(static_cast<char>(u >> 8));
    }
    return text::utf16le_to_utf8(bytes);
}

TEST(Utf16, EachFormOfCharacterAndNoLoneSurrogate) {
    const struct {
        const char* what;
        std::u16string text;
        std::string want;
    } cases[] = {
        {"nothing", u"", ""},
        {"ASCII", u"FrameTime,1.5\n", "FrameTime,1.5\n"},
        {"two bytes", u"a\u00f1b",
         "a\xC3\xB1"
         "b"},
        {"three bytes", u"\u20ac", "\xE2\x82\xAC"},
        {"a surrogate pair", u"x\U0001F600y", "x\xF0\x9F\x98\x80y"},
        // Eight units at a time are taken as ASCII: a character that is not, at each place of a
        // block and across two blocks.
        {"seven ASCII then ñ",
         u"1234567\u00f1"
         u"89abcdefg",
         "1234567\xC3\xB1"
         "89abcdefg"},
        {"ñ first of a block",
         u"12345678\u00f1"
         u"1234567",
         "12345678\xC3\xB1"
         "1234567"},
        {"a pair across two blocks",
         u"1234567\U0001F600"
         u"1234567",
         "1234567\xF0\x9F\x98\x80"
         "1234567"},
        {"the highest ASCII and the lowest above",
         u"\u007f\u007f\u007f\u007f\u007f\u007f\u007f\u0080",
         "\x7F\x7F\x7F\x7F\x7F\x7F\x7F\xC2\x80"},
        // Not well-formed: the page's JSON reader gives the verdict on those.
        {"a lone high surrogate at the end", std::u16string(u"ab") + char16_t(0xD83D), "none"},
        {"a lone high surrogate before ASCII", std::u16string(1, char16_t(0xD83D)) + u"z", "none"},
        {"a lone low surrogate", std::u16string(1, char16_t(0xDE00)) + u"z", "none"},
        {"two highs then a low",
         std::u16string{char16_t(0xD83D), char16_t(0xD83D), char16_t(0xDE00)}, "none"},
        {"a lone surrogate after a block", std::u16string(u"12345678") + char16_t(0xDE00), "none"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(convert(c.text), c.want) << c.what;
        if (c.want != "none") {
            EXPECT_EQ(reference(c.text), c.want) << c.what << " (the reference)";
        }
    }
}

TEST(Utf16, ALongMixedTextAsTheReferenceReadsIt) {
    std::mt19937 random(7);
    const std::u16string alphabet[] = {u"a",      u"7",          u",",      u"\n",     u"\u00f1",
                                       u"\u20ac", u"\U0001F600", u"\u07ff", u"\u0800", u"\uffff"};
    std::u16string text;
    for (int i = 0; i < 200000; ++i) {
        // Mostly ASCII runs, as a log is.
        if (random() % 8 != 0) {
            text.append(random() % 40, u'5');
        }
        text += alphabet[random() % std::size(alphabet)];
    }
    EXPECT_EQ(convert(text), reference(text));
}

TEST(Utf16, EveryWorkOnTheCoresRunsOnce) {
    for (unsigned cores : {0u, 1u, 3u, 8u}) {
        for (std::size_t count : {0u, 1u, 5u, 100u}) {
            std::vector<std::atomic<int>> runs(count);
            on_cores(count, cores, [&](std::size_t i) { ++runs[i]; });
            for (std::size_t i = 0; i < count; ++i) {
                EXPECT_EQ(runs[i], 1) << cores << " cores, " << count << " works, work " << i;
            }
        }
    }
}

}  // namespace
}  // namespace vantrel::utf16

#endif

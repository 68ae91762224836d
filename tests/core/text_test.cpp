#include "core/text.h"

#include <gtest/gtest.h>

namespace vantrel::text {
namespace {

TEST(Text, LossyDecodeReplacesEachMaximalInvalidPart) {
    EXPECT_EQ(utf8_lossy("abc"), "abc");
    EXPECT_EQ(utf8_lossy("a\xFF"
                         "b"),
              "a\uFFFDb");
    EXPECT_EQ(utf8_lossy("\xE2\x82"), "\uFFFD");  // truncated sequence: one replacement
    EXPECT_EQ(utf8_lossy("\xE2\x82x"), "\uFFFDx");
    EXPECT_EQ(utf8_lossy("\xC0\xAF"), "\uFFFD\uFFFD");            // overlong form
    EXPECT_EQ(utf8_lossy("\xED\xA0\x80"), "\uFFFD\uFFFD\uFFFD");  // surrogate
    EXPECT_EQ(utf8_lossy("Jos\xE9"), "Jos\uFFFD");
}

TEST(Text, ValidityHoldsAcrossTheRunsReadSixteenBytesAtATime) {
    // Plain ASCII is skipped sixteen bytes at a time: a byte that is not, at each place around
    // the edges of such runs.
    for (std::size_t at : {0u, 1u, 15u, 16u, 17u, 31u, 32u, 33u, 47u}) {
        std::string text(48, 'a');
        text[at] = '\xFF';
        EXPECT_FALSE(is_valid_utf8(text)) << "a stray byte at " << at;
        text.replace(at, 1, "\xC3\xB1");
        EXPECT_TRUE(is_valid_utf8(text)) << "a two-byte character at " << at;
        text.replace(at, 2, "\xC3");
        EXPECT_FALSE(is_valid_utf8(text)) << "a cut character at " << at;
    }
    EXPECT_FALSE(is_valid_utf8(std::string(32, 'a') + "\xE2\x82"));  // cut at the very end
    EXPECT_TRUE(is_valid_utf8(std::string(32, 'a') + "\xE2\x82\xAC"));
}

TEST(Text, FirstCharsCountsCharactersNotBytes) {
    EXPECT_EQ(first_chars("", 3), "");
    EXPECT_EQ(first_chars("abc", 3), "abc");
    EXPECT_EQ(first_chars("abcd", 3), "abc");
    EXPECT_EQ(first_chars("\u00f1\u00f1\u00f1\u00f1", 3), "\u00f1\u00f1\u00f1");  // two bytes each
    EXPECT_EQ(first_chars("a\U0001F600b", 2), "a\U0001F600");                     // four bytes
    EXPECT_EQ(first_chars("abc", 0), "");
}

TEST(Text, TrimRemovesUnicodeWhiteSpaceOnly) {
    EXPECT_EQ(trim(" \t\r\n x y \n"), "x y");
    EXPECT_EQ(trim("\u00a0\u3000x\u2028"), "x");
    EXPECT_EQ(trim("\uFEFFx"), "\uFEFFx");  // a byte-order mark is not white space
    EXPECT_EQ(trim("   "), "");
    EXPECT_EQ(trim(""), "");
    EXPECT_EQ(trim("é "), "é");
}

TEST(Text, LowerCaseIsFullUnicode) {
    EXPECT_EQ(to_lower("ModernWarfare.EXE"), "modernwarfare.exe");
    EXPECT_EQ(to_lower("ÁÉÍÓÚÑ"), "áéíóúñ");
    EXPECT_EQ(to_lower("İ"), "i\u0307");
    EXPECT_EQ(to_lower("ΣΑΣ"), "σας");
    EXPECT_EQ(ascii_lower("ÁB"), "Áb");
}

TEST(Text, UpperCaseIsFullUnicode) {
    EXPECT_EQ(to_upper("Ryzen 7 7800x3d"), "RYZEN 7 7800X3D");
    EXPECT_EQ(to_upper("straße"), "STRASSE");  // one letter becomes two
    EXPECT_EQ(to_upper("ıntel"), "INTEL");     // the dotless i is an I
    EXPECT_EQ(to_upper("ǆ"), "Ǆ");
}

TEST(Text, Utf16RoundTripAndLoneSurrogates) {
    EXPECT_EQ(utf8_to_utf16le("ab"), std::string("a\0b\0", 4));
    EXPECT_EQ(utf16le_to_utf8(utf8_to_utf16le("José 😀")), "José 😀");
    EXPECT_EQ(utf16le_to_utf8(std::string("\x3D\xD8"
                                          "a\0",
                                          4)),
              "\uFFFDa");
    EXPECT_EQ(base64_encode(utf8_to_utf16le("ab")), "YQBiAA==");
    EXPECT_EQ(base64_decode("YQBiAA=="), std::string("a\0b\0", 4));
    EXPECT_EQ(base64_decode("not base64!"), std::nullopt);
}

}  // namespace
}  // namespace vantrel::text

// Text on Windows: console programs' code-page output, lower-casing through the system's ICU
// (or Windows' own case mapping where it has none), and UTF-8 paths.
#include <gtest/gtest.h>

#include <fstream>

#include "child.h"
#include "core/programs.h"
#include "core/text.h"

namespace vantrel::wintest {
namespace {

class WinText : public ::testing::Test {
  protected:
    platform::WindowsPlatform os;
};

// A console program writes its code page when piped: "José" arrives intact all the same.
TEST_F(WinText, CodePageOutputArrivesAsUtf8) {
    auto ours = run_hidden(os, self_exe(), {"--child-oem", "Jos\xc3\xa9"});
    ASSERT_TRUE(ours.ok()) << ours.error();
    EXPECT_EQ(*ours, "Jos\xc3\xa9");

    auto system = run_hidden(os, "cmd",
                             {"/c",
                              "echo Jos\xc3\xa9 N\xc3\xba\xc3\xb1"
                              "ez"});
    ASSERT_TRUE(system.ok()) << system.error();
    EXPECT_EQ(*system,
              "Jos\xc3\xa9 N\xc3\xba\xc3\xb1"
              "ez");

    // Output that is UTF-8 stays as it is; é is 0x82 in the OEM code pages of Western Windows.
    EXPECT_EQ(os.decode_console_output("Jos\xc3\xa9"), "Jos\xc3\xa9");
    if (GetOEMCP() == 437 || GetOEMCP() == 850) {
        EXPECT_EQ(os.decode_console_output("Jos\x82"), "Jos\xc3\xa9");
    }
}

TEST_F(WinText, LowerCasesBeyondAscii) {
    EXPECT_EQ(text::to_lower("EXPLORER.EXE"), "explorer.exe");
    EXPECT_EQ(text::to_lower("\xc3\x89XITO \xc3\x91U \xce\x94\xce\x97"),
              "\xc3\xa9xito \xc3\xb1u \xce\xb4\xce\xb7");
    EXPECT_EQ(text::to_lower(std::string(5000, 'A') + "\xc3\x81"),
              std::string(5000, 'a') + "\xc3\xa1");
}

// Process names of letters and digits in any script, with or without the system's ICU.
TEST_F(WinText, LettersAndDigitsBeyondAscii) {
    for (char32_t c : {U'a', U'Z', U'7', U'\u00e9', U'\u00d1', U'\u0416', U'\u30b2', U'\u0663'}) {
        EXPECT_TRUE(text::is_alphanumeric(c)) << static_cast<std::uint32_t>(c);
    }
    for (char32_t c : {U' ', U'/', U'*', U'\'', U'-', U'\u00b7'}) {
        EXPECT_FALSE(text::is_alphanumeric(c)) << static_cast<std::uint32_t>(c);
    }
}

// Paths made from UTF-8 text reach the file system intact only through the u8 forms: the plain
// narrow forms use the ANSI code page on Windows.
TEST_F(WinText, Utf8PathsRoundTrip) {
    TestDir dir;
    const std::string name = "Jos\xc3\xa9 \xe2\x82\xac";
    const auto p = dir.path() / platform::utf8_path(name);
    EXPECT_EQ(p.filename().wstring(), L"Jos\u00e9 \u20ac");
    EXPECT_EQ(platform::path_utf8(p.filename()), name);
    std::ofstream(p) << "x";
    EXPECT_TRUE(std::filesystem::exists(dir.path() / L"Jos\u00e9 \u20ac"));
}

}  // namespace
}  // namespace vantrel::wintest

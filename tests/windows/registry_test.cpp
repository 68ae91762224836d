// The registry through the Win32 backend, and the engine's reg_read on top of it. Each test
// works under a key of its own: tests run in parallel against one registry.
#include <gtest/gtest.h>

#include "child.h"
#include "core/programs.h"
#include "core/text.h"

namespace vantrel::wintest {
namespace {

using platform::RegRoot;
using platform::RegType;
using platform::RegValue;

class WinRegistry : public ::testing::Test {
  protected:
    platform::WindowsPlatform os;
    TestKey key;
};

std::string dword_bytes(std::uint32_t v) {
    return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                       static_cast<char>((v >> 16) & 0xFF), static_cast<char>(v >> 24)};
}

TEST_F(WinRegistry, EveryValueTypeReadsBackAsWritten) {
    const std::string sz = text::utf8_to_utf16le("Jos\xc3\xa9") + std::string(2, '\0');
    const std::pair<const char*, RegValue> values[] = {
        {"dword", {RegType::Dword, dword_bytes(2)}},
        {"sz", {RegType::Sz, sz}},
        {"expand", {RegType::ExpandSz, text::utf8_to_utf16le("%TEMP%\\x") + std::string(2, '\0')}},
        {"binary", {RegType::Binary, std::string("\x00\x01\xff\x80", 4)}},
        {"multi",
         {RegType::MultiSz, text::utf8_to_utf16le("a") + std::string(2, '\0') +
                                text::utf8_to_utf16le("b") + std::string(4, '\0')}},
        {"qword", {RegType::Qword, std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8)}},
        {"none", {RegType::None, std::string()}},
        {"", {RegType::Sz, text::utf8_to_utf16le("default") + std::string(2, '\0')}},
        {"odd sz", {RegType::Sz, std::string("a\0b", 3)}},
        {"short dword", {RegType::Dword, std::string("\x01\x02", 2)}},
    };
    for (const auto& [name, value] : values) {
        ASSERT_TRUE(os.reg_set(RegRoot::CurrentUser, key.path(), name, value).ok()) << name;
    }
    for (const auto& [name, value] : values) {
        const auto got = os.reg_get(RegRoot::CurrentUser, key.path(), name);
        ASSERT_TRUE(got.has_value()) << name;
        EXPECT_EQ(got->type, value.type) << name;
        EXPECT_EQ(got->data, value.data) << name;
    }
}

TEST_F(WinRegistry, MissingKeysAndValuesAndTheirErrorNumbers) {
    const std::string missing = key.path() + "\\missing";
    EXPECT_FALSE(os.reg_get(RegRoot::CurrentUser, missing, "x").has_value());
    EXPECT_EQ(os.reg_delete_value(RegRoot::CurrentUser, missing, "x").error, ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(os.reg_value_names(RegRoot::CurrentUser, missing).has_value());
    EXPECT_FALSE(os.reg_subkey_names(RegRoot::CurrentUser, missing).has_value());

    ASSERT_TRUE(
        os.reg_set(RegRoot::CurrentUser, key.path(), "v", {RegType::Dword, dword_bytes(7)}).ok());
    EXPECT_FALSE(os.reg_get(RegRoot::CurrentUser, key.path(), "other").has_value());
    EXPECT_EQ(os.reg_delete_value(RegRoot::CurrentUser, key.path(), "other").error,
              ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(os.reg_delete_value(RegRoot::CurrentUser, key.path(), "v").ok());
    EXPECT_FALSE(os.reg_get(RegRoot::CurrentUser, key.path(), "v").has_value());

    // A name with a NUL cannot exist in the registry.
    EXPECT_EQ(os.reg_set(RegRoot::CurrentUser, key.path(), std::string("a\0b", 3),
                         {RegType::Dword, dword_bytes(1)})
                  .error,
              ERROR_INVALID_PARAMETER);
}

TEST_F(WinRegistry, EnumeratesValuesAndSubkeys) {
    const std::vector<std::string> names = {"uno", "dos", "Jos\xc3\xa9", std::string(300, 'n')};
    for (const auto& n : names) {
        ASSERT_TRUE(
            os.reg_set(RegRoot::CurrentUser, key.path(), n, {RegType::Dword, dword_bytes(1)}).ok());
    }
    for (const char* sub : {"Run", "Startup\xc3\xa9"}) {
        ASSERT_TRUE(os.reg_set(RegRoot::CurrentUser, key.path() + "\\" + sub + "\\deep", "x",
                               {RegType::Dword, dword_bytes(1)})
                        .ok());
    }
    auto values = os.reg_value_names(RegRoot::CurrentUser, key.path());
    ASSERT_TRUE(values.has_value());
    std::sort(values->begin(), values->end());
    auto expected = names;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(*values, expected);

    auto subkeys = os.reg_subkey_names(RegRoot::CurrentUser, key.path());
    ASSERT_TRUE(subkeys.has_value());
    std::sort(subkeys->begin(), subkeys->end());
    EXPECT_EQ(*subkeys, (std::vector<std::string>{"Run", "Startup\xc3\xa9"}));
    EXPECT_EQ(os.reg_value_names(RegRoot::CurrentUser, key.path() + "\\Run"),
              std::vector<std::string>{});
}

// The engine's typed read over the real registry.
TEST_F(WinRegistry, RegReadTypesTheValues) {
    const auto set = [&](const char* name, RegValue v) {
        ASSERT_TRUE(os.reg_set(RegRoot::CurrentUser, key.path(), name, v).ok());
    };
    set("dword", {RegType::Dword, dword_bytes(2)});
    set("sz", {RegType::Sz, text::utf8_to_utf16le("0") + std::string(2, '\0')});
    set("bin", {RegType::Binary, "\x01\x02"});
    set("short", {RegType::Dword, "\x01"});

    EXPECT_EQ(reg_read(os, Hive::Hkcu, key.path(), "dword"), RegData(RegDword{2}));
    EXPECT_EQ(reg_read(os, Hive::Hkcu, key.path(), "sz"), RegData(RegStr{"0"}));
    EXPECT_EQ(reg_read(os, Hive::Hkcu, key.path(), "bin"), RegData(RegBin{{1, 2}}));
    EXPECT_EQ(reg_read(os, Hive::Hkcu, key.path(), "short"), std::nullopt);
    EXPECT_EQ(reg_read(os, Hive::Hkcu, key.path() + "\\none", "dword"), std::nullopt);
}

}  // namespace
}  // namespace vantrel::wintest

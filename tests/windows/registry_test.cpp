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

// Every value with its raw name, type number and bytes, in the order RegEnumValueW gives them
// (the order the value names come in too), data of any length whole.
TEST_F(WinRegistry, EnumValuesGiveRawNamesTypesAndBytes) {
    const std::string big(64 * 1024 + 1, '\x5a');
    const std::pair<std::string, RegValue> values[] = {
        {"zeta", {RegType::Sz, text::utf8_to_utf16le("C:\\z.exe") + std::string(2, '\0')}},
        {"", {RegType::ExpandSz, text::utf8_to_utf16le("%ProgramFiles%") + std::string(2, '\0')}},
        {"grande", {RegType::Binary, big}},
        {"tipo raro", {static_cast<RegType>(0x4242), "\x01\x02\x03"}},
        {"Jos\xc3\xa9", {RegType::Dword, dword_bytes(3)}},
        {std::string(300, 'n'), {RegType::None, ""}},
    };
    for (const auto& [name, value] : values) {
        ASSERT_TRUE(os.reg_set(RegRoot::CurrentUser, key.path(), name, value).ok()) << name;
    }
    // A name that is not valid UTF-16: a lone surrogate, set through the API directly.
    const auto wkey = platform::win::widen(key.path());
    ASSERT_TRUE(wkey.has_value());
    HKEY raw = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, wkey->c_str(), 0, KEY_SET_VALUE, &raw),
              ERROR_SUCCESS);
    const wchar_t lone[] = {L'x', static_cast<wchar_t>(0xD800), 0};
    ASSERT_EQ(RegSetValueExW(raw, lone, 0, REG_BINARY, reinterpret_cast<const BYTE*>("\x07"), 1),
              ERROR_SUCCESS);
    RegCloseKey(raw);

    const auto listed = os.reg_enum_values(RegRoot::CurrentUser, key.path());
    ASSERT_TRUE(listed.has_value());
    ASSERT_EQ(listed->size(), std::size(values) + 1);
    const auto names = os.reg_value_names(RegRoot::CurrentUser, key.path());
    ASSERT_TRUE(names.has_value());
    std::size_t matched = 0;
    bool lone_seen = false;
    for (std::size_t i = 0; i < listed->size(); ++i) {
        const auto& v = (*listed)[i];
        if (v.name == std::u16string{u'x', static_cast<char16_t>(0xD800)}) {
            lone_seen = true;
            EXPECT_EQ(v.type, static_cast<std::uint32_t>(REG_BINARY));
            EXPECT_EQ(v.data, "\x07");
            continue;
        }
        std::string bytes;
        for (const char16_t c : v.name) {
            bytes.push_back(static_cast<char>(c & 0xFF));
            bytes.push_back(static_cast<char>(c >> 8));
        }
        const std::string name = text::utf16le_to_utf8(bytes);
        EXPECT_EQ(name, (*names)[i]) << "the same enumeration order";
        for (const auto& [expected_name, value] : values) {
            if (expected_name != name) continue;
            ++matched;
            EXPECT_EQ(v.type, static_cast<std::uint32_t>(value.type)) << name;
            EXPECT_EQ(v.data, value.data) << name;
        }
    }
    EXPECT_EQ(matched, std::size(values));
    EXPECT_TRUE(lone_seen);
    EXPECT_EQ(os.reg_enum_values(RegRoot::CurrentUser, key.path() + "\\missing"), std::nullopt);
}

// Failures carry the system's message and say whether the key or the value failed.
TEST_F(WinRegistry, FailuresNameTheKeyOrTheValue) {
    const auto missing_key = os.reg_delete_value(RegRoot::CurrentUser, key.path() + "\\no", "x");
    EXPECT_EQ(missing_key.error, ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(missing_key.at_key);
    EXPECT_FALSE(missing_key.message.empty());
    ASSERT_TRUE(
        os.reg_set(RegRoot::CurrentUser, key.path(), "v", {RegType::Dword, dword_bytes(1)}).ok());
    const auto missing_value = os.reg_delete_value(RegRoot::CurrentUser, key.path(), "x");
    EXPECT_EQ(missing_value.error, ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(missing_value.at_key);
    EXPECT_FALSE(missing_value.message.empty());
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

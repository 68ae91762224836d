// The start-up entries of the three Run keys on the simulated machine: scopes, approval
// values, the protected and heavy words and how commands are decoded.
#include "monitor/startup.h"

#include <gtest/gtest.h>

#include "core/text.h"
#include "platform/simwin/machine.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

using platform::RegRoot;
using platform::RegType;
using platform::RegValue;

// The same path serves both registry roots: under the current user it is the "usuario" scope,
// under the local machine "equipo". The 32-bit path below counts only under the local machine.
constexpr const char* kRun = R"(Software\Microsoft\Windows\CurrentVersion\Run)";
constexpr const char* kRun32 = R"(Software\WOW6432Node\Microsoft\Windows\CurrentVersion\Run)";
constexpr const char* kApproved =
    R"(Software\Microsoft\Windows\CurrentVersion\Explorer\StartupApproved\Run)";
constexpr const char* kApproved32 =
    R"(Software\Microsoft\Windows\CurrentVersion\Explorer\StartupApproved\Run32)";

// Text as the registry stores it, in UTF-16LE. The type can be changed because the reader must
// handle the same bytes under other types.
RegValue sz(std::string_view s, RegType type = RegType::Sz) {
    return platform::reg_sz(s, type);
}

RegValue bin(std::string bytes) {
    return {RegType::Binary, std::move(bytes)};
}

// Only the first byte varies and the rest are zero, so a change in the result can come only from
// that byte.
std::string twelve(char first) {
    std::string b(12, '\0');
    b[0] = first;
    return b;
}

// A machine whose Run and approval keys hold only what a test puts there.
class StartupEntries : public ::testing::Test {
  protected:
    testing::TempDir tmp;
    simwin::SimMachine m{tmp.path() / "sim"};

    // A new machine comes with start-up entries of its own, which would mix with those of a test.
    // Each key is removed under both roots, and the result is ignored so that a key that is not
    // there does not fail the setup.
    void SetUp() override {
        for (const RegRoot root : {RegRoot::CurrentUser, RegRoot::LocalMachine}) {
            for (const char* key : {kRun, kRun32, kApproved, kApproved32}) {
                (void)m.registry().delete_tree(root, key);
            }
        }
    }
    // A failed ASSERT leaves only this helper, not the calling test: the test is marked as failed
    // but runs on. The macro also requires the function to return void.
    void put(RegRoot root, const char* key, const std::string& name, const RegValue& v) {
        ASSERT_TRUE(m.registry().set(root, key, name, v).ok());
    }
    // Reads the registry afresh on each call, which lets a test change a key and look again.
    std::vector<StartupItem> read() { return read_startup_entries(m); }
};

TEST_F(StartupEntries, NoEntriesAndNoKeysGiveNothing) {
    EXPECT_TRUE(read().empty());
    // An approval value with no Run entry of that name must not create a row.
    put(RegRoot::CurrentUser, kApproved, "Huerfano", bin(twelve('\x03')));
    EXPECT_TRUE(read().empty());
}

// Approval values decide by the low bit of their first byte; any other form leaves the entry
// enabled.
TEST_F(StartupEntries, ApprovalParity) {
    struct Case {
        const char* name;
        // Empty means that no approval value is written at all, which differs from one with no
        // bytes.
        std::optional<RegValue> approval;
        bool enabled;
    };
    // Even first bytes (2, 6) leave the entry enabled and odd ones (3, 7) disable it, and a single
    // byte is enough. The Dword and the text also start with an odd 3 but stay enabled, because
    // only binary values decide. The Dword's length is given explicitly, since its zero bytes
    // would otherwise end the string.
    const Case cases[] = {
        {"SinValor", std::nullopt, true},
        {"Dos", bin(twelve('\x02')), true},
        {"Tres", bin(twelve('\x03')), false},
        {"Seis", bin(twelve('\x06')), true},
        {"Siete", bin(twelve('\x07')), false},
        {"UnByteImpar", bin("\x01"), false},
        {"Vacio", bin(""), true},
        {"Dword", RegValue{RegType::Dword, std::string("\x03\0\0\0", 4)}, true},
        {"Texto", sz("\x03"), true},
    };
    for (const Case& c : cases) {
        put(RegRoot::CurrentUser, kRun, c.name, sz("C:\\x.exe"));
        if (c.approval) put(RegRoot::CurrentUser, kApproved, c.name, *c.approval);
    }
    // Rows are matched to cases by index, so this also relies on entries coming back in the order
    // they were written.
    const auto items = read();
    ASSERT_EQ(items.size(), std::size(cases));
    for (std::size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].name, cases[i].name);
        EXPECT_EQ(items[i].enabled, cases[i].enabled) << cases[i].name;
    }
}

// Each scope reads its own key and its own approval key; one name in two scopes gives two
// rows, each with its own approval.
TEST_F(StartupEntries, ScopesAndTheirApprovalKeys) {
    put(RegRoot::CurrentUser, kRun, "Doble", sz("C:\\u.exe"));
    put(RegRoot::LocalMachine, kRun, "Doble", sz("C:\\m.exe"));
    put(RegRoot::LocalMachine, kRun32, "Doble", sz("C:\\m32.exe"));
    // Each entry disabled only where its own scope's key says so.
    put(RegRoot::LocalMachine, kApproved, "Doble", bin(twelve('\x03')));
    // A decoy: no scope takes its approval from the 32-bit key under the current user, so the odd
    // 3 here must disable nothing.
    put(RegRoot::CurrentUser, kApproved32, "Doble", bin(twelve('\x03')));
    put(RegRoot::LocalMachine, kApproved32, "Doble", bin(twelve('\x02')));

    const auto items = read();
    ASSERT_EQ(items.size(), 3u);
    // Rows come grouped by scope in this order: user, machine, 32-bit machine.
    const std::tuple<const char*, const char*, bool> expected[] = {
        {"usuario", "C:\\u.exe", true},
        {"equipo", "C:\\m.exe", false},
        {"equipo (32 bits)", "C:\\m32.exe", true},
    };
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(items[i].scope, std::get<0>(expected[i]));
        EXPECT_EQ(items[i].command, std::get<1>(expected[i]));
        EXPECT_EQ(items[i].enabled, std::get<2>(expected[i])) << items[i].scope;
    }

    // The scope is matched exactly. Anything else, such as "Equipo" with a capital or an empty
    // text, falls back to the current user's key.
    const std::tuple<const char*, Hive, const char*> keys[] = {
        {"equipo (32 bits)", Hive::Hklm, kApproved32},
        {"equipo", Hive::Hklm, kApproved},
        {"usuario", Hive::Hkcu, kApproved},
        {"Equipo", Hive::Hkcu, kApproved},
        {"", Hive::Hkcu, kApproved},
    };
    for (const auto& [scope, hive, key] : keys) {
        EXPECT_EQ(startup_approved_key(scope), std::make_pair(hive, std::string(key))) << scope;
    }
}

TEST_F(StartupEntries, ProtectedAndHeavyWords) {
    struct Case {
        const char* name;
        const char* command;
        bool is_protected;
        bool heavy;
    };
    // The protected words are looked for in both the name and the command: Helper matches through
    // its NVIDIA folder, Radeon Software through its name. The heavy words are looked for in the
    // name alone, so Launcher is not heavy although it starts steam.exe. Neither search minds
    // upper or lower case.
    const Case cases[] = {
        {"SecurityHealth", "%windir%\\system32\\SecurityHealthSystray.exe", true, false},
        {"Helper", "\"C:\\Program Files\\NVIDIA\\Helper.exe\"", true, false},
        {"Utilidad", "C:\\Program Files\\AMD\\x.exe", true, false},
        {"Gamdom", "C:\\x.exe", true, false},  // "amd" inside a longer word
        {"Steam", "C:\\Steam\\steam.exe -silent", false, true},
        {"DISCORD", "C:\\d.exe", false, true},
        {"Launcher", "C:\\Program Files\\Steam\\steam.exe", false, false},
        {"Creative Cloud", "C:\\cc.exe", false, true},
        {"Radeon Software", "C:\\r.exe", true, false},
        {"Spotify Web Helper", "C:\\s.exe", false, true},
        {"Nada", "C:\\nada.exe", false, false},
        // Full lower-casing: the Kelvin sign lowers to "k".
        {"S\xe2\x84\xaaYPE", "C:\\x.exe", false, true},
    };
    for (const Case& c : cases) put(RegRoot::CurrentUser, kRun, c.name, sz(c.command));
    const auto items = read();
    ASSERT_EQ(items.size(), std::size(cases));
    for (std::size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(items[i].is_protected, cases[i].is_protected);
        EXPECT_EQ(items[i].heavy_hint, cases[i].heavy);
    }
}

// Data is read as UTF-16LE text whatever its type, its NULs dropped, unexpanded, trimmed;
// values with a non-standard type or a name that is not valid UTF-16 are left out.
TEST_F(StartupEntries, CommandsAndSkippedValues) {
    // 32768 characters take 65536 bytes in UTF-16, to show that a long command is not cut.
    const std::string big_command(32 * 1024, 'a');
    put(RegRoot::CurrentUser, kRun, "Final", sz("C:\\f.exe"));
    put(RegRoot::CurrentUser, kRun, "Expand",
        sz("%ProgramFiles%\\App\\app.exe", RegType::ExpandSz));
    put(RegRoot::CurrentUser, kRun, "Blancos", sz("  C:\\b.exe /x\t "));
    // The NUL sits between two letters: the result must be "ab", so text after a NUL is kept and
    // not taken as finished.
    put(RegRoot::CurrentUser, kRun, "NulDentro",
        {RegType::Binary,
         text::utf8_to_utf16le("a") + std::string(2, '\0') + text::utf8_to_utf16le("b")});
    // Five bytes: two whole characters and half of a third. The leftover byte becomes the
    // replacement character U+FFFD.
    put(RegRoot::CurrentUser, kRun, "Impar", {RegType::Sz, text::utf8_to_utf16le("ab") + "c"});
    // A lone high surrogate (0xD800) followed by "x". In the data it becomes U+FFFD, while a
    // broken name, as further below, drops the whole value.
    put(RegRoot::CurrentUser, kRun, "Surrogado", {RegType::Sz, std::string("\x00\xd8x\x00", 4)});
    // The empty name is the key's default value, which is listed like the others.
    put(RegRoot::CurrentUser, kRun, "", sz("C:\\default.exe"));
    // The standard types end at 11 (Qword), so 12 is skipped although its data is readable text;
    // the Qword after it is kept.
    put(RegRoot::CurrentUser, kRun, "TipoRaro", {static_cast<RegType>(12), sz("C:\\r.exe").data});
    put(RegRoot::CurrentUser, kRun, "Qword", {RegType::Qword, sz("C:\\q").data});
    put(RegRoot::CurrentUser, kRun, "Grande", sz(big_command));
    // The name ends in a lone low surrogate, which put() cannot express because it takes a narrow
    // string, so it is added as raw UTF-16.
    m.registry().add_raw_named_value(RegRoot::CurrentUser, kRun, std::u16string{u'x', 0xDC00},
                                     sz("C:\\bad.exe"));

    const auto items = read();
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& i : items) got.emplace_back(i.name, i.command);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Final", "C:\\f.exe"},      {"Expand", "%ProgramFiles%\\App\\app.exe"},
        {"Blancos", "C:\\b.exe /x"}, {"NulDentro", "ab"},
        {"Impar", "ab\xef\xbf\xbd"}, {"Surrogado", "\xef\xbf\xbdx"},
        {"", "C:\\default.exe"},     {"Qword", "C:\\q"},
        {"Grande", big_command},
    };
    // Of the eleven values written nine remain, in the order they were written.
    EXPECT_EQ(got, expected);
}

TEST_F(StartupEntries, AKeyThatRefusesAccessGivesNothing) {
    put(RegRoot::CurrentUser, kRun, "Uno", sz("C:\\1.exe"));
    put(RegRoot::LocalMachine, kRun, "Dos", sz("C:\\2.exe"));
    // Denied only after the values are in place. The refusal empties its own scope and must not
    // stop the reading of the others.
    m.registry().set_denied(RegRoot::CurrentUser, kRun, true);
    const auto items = read();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].name, "Dos");
    // An approval key that refuses access counts as absent: enabled.
    put(RegRoot::LocalMachine, kApproved, "Dos", bin(twelve('\x03')));
    // The value just written would disable the entry, so the enabled result shows that it was not
    // read.
    m.registry().set_denied(RegRoot::LocalMachine, kApproved, true);
    EXPECT_TRUE(read().at(0).enabled);
}

TEST(StartupItems, JsonKeysAndOrder) {
    std::string out;
    // Filled by position. The flags alternate, so swapping two neighbours would show, and the
    // field is_protected appears under the key "protected".
    write_startup_items_json({{"A \"b\"", "C:\\a.exe", "equipo", false, true, false}}, out);
    EXPECT_EQ(out, R"([{"name":"A \"b\"","command":"C:\\a.exe","scope":"equipo","enabled":false,)"
                   R"("protected":true,"heavy_hint":false}])");
}

// A new machine: a name in two scopes, a protected and a heavy entry, a command under an
// NVIDIA folder, a name with brackets and an unexpanded 32-bit command; approvals enabled,
// disabled and missing.
TEST(StartupSeeds, ANewMachineHasEveryKindOfEntry) {
    testing::TempDir tmp;
    // Built without the StartupEntries fixture, whose setup would delete the very entries this
    // test looks at.
    simwin::SimMachine m(tmp.path());
    const auto items = read_startup_entries(m);
    // Searches by name and scope together, because Razer Synapse appears in two scopes with
    // different approvals. The pointer refers into items, which stays unchanged until the test
    // ends, and is null when nothing matches.
    const auto find = [&](std::string_view name, std::string_view scope) -> const StartupItem* {
        for (const auto& i : items) {
            if (i.name == name && i.scope == scope) return &i;
        }
        return nullptr;
    };
    struct Case {
        const char* name;
        const char* scope;
        bool enabled;
        bool is_protected;
        bool heavy;
    };
    // Only these rows are looked up; the total count and the order are not checked, so a new
    // machine may hold further entries.
    const Case cases[] = {
        {"Spotify", "usuario", true, false, true},
        {"Razer Synapse", "usuario", false, false, false},
        {"Razer Synapse", "equipo", true, false, false},
        {"SecurityHealth", "equipo", true, true, false},
        {"NvBackend", "equipo", true, true, false},
        {"[Vendor] Updater", "equipo", true, false, false},
        {"AdobeAAMUpdater-1.0", "equipo (32 bits)", true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.scope);
        const StartupItem* i = find(c.name, c.scope);
        // Must be an ASSERT: it ends the test before the null pointer would be used.
        ASSERT_NE(i, nullptr);
        EXPECT_EQ(i->enabled, c.enabled);
        EXPECT_EQ(i->is_protected, c.is_protected);
        EXPECT_EQ(i->heavy_hint, c.heavy);
    }
    const StartupItem* adobe = find("AdobeAAMUpdater-1.0", "equipo (32 bits)");
    ASSERT_NE(adobe, nullptr);
    EXPECT_TRUE(adobe->command.starts_with("%ProgramFiles%\\"));
    // Text in the registry usually ends in a NUL, which must not reach the command.
    EXPECT_EQ(adobe->command.find('\0'), std::string::npos);
}

}  // namespace
}  // namespace vantrel

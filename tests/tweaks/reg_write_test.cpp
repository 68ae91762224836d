// Registry value lists written through the simulated machine: current-user values at once,
// local-machine values in one elevated script, types kept exactly, deletes literal.
#include "tweaks/reg_write.h"

#include <gtest/gtest.h>

#include "core/text.h"
#include "platform/simwin/machine.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

using platform::RegRoot;
using platform::RegType;
using platform::RegValue;

// On the simulated machine this key already holds a SecurityHealth value under the local machine,
// which the tests of literal deletes count on.
constexpr const char* kApproved =
    R"(Software\Microsoft\Windows\CurrentVersion\Explorer\StartupApproved\Run)";

// The bytes as the registry stores text: UTF-16LE with a two-byte terminator, so "dos" becomes 8
// bytes. The type can be changed to get the same bytes as an ExpandSz.
RegValue sz(std::string_view s, RegType type = RegType::Sz) {
    return {type, text::utf8_to_utf16le(s) + std::string(2, '\0')};
}

RegWrite set(Hive hive, std::string path, std::string name, RegData value) {
    return {hive, std::move(path), std::move(name), std::move(value)};
}
// An absent value is what marks a delete. It is not the same as an empty RegBin, which writes a
// value of zero bytes.
RegWrite del(Hive hive, std::string path, std::string name) {
    return {hive, std::move(path), std::move(name), std::nullopt};
}

// The exact script text is pinned for each form. A delete goes through .NET's DeleteValue, which
// takes the name as it is, and its $false argument keeps a missing value from raising an error; a
// missing key is skipped by if($k).
TEST(MachineRegLine, TheLinesOfEachForm) {
    // Texts stand in single quotes, so an apostrophe is doubled: O'Brien becomes O''Brien. The
    // largest DWORD is printed as 4294967295 and not as -1, and an empty binary still gives a
    // typed array, @().
    const std::pair<RegWrite, std::string> cases[] = {
        {del(Hive::Hklm, kApproved, "[x] y"),
         R"($k=[Microsoft.Win32.Registry]::LocalMachine.OpenSubKey()"
         R"('Software\Microsoft\Windows\CurrentVersion\Explorer\StartupApproved\Run',$true); )"
         R"(if($k){ $k.DeleteValue('[x] y',$false); $k.Close() };)"},
        {del(Hive::Hklm, "SOFTWARE\\O'Brien", "*"),
         R"($k=[Microsoft.Win32.Registry]::LocalMachine.OpenSubKey('SOFTWARE\O''Brien',$true); )"
         R"(if($k){ $k.DeleteValue('*',$false); $k.Close() };)"},
        {set(Hive::Hklm, "SYSTEM\\G", "HwSchMode", RegDword{4294967295u}),
         R"(if(-not (Test-Path 'HKLM:\SYSTEM\G')){New-Item -Path 'HKLM:\SYSTEM\G' -Force | )"
         R"(Out-Null}; New-ItemProperty -Path 'HKLM:\SYSTEM\G' -Name 'HwSchMode' -Value )"
         R"(4294967295 -PropertyType DWord -Force | Out-Null;)"},
        {set(Hive::Hklm, "SOFTWARE\\K", "s", RegStr{"it's"}),
         R"(if(-not (Test-Path 'HKLM:\SOFTWARE\K')){New-Item -Path 'HKLM:\SOFTWARE\K' -Force | )"
         R"(Out-Null}; New-ItemProperty -Path 'HKLM:\SOFTWARE\K' -Name 's' -Value 'it''s' )"
         R"(-PropertyType String -Force | Out-Null;)"},
        {set(Hive::Hklm, "SOFTWARE\\K", "b", RegBin{{3, 0, 0}}),
         R"(if(-not (Test-Path 'HKLM:\SOFTWARE\K')){New-Item -Path 'HKLM:\SOFTWARE\K' -Force | )"
         R"(Out-Null}; New-ItemProperty -Path 'HKLM:\SOFTWARE\K' -Name 'b' -Value )"
         R"(([byte[]]@(3,0,0)) -PropertyType Binary -Force | Out-Null;)"},
        {set(Hive::Hklm, "SOFTWARE\\K", "e", RegBin{}),
         R"(if(-not (Test-Path 'HKLM:\SOFTWARE\K')){New-Item -Path 'HKLM:\SOFTWARE\K' -Force | )"
         R"(Out-Null}; New-ItemProperty -Path 'HKLM:\SOFTWARE\K' -Name 'e' -Value )"
         R"(([byte[]]@()) -PropertyType Binary -Force | Out-Null;)"},
    };
    for (const auto& [write, line] : cases) EXPECT_EQ(machine_reg_line(write), line);
}

// The directory is declared before the machine that lives in it, so it exists first and is removed
// last.
class WriteRegValues : public ::testing::Test {
  protected:
    testing::TempDir tmp;
    simwin::SimMachine m{tmp.path() / "sim"};
    Elevation elevation;

    Status write(const std::vector<RegWrite>& writes) {
        return write_reg_values(m, elevation, writes);
    }
    // Gives no value when the name is missing, which the tests use to show that something was not
    // written.
    std::optional<RegValue> get(RegRoot root, const std::string& key, const std::string& name) {
        return m.registry().get(root, key, name);
    }
    void put(RegRoot root, const std::string& key, const std::string& name, const RegValue& v) {
        ASSERT_TRUE(m.registry().set(root, key, name, v).ok());
    }
};

// One consent prompt per list at most, none when only current-user values change or when the
// engine has the rights already.
TEST_F(WriteRegValues, ConsentPromptsPerList) {
    // The case's name doubles as the name of its machine's directory, so the names must differ
    // from one another.
    struct Case {
        const char* name;
        bool elevated;
        std::vector<RegWrite> writes;
        int prompts;
    };
    // The second case also deletes a value from a key that does not exist, which must neither fail
    // nor lead to a prompt. The third puts two values behind a single prompt.
    const Case cases[] = {
        {"empty list", false, {}, 0},
        {"current user only, deletes included",
         false,
         {set(Hive::Hkcu, "Software\\T", "a", RegDword{1}), del(Hive::Hkcu, "Software\\T", "a"),
          del(Hive::Hkcu, "Software\\Falta", "x")},
         0},
        {"two local-machine values",
         false,
         {set(Hive::Hklm, "SOFTWARE\\T", "a", RegDword{1}),
          set(Hive::Hklm, "SOFTWARE\\T", "b", RegStr{"dos"})},
         1},
        {"two local-machine values, elevated",
         true,
         {set(Hive::Hklm, "SOFTWARE\\T", "c", RegDword{1}), del(Hive::Hklm, "SOFTWARE\\T", "a")},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A machine of its own gives each case a prompt count that starts at zero and a registry
        // without the values of the other cases.
        simwin::SimMachine fresh(tmp.path() / c.name);
        fresh.set_elevated(c.elevated);
        Elevation e;
        EXPECT_TRUE(write_reg_values(fresh, e, c.writes));
        EXPECT_EQ(fresh.prompt_count(), c.prompts);
    }
    // Both values of the one prompt are written.
    simwin::SimMachine two(tmp.path() / "two local-machine values");
    // Opening the directory of the third case again shows what that machine left on disk, so the
    // path must match the case's name exactly. "b" is the second value of the list: finding it
    // means the script got past the first.
    EXPECT_EQ(two.registry().get(RegRoot::LocalMachine, "SOFTWARE\\T", "b")->data, sz("dos").data);
}

// Current-user values are written before the elevated script; a failing one stops the list
// before any local-machine value.
TEST_F(WriteRegValues, CurrentUserFirstAndItsFailureStopsTheList) {
    m.registry().set_denied(RegRoot::CurrentUser, "Software\\Cerrada", true);
    // The list mixes both roots on purpose. Current-user values are taken out and written in list
    // order: Abierta succeeds, Cerrada fails, and the call returns before a script is run.
    const auto r = write({set(Hive::Hklm, "SOFTWARE\\T", "a", RegDword{1}),
                          set(Hive::Hkcu, "Software\\Abierta", "ok", RegDword{1}),
                          set(Hive::Hkcu, "Software\\Cerrada", "v", RegDword{1}),
                          set(Hive::Hklm, "SOFTWARE\\T", "b", RegDword{1})});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Software\\Cerrada: Access is denied. (os error 5)");
    // The user is not asked for consent to a list that has already failed.
    EXPECT_EQ(m.prompt_count(), 0);
    // There is no rollback: what was written before the failure stays.
    EXPECT_TRUE(get(RegRoot::CurrentUser, "Software\\Abierta", "ok").has_value());
    // Not even the key was made, although a local-machine value stands first in the list.
    EXPECT_FALSE(m.registry().key_exists(RegRoot::LocalMachine, "SOFTWARE\\T"));
}

// A delete succeeds when the key or the value is missing, and fails on anything else.
TEST_F(WriteRegValues, DeletesFailOnlyOnSomethingOtherThanMissing) {
    // The value has to be put in place before access is denied, since put asserts that its own
    // write succeeds.
    put(RegRoot::CurrentUser, "Software\\Cerrada", "v", sz("x"));
    m.registry().set_denied(RegRoot::CurrentUser, "Software\\Cerrada", true);
    EXPECT_TRUE(write({del(Hive::Hkcu, "Software\\Falta", "v")}));
    EXPECT_TRUE(write({del(Hive::Hkcu, kApproved, "Falta")}));
    // The value exists, so this is a real refusal and not a missing name; the message begins with
    // the key's path.
    const auto denied = write({del(Hive::Hkcu, "Software\\Cerrada", "v")});
    ASSERT_FALSE(denied);
    EXPECT_EQ(denied.error(), "Software\\Cerrada: Access is denied. (os error 5)");

    // The same on the local machine: no key or no value is fine, a key refusing access fails.
    m.set_elevated(true);
    // With the rights already held, these deletes run without a prompt and still take the script's
    // path, so the error further down is the one .NET raises inside the script.
    EXPECT_TRUE(write({del(Hive::Hklm, "SOFTWARE\\Falta", "v")}));
    EXPECT_TRUE(write({del(Hive::Hklm, kApproved, "Falta")}));
    put(RegRoot::LocalMachine, "SOFTWARE\\Cerrada", "v", sz("x"));
    m.registry().set_denied(RegRoot::LocalMachine, "SOFTWARE\\Cerrada", true);
    const auto machine = write({del(Hive::Hklm, "SOFTWARE\\Cerrada", "v")});
    ASSERT_FALSE(machine);
    // The script's error may carry more text around this sentence, so it is searched for and not
    // compared whole.
    EXPECT_NE(machine.error().find("Requested registry access is not allowed."), std::string::npos)
        << machine.error();
}

// Names are taken literally: "[x] y" deletes that value and not "x y", "*" deletes only "*";
// the key's other values (the machine's own SecurityHealth approval) stay.
TEST_F(WriteRegValues, LocalMachineDeletesAreLiteral) {
    // The names are chosen to tell literal from pattern matching: as a wildcard, "[x] y" would
    // match "x y", and "*" would match every value in the key.
    for (const char* name : {"[x] y", "x y", "*", "Otro"}) {
        put(RegRoot::LocalMachine, kApproved, name, {RegType::Binary, std::string(12, '\x03')});
    }
    ASSERT_TRUE(write({del(Hive::Hklm, kApproved, "[x] y")}));
    // The whole list of names is compared, so a delete that took a neighbour with it would show.
    EXPECT_EQ(m.registry().value_names(RegRoot::LocalMachine, kApproved),
              (std::vector<std::string>{"SecurityHealth", "x y", "*", "Otro"}));
    ASSERT_TRUE(write({del(Hive::Hklm, kApproved, "*")}));
    EXPECT_EQ(m.registry().value_names(RegRoot::LocalMachine, kApproved),
              (std::vector<std::string>{"SecurityHealth", "x y", "Otro"}));
    // Consent is asked for once per call: the second write prompts again although it uses the same
    // Elevation object.
    EXPECT_EQ(m.prompt_count(), 2);
}

// Each kind of data is written as its one type, whatever the value held before; nothing else
// is turned into another type.
TEST_F(WriteRegValues, TypesAreWrittenExactly) {
    // A value is first stored as "before", then written from "data", and must end up exactly as
    // "after".
    struct Case {
        const char* name;
        RegValue before;
        RegData data;
        RegValue after;
    };
    // DWORDs are stored with the lowest byte first, so 0x01020304 becomes 04 03 02 01. The bytes
    // 1, 0, 0, 0 equal a DWORD of 1 and must still be written as Binary. Strings with zero bytes
    // are given their length, 4, because the literal alone would end at the first zero.
    const Case cases[] = {
        {"expand to string", sz("%TEMP%", RegType::ExpandSz), RegStr{"%TEMP%"}, sz("%TEMP%")},
        {"qword to binary",
         {RegType::Qword, "12345678"},
         RegBin{{1, 2, 3, 4, 5, 6, 7, 8}},
         {RegType::Binary, "\x01\x02\x03\x04\x05\x06\x07\x08"}},
        {"short dword to dword",
         {RegType::Dword, "\x01\x02"},
         RegDword{0x01020304},
         {RegType::Dword, "\x04\x03\x02\x01"}},
        {"four bytes stay binary",
         {RegType::Dword, std::string("\x01\0\0\0", 4)},
         RegBin{{1, 0, 0, 0}},
         {RegType::Binary, std::string("\x01\0\0\0", 4)}},
        {"largest dword",
         {RegType::Sz, sz("x").data},
         RegDword{4294967295u},
         {RegType::Dword, "\xff\xff\xff\xff"}},
        {"empty binary", {RegType::Sz, sz("x").data}, RegBin{}, {RegType::Binary, ""}},
        {"text with accents", {RegType::Binary, "x"}, RegStr{"Jos\xc3\xa9"}, sz("Jos\xc3\xa9")},
    };
    // Elevated, so that the local-machine round needs no consent.
    m.set_elevated(true);
    // The two roots are written by different means, directly and by script, and both must give the
    // same bytes.
    for (const Hive hive : {Hive::Hkcu, Hive::Hklm}) {
        const RegRoot root = to_root(hive);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (hive == Hive::Hkcu ? " HKCU" : " HKLM"));
            // The value is named after its case, so the cases share a key without overwriting one
            // another; a repeated name would break that.
            put(root, "SOFTWARE\\Tipos", c.name, c.before);
            ASSERT_TRUE(write({set(hive, "SOFTWARE\\Tipos", c.name, c.data)}));
            const auto got = get(root, "SOFTWARE\\Tipos", c.name);
            ASSERT_TRUE(got.has_value());
            EXPECT_EQ(got->type, c.after.type);
            EXPECT_EQ(got->data, c.after.data);
        }
    }
}

// Missing keys are made on the way; a refused prompt writes no local-machine value and its
// error is the call's.
TEST_F(WriteRegValues, KeysAreMadeAndARefusedPromptWritesNothing) {
    // Neither call for the missing parents is made by hand: asking for A\B\C has to produce the
    // keys on the way, under both roots.
    ASSERT_TRUE(write({set(Hive::Hkcu, "Software\\A\\B\\C", "v", RegDword{7}),
                       set(Hive::Hklm, "SOFTWARE\\X\\Y", "v", RegDword{7})}));
    EXPECT_TRUE(get(RegRoot::CurrentUser, "Software\\A\\B\\C", "v").has_value());
    EXPECT_TRUE(get(RegRoot::LocalMachine, "SOFTWARE\\X\\Y", "v").has_value());

    // Refusal is set after the first write, which needed consent for its local-machine value.
    m.set_consent(simwin::Consent::Refuse);
    // The local-machine value is listed first, yet the current-user one is the one that gets
    // written: it is handled before the prompt, and the refusal does not undo it.
    const auto r = write({set(Hive::Hklm, "SOFTWARE\\X\\Y", "w", RegDword{1}),
                          set(Hive::Hkcu, "Software\\A", "w", RegDword{1})});
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("Operacion con permisos de administrador cancelada o fallida. "),
              std::string::npos)
        << r.error();
    EXPECT_FALSE(get(RegRoot::LocalMachine, "SOFTWARE\\X\\Y", "w").has_value());
    EXPECT_TRUE(get(RegRoot::CurrentUser, "Software\\A", "w").has_value());
}

// The elevated script stops at its first failing line.
TEST_F(WriteRegValues, TheElevatedScriptStopsAtItsFirstFailure) {
    m.set_elevated(true);
    put(RegRoot::LocalMachine, "SOFTWARE\\Cerrada", "v", sz("x"));
    m.registry().set_denied(RegRoot::LocalMachine, "SOFTWARE\\Cerrada", true);
    // Both roots' order rules aside, local-machine lines run in list order: "antes" is written,
    // the delete fails, and "despues" is not reached. The first write is not taken back.
    const auto r = write({set(Hive::Hklm, "SOFTWARE\\T", "antes", RegDword{1}),
                          del(Hive::Hklm, "SOFTWARE\\Cerrada", "v"),
                          set(Hive::Hklm, "SOFTWARE\\T", "despues", RegDword{1})});
    ASSERT_FALSE(r);
    EXPECT_TRUE(get(RegRoot::LocalMachine, "SOFTWARE\\T", "antes").has_value());
    EXPECT_FALSE(get(RegRoot::LocalMachine, "SOFTWARE\\T", "despues").has_value());
}

}  // namespace
}  // namespace vantrel

#include "platform/simwin/machine.h"

#include <gtest/gtest.h>

#include "core/text.h"
#include "platform/simwin/codepages.h"
#include "platform/simwin/powershell/syntax.h"
#include "support/temp_dir.h"

namespace vantrel::simwin {
namespace {

using platform::RegRoot;
using platform::RegType;
using vantrel::testing::TempDir;

TEST(SimRegistry, PersistsAndIgnoresCaseOfNames) {
    TempDir tmp;
    {
        SimMachine m(tmp.path());
        ASSERT_TRUE(m.reg_set(RegRoot::CurrentUser, "Software\\Vantrel\\A", "Valor",
                              {RegType::Dword, std::string("\x01\0\0\0", 4)})
                        .ok());
    }
    SimMachine m(tmp.path());
    auto v = m.reg_get(RegRoot::CurrentUser, "SOFTWARE\\vantrel\\a", "VALOR");
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(v->type, RegType::Dword);
    EXPECT_EQ(m.reg_value_names(RegRoot::CurrentUser, "Software\\Vantrel\\A"),
              std::vector<std::string>{"Valor"});
    EXPECT_EQ(m.reg_subkey_names(RegRoot::CurrentUser, "Software\\Vantrel"),
              std::vector<std::string>{"A"});
    EXPECT_EQ(m.reg_subkey_names(RegRoot::CurrentUser, "Software\\Nope"), std::nullopt);
    EXPECT_EQ(m.reg_delete_value(RegRoot::CurrentUser, "Software\\Vantrel\\A", "valor").error, 0u);
    EXPECT_EQ(m.reg_delete_value(RegRoot::CurrentUser, "Software\\Vantrel\\A", "valor").error, 2u);
}

TEST(SimRegistry, LocalMachineWritesNeedRights) {
    TempDir tmp;
    SimMachine m(tmp.path());
    const platform::RegValue v{RegType::Sz, vantrel::text::utf8_to_utf16le("x")};
    EXPECT_EQ(m.reg_set(RegRoot::LocalMachine, "SOFTWARE\\X", "v", v).error, 5u);
    m.set_elevated(true);
    EXPECT_TRUE(m.reg_set(RegRoot::LocalMachine, "SOFTWARE\\X", "v", v).ok());
}

TEST(SimMachine, EnvironmentIsRootedInTheMachineUnlessSetOrChanged) {
    TempDir tmp;
    SimMachine m(tmp.path());
    const auto local = m.env("LOCALAPPDATA");
    if (!std::getenv("LOCALAPPDATA")) {
        ASSERT_TRUE(local.has_value());
        EXPECT_TRUE(local->starts_with(tmp.path().string()));
    }
    m.set_env("LOCALAPPDATA", std::nullopt);
    EXPECT_EQ(m.env("LOCALAPPDATA"), std::nullopt);
    m.set_env("USERPROFILE", "X:\\elsewhere");
    // Known folders come from the system, never from variables.
    EXPECT_EQ(m.known_folder(platform::KnownFolder::Profile), tmp.path() / "C/Users/Jugador");
}

TEST(SimMachine, WindowsProgramNamesNeverReachTheHost) {
    TempDir tmp;
    SimMachine m(tmp.path());
    for (const char* p : {"sh", "ls", "/bin/sh"}) {
        auto r = m.run(p, {"-c", "echo host"});
        ASSERT_TRUE(std::holds_alternative<platform::StartFailure>(r)) << p;
        EXPECT_EQ(std::get<platform::StartFailure>(r).code, 2);
    }
    // Windows programs the host also has are answered by the machine's own.
    for (const char* p : {"whoami", "curl.exe"}) {
        auto r = m.run(p, {"-c", "echo host"});
        ASSERT_TRUE(std::holds_alternative<platform::ProgramExit>(r)) << p;
        EXPECT_NE(std::get<platform::ProgramExit>(r).exit_code, 0u) << p;
        EXPECT_EQ(std::get<platform::ProgramExit>(r).out.find("host"), std::string::npos) << p;
    }
    auto ps = m.run("powershell.exe", {"-NoProfile", "-Command", "Write-Output 'hola'"});
    ASSERT_TRUE(std::holds_alternative<platform::ProgramExit>(ps));
    EXPECT_EQ(std::get<platform::ProgramExit>(ps).out, "hola\r\n");
}

TEST(SimMachine, ConsoleBytesAreReadInTheOemCodePage) {
    TempDir tmp;
    SimMachine m(tmp.path());
    EXPECT_EQ(to_cp850("José"), "Jos\x82");
    EXPECT_EQ(m.decode_console_output("Jos\x82"), "José");
    EXPECT_EQ(to_cp1252("José €"), "Jos\xE9 \x80");
}

TEST(PsLiteral, ReadsWhatPsQuoteWrites) {
    std::size_t pos = 0;
    EXPECT_EQ(read_ps_literal("'a''b' rest", pos), "a'b");
    EXPECT_EQ(pos, 6u);
    EXPECT_EQ(whole_ps_literal("'x\u2019\u2019y'"), "x\u2019y");
    EXPECT_EQ(whole_ps_literal("'unterminated"), std::nullopt);
    EXPECT_EQ(whole_ps_literal("'a' extra"), std::nullopt);
    EXPECT_EQ(whole_ps_literal("''"), "");
}

}  // namespace
}  // namespace vantrel::simwin

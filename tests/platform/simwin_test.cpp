#include "platform/simwin/machine.h"

#include <gtest/gtest.h>

#include "core/programs.h"
#include "core/text.h"
#include "platform/simwin/codepages.h"
#include "platform/simwin/powershell/cim.h"
#include "platform/simwin/powershell/syntax.h"
#include "platform/simwin/powershell/template.h"
#include "platform/simwin/processes.h"
#include "platform/simwin/ps_json.h"
#include "platform/simwin/users.h"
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

std::string utf16z(std::string_view s) {
    return vantrel::text::utf8_to_utf16le(s) + std::string(2, '\0');
}

// Values enumerate in the order they were first set, whatever their names; setting one again
// keeps its place, and one deleted and set again goes last.
TEST(SimRegistry, EnumeratesValuesInTheOrderTheyWereFirstSet) {
    TempDir tmp;
    SimMachine m(tmp.path());
    const std::string key = "Software\\Vantrel\\Orden";
    for (const char* name : {"zeta", "Alfa", "", "medio"}) {
        ASSERT_TRUE(m.reg_set(RegRoot::CurrentUser, key, name, {RegType::Sz, utf16z(name)}).ok());
    }
    ASSERT_TRUE(m.reg_set(RegRoot::CurrentUser, key, "ALFA", {RegType::Qword, "12345678"}).ok());
    ASSERT_TRUE(m.reg_delete_value(RegRoot::CurrentUser, key, "zeta").ok());
    ASSERT_TRUE(m.reg_set(RegRoot::CurrentUser, key, "zeta", {RegType::Dword, "1234"}).ok());

    const auto values = m.reg_enum_values(RegRoot::CurrentUser, key);
    ASSERT_TRUE(values.has_value());
    std::vector<std::u16string> names;
    for (const auto& v : *values) names.push_back(v.name);
    // A name set again keeps the case it was first given.
    EXPECT_EQ(names, (std::vector<std::u16string>{u"ALFA", u"", u"medio", u"zeta"}));
    EXPECT_EQ((*values)[0].type, 11u);
    EXPECT_EQ((*values)[0].data, "12345678");
    EXPECT_EQ((*values)[1].data, utf16z(""));
    EXPECT_EQ(m.reg_value_names(RegRoot::CurrentUser, key),
              (std::vector<std::string>{"ALFA", "", "medio", "zeta"}));
    EXPECT_EQ(m.reg_enum_values(RegRoot::CurrentUser, key + "\\Falta"), std::nullopt);
}

// Types are kept as numbers (any number) with their bytes as they are; data of any length.
TEST(SimRegistry, KeepsAnyTypeNumberAndDataOfAnyLength) {
    TempDir tmp;
    SimMachine m(tmp.path());
    const std::string big(64 * 1024 + 3, '\x7f');
    ASSERT_TRUE(m.reg_set(RegRoot::CurrentUser, "Software\\T", "grande",
                          {static_cast<RegType>(0x4242), big})
                    .ok());
    const auto values = m.reg_enum_values(RegRoot::CurrentUser, "Software\\T");
    ASSERT_TRUE(values.has_value());
    ASSERT_EQ(values->size(), 1u);
    EXPECT_EQ((*values)[0].type, 0x4242u);
    EXPECT_EQ((*values)[0].data, big);
}

// The knobs: a key that refuses everyone, and a value named by raw UTF-16 units.
TEST(SimRegistry, DeniedKeysAndRawNames) {
    TempDir tmp;
    SimMachine m(tmp.path());
    const std::string key = "Software\\Cerrada";
    ASSERT_TRUE(m.reg_set(RegRoot::CurrentUser, key, "v", {RegType::Sz, utf16z("x")}).ok());
    m.registry().add_raw_named_value(RegRoot::CurrentUser, key, std::u16string{u'a', 0xD800},
                                     {RegType::Sz, utf16z("raro")});
    const auto values = m.reg_enum_values(RegRoot::CurrentUser, key);
    ASSERT_TRUE(values.has_value());
    ASSERT_EQ(values->size(), 2u);
    EXPECT_EQ((*values)[1].name, (std::u16string{u'a', 0xD800}));

    m.registry().set_denied(RegRoot::CurrentUser, key, true);
    EXPECT_EQ(m.reg_enum_values(RegRoot::CurrentUser, key), std::nullopt);
    EXPECT_EQ(m.reg_get(RegRoot::CurrentUser, key, "v"), std::nullopt);
    const auto set = m.reg_set(RegRoot::CurrentUser, key, "v", {RegType::Sz, utf16z("y")});
    EXPECT_EQ(set.error, 5u);
    EXPECT_TRUE(set.at_key);
    EXPECT_EQ(set.message, "Access is denied.");
    EXPECT_EQ(m.reg_delete_value(RegRoot::CurrentUser, key, "v").error, 5u);
    m.registry().set_denied(RegRoot::CurrentUser, key, false);
    EXPECT_TRUE(m.reg_get(RegRoot::CurrentUser, key, "v").has_value());
}

TEST(SimRegistry, FailuresSayWhetherTheKeyOrTheValueFailed) {
    TempDir tmp;
    SimMachine m(tmp.path());
    ASSERT_TRUE(
        m.reg_set(RegRoot::CurrentUser, "Software\\K", "v", {RegType::Sz, utf16z("x")}).ok());
    struct Case {
        RegRoot root;
        bool elevated;
        std::string key;
        std::string name;
        std::uint32_t error;
        bool at_key;
    };
    const Case cases[] = {
        {RegRoot::CurrentUser, false, "Software\\Falta", "v", 2, true},
        {RegRoot::CurrentUser, false, "Software\\K", "otro", 2, false},
        {RegRoot::LocalMachine, false, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run",
         "SecurityHealth", 5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key + "\\" + c.name);
        m.set_elevated(c.elevated);
        const auto s = m.reg_delete_value(c.root, c.key, c.name);
        EXPECT_EQ(s.error, c.error);
        EXPECT_EQ(s.at_key, c.at_key);
        EXPECT_FALSE(s.message.empty());
    }
    // The local machine's values stay readable without rights.
    EXPECT_TRUE(m.reg_get(RegRoot::LocalMachine,
                          "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", "SecurityHealth")
                    .has_value());
}

// A new machine holds what Windows leaves before any tweak; a value changed or deleted since
// stays so on the next start.
TEST(SimRegistry, NewMachinesAreSeededOnce) {
    TempDir tmp;
    {
        SimMachine m(tmp.path());
        const std::pair<const char*, const char*> mouse[] = {
            {"MouseSpeed", "1"}, {"MouseThreshold1", "6"}, {"MouseThreshold2", "10"}};
        for (const auto& [name, text] : mouse) {
            const auto v = m.reg_get(RegRoot::CurrentUser, "Control Panel\\Mouse", name);
            ASSERT_TRUE(v.has_value()) << name;
            EXPECT_EQ(v->type, RegType::Sz);
            EXPECT_EQ(v->data, utf16z(text));
        }
        const auto hags =
            m.reg_get(RegRoot::LocalMachine, "SYSTEM\\CurrentControlSet\\Control\\GraphicsDrivers",
                      "HwSchMode");
        ASSERT_TRUE(hags.has_value());
        EXPECT_EQ(hags->type, RegType::Dword);
        EXPECT_EQ(hags->data, std::string("\x01\0\0\0", 4));
        EXPECT_EQ(m.reg_value_names(RegRoot::CurrentUser, "Software\\Microsoft\\GameBar"),
                  std::vector<std::string>{"AllowAutoGameMode"});
        ASSERT_TRUE(
            m.reg_delete_value(RegRoot::CurrentUser, "Control Panel\\Mouse", "MouseSpeed").ok());
    }
    SimMachine m(tmp.path());
    EXPECT_EQ(m.reg_get(RegRoot::CurrentUser, "Control Panel\\Mouse", "MouseSpeed"), std::nullopt);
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
    auto ps = m.run("powershell.exe", powershell_arguments("Write-Output 'hola'"));
    ASSERT_TRUE(std::holds_alternative<platform::ProgramExit>(ps));
    EXPECT_EQ(std::get<platform::ProgramExit>(ps).out, "hola\r\n");
}

platform::ProgramExit exited(const platform::RunOutcome& r) {
    EXPECT_TRUE(std::holds_alternative<platform::ProgramExit>(r));
    return std::holds_alternative<platform::ProgramExit>(r) ? std::get<platform::ProgramExit>(r)
                                                            : platform::ProgramExit{};
}

// PowerShell answers only the two command lines it is started with: the engine's runs and the
// elevated start's. A run that loses a switch or the output-encoding line is refused.
TEST(SimMachine, PowerShellTakesOnlyTheCommandLinesItIsStartedWith) {
    TempDir tmp;
    SimMachine m(tmp.path());
    const std::string prefix =
        "[Console]::OutputEncoding=[Text.Encoding]::UTF8;$ProgressPreference='SilentlyContinue';";
    const std::string script = "Write-Output 'hola'";
    const std::string encoded = text::base64_encode(text::utf8_to_utf16le(script));
    using Args = std::vector<std::string>;
    const Args accepted[] = {
        {"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-Command",
         prefix + script},
        {"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-EncodedCommand", encoded},
    };
    for (const auto& args : accepted) {
        const auto r = exited(m.run("powershell", args));
        EXPECT_EQ(r.exit_code, 0u) << args[4] << ": " << r.err;
        EXPECT_EQ(r.out, "hola\r\n") << args[4];
    }
    const Args refused[] = {
        {"-Command", prefix + script},
        {"-NoProfile", "-Command", prefix + script},
        {"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-Command", script},
        {"-NonInteractive", "-NoProfile", "-ExecutionPolicy", "Bypass", "-Command",
         prefix + script},
        {"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Unrestricted", "-Command",
         prefix + script},
        {"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-Command", prefix, script},
        {"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-File", prefix + script},
        {"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-EncodedCommand",
         prefix + script},
        {"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-EncodedCommand", "QQ=="},
        {},
    };
    for (const auto& args : refused) {
        const auto r = exited(m.run("powershell", args));
        std::string shown;
        for (const auto& a : args) shown += a + " ";
        EXPECT_EQ(r.exit_code, 1u) << shown;
        EXPECT_EQ(r.out, "") << shown;
        EXPECT_TRUE(r.err.starts_with("simwin: argumentos de powershell no reconocidos")) << shown;
    }
}

// With -Command or -EncodedCommand and no `exit`, Windows PowerShell 5.1 ends with 1 when `$?`
// is false after the last statement, as it is after an error silenced with -ErrorAction
// SilentlyContinue; an explicit `exit 0` ends with 0 unless an error stopped the script first.
TEST(SimMachine, PowerShellEndsWithTheStatusOfItsLastStatement) {
    TempDir tmp;
    SimMachine m(tmp.path());
    m.set_elevated(true);
    const std::string remove = "Remove-LocalGroupMember -SID 'S-1-5-32-559' -Member " +
                               ps_quote(account_name(m)) + " -ErrorAction SilentlyContinue";
    const std::string add = "Add-LocalGroupMember -SID 'S-1-5-32-559' -Member " +
                            ps_quote(account_name(m)) + " -ErrorAction Stop";
    const auto run = [&](const std::string& script, bool encoded) {
        auto args = powershell_arguments(script);
        if (encoded) {
            args[4] = "-EncodedCommand";
            args[5] = text::base64_encode(text::utf8_to_utf16le(script));
        }
        return exited(m.run("powershell", args));
    };
    struct Case {
        const char* name;
        bool member;  // the account is in the group before the script runs
        std::string script;
        std::uint32_t exit_code;
    };
    const Case cases[] = {
        {"a removal that did its work", true, remove, 0},
        {"a silenced error last", false, remove, 1},
        {"a silenced error last, errors stopping", false, elevated_in_place_script(remove), 1},
        {"a silenced error, then exit 0", false, remove + "; exit 0", 0},
        {"a silenced error, then exit 0, errors stopping", false,
         elevated_in_place_script(remove + "; exit 0"), 0},
        {"an error that stops the script before exit 0", true,
         elevated_in_place_script(add + "; exit 0"), 1},
        {"throw before exit 0", false, "throw 'fallo'; exit 0", 1},
    };
    for (const auto& c : cases) {
        for (const bool encoded : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (encoded ? ", -EncodedCommand" : ", -Command"));
            if (c.member != is_group_member(m, "S-1-5-32-559")) {
                ASSERT_EQ(run(c.member ? add : remove, false).exit_code, 0u);
            }
            ASSERT_EQ(is_group_member(m, "S-1-5-32-559"), c.member);
            const auto r = run(c.script, encoded);
            EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
            EXPECT_EQ(r.err.find("no reconocido"), std::string::npos) << r.err;
        }
    }
}

// Windows starts no program that is not there: a machine without NVIDIA's driver has no
// nvidia-smi, and its start fails with the system's message and number.
TEST(SimMachine, AMissingNvidiaSmiFailsToStart) {
    TempDir tmp;
    SimMachine m(tmp.path());
    const std::vector<std::string> args{"--query-gpu=name", "--format=csv,noheader,nounits"};
    EXPECT_EQ(exited(m.run("nvidia-smi", args)).exit_code, 0u);
    set_machine_profile(m, "no_nvidia");
    const auto r = m.run("nvidia-smi", args);
    ASSERT_TRUE(std::holds_alternative<platform::StartFailure>(r));
    EXPECT_EQ(std::get<platform::StartFailure>(r).message,
              "The system cannot find the file specified.");
    EXPECT_EQ(std::get<platform::StartFailure>(r).code, 2);
    EXPECT_EQ(m.count_runs("nvidia-smi"), 2);
}

// The inventory names the processors and the memory the live figures show: the host's.
TEST(SimMachine, EveryHardwareProfileHasTheHostsProcessorsAndMemory) {
    TempDir tmp;
    SimMachine m(tmp.path());
    const std::uint64_t threads = m.cpu_times().size() - 1;
    const std::uint64_t total_mb = m.memory().total_bytes / (1024 * 1024);
    ASSERT_GT(threads, 0u);
    for (const char* name :
         {"gaming", "x3d_dual", "nvidia_old", "nvidia_legacy", "no_nvidia", "laptop"}) {
        set_machine_profile(m, name);
        const auto hw = nlohmann::json::parse(inventory_output(m));
        EXPECT_EQ(hw["cpu"]["threads"], threads) << name;
        const auto cores = hw["cpu"]["cores"].get<std::uint64_t>();
        EXPECT_GE(cores, 1u) << name;
        EXPECT_LE(cores, threads) << name;
        // Two CCDs need their cores wherever the host has the processors for them.
        if (std::string_view(name) == "x3d_dual") {
            EXPECT_GE(cores, std::min<std::uint64_t>(threads, 12));
        }
        EXPECT_EQ(hw["ram_total_mb"], total_mb) << name;
        std::uint64_t modules = 0;
        for (const auto& r : hw["ram_modules"]) modules += r["capacity_mb"].get<std::uint64_t>();
        EXPECT_EQ(modules, total_mb) << name;
        EXPECT_EQ(hw["ram_modules"].size(), 2u) << name;
    }
}

// taskkill as the engine runs it, `/PID n /F`; other forms are refused as taskkill refuses them.
TEST(SimMachine, TaskkillTakesThePidAndTheForceSwitch) {
    TempDir tmp;
    SimMachine m(tmp.path());
    const std::string pid = std::to_string(start_sim_process(m, {0, "juego.exe", 0.1, 40}));
    struct Case {
        std::vector<std::string> args;
        std::uint32_t code;
        std::string err;
    };
    const std::string syntax = "ERROR: Invalid syntax. Type \"TASKKILL /?\" for usage.\r\n";
    const Case refused[] = {
        {{"/PID", pid},
         1,
         "ERROR: The process with PID " + pid +
             " could not be terminated.\r\nReason: This process can only be terminated "
             "forcefully (with /F option).\r\n"},
        {{"/F", "/PID", pid}, 1, syntax},
        {{"/PID", pid, "/F", "/T"}, 1, syntax},
        {{"/IM", "juego.exe", "/F"}, 1, syntax},
        {{"/PID", "+" + pid, "/F"}, 1, syntax},
        {{"/PID", pid + "x", "/F"}, 1, syntax},
        {{"/PID", "", "/F"}, 1, syntax},
        {{"/PID", "99999999999", "/F"}, 1, syntax},
        {{pid, "/F"}, 1, syntax},
        {{}, 1, syntax},
    };
    for (const auto& c : refused) {
        const auto r = exited(m.run("taskkill", c.args));
        EXPECT_EQ(r.exit_code, c.code) << c.args.size();
        EXPECT_EQ(r.err, c.err) << c.args.size();
    }
    ASSERT_EQ(sim_processes(m).back().name, "juego.exe");  // still there

    const auto r = exited(m.run("taskkill.exe", {"/pid", pid, "/f"}));  // switches ignore case
    EXPECT_EQ(r.exit_code, 0u) << r.err;
    EXPECT_EQ(r.out, "SUCCESS: The process with PID " + pid + " has been terminated.\r\n");
    EXPECT_NE(sim_processes(m).back().name, "juego.exe");
}

TEST(SimMachine, ConsoleBytesAreReadInTheOemCodePage) {
    TempDir tmp;
    SimMachine m(tmp.path());
    EXPECT_EQ(to_cp850("José"), "Jos\x82");
    EXPECT_EQ(m.decode_console_output("Jos\x82"), "José");
    EXPECT_EQ(to_cp1252("José €"), "Jos\xE9 \x80");
}

TEST(PsJson, StringsAsConvertToJsonOfPowerShell51WritesThem) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"", R"("")"},
        {"Cola de impresi\u00f3n", "\"Cola de impresi\u00f3n\""},  // UTF-8 as it is
        {R"(C:\Program Files "x86")", R"("C:\\Program Files \"x86\"")"},
        {"a\nb\rc\td\be\ff", R"("a\nb\rc\td\be\ff")"},
        {std::string_view("\x01\x1f\0", 3), R"("\u0001\u001f\u0000")"},
        {"<AMD & Co's>", R"("\u003cAMD \u0026 Co\u0027s\u003e")"},
    };
    for (const auto& [text, written] : cases) {
        EXPECT_EQ(ps_json_string(text), written) << text;
        std::string out = "[";
        append_ps_json_string(out, text);
        EXPECT_EQ(out, "[" + std::string(written));
    }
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

// A literal is read only in the form ps_quote writes: what PowerShell would also take (a
// typographic quote opening or closing it, two different quotes standing for one) is not what
// the engine sends.
TEST(PsLiteral, OnlyTheFormPsQuoteWrites) {
    for (const char* v : {"", "it's", "\u2018\u2019\u201a\u201b'",
                          "a\u2019;Start-Process calc;\u2019", "$(Remove-Item C:\\)", "\"`n\r\n"}) {
        EXPECT_EQ(whole_ps_literal(vantrel::ps_quote(v)), v) << v;
    }
    for (const char* refused :
         {"\u2019x'", "'x\u2019", "'a\u2019b'", "'a\u2019'b'", "'a'\u2019b'", "\"x\"", "x"}) {
        EXPECT_EQ(whole_ps_literal(refused), std::nullopt) << refused;
    }
}

// Numbers, GUIDs and SIDs in the one form the engine writes them; a reader stops where its
// form ends, and the template's next text must follow there.
TEST(ScriptValues, AreReadStrictly) {
    using Reader = std::optional<std::string> (*)(std::string_view, std::size_t&);
    struct Case {
        Reader read;
        const char* text;
        std::optional<std::string> value;
        std::size_t end;
    };
    const Case cases[] = {
        {read_ps_number, "37;", "37", 2},
        {read_ps_number, "0", "0", 1},
        {read_ps_number, "-5", "-5", 2},
        {read_ps_number, "12a", "12", 2},
        {read_ps_number, "007", std::nullopt, 0},
        {read_ps_number, "+5", std::nullopt, 0},
        {read_ps_number, "-", std::nullopt, 0},
        {read_ps_number, "1234567890123456789", std::nullopt, 0},
        {read_guid, "381b4222-f694-41f0-9685-ff5bb260df2e)", "381b4222-f694-41f0-9685-ff5bb260df2e",
         36},
        {read_guid, "381B4222-F694-41F0-9685-FF5BB260DF2E", "381B4222-F694-41F0-9685-FF5BB260DF2E",
         36},
        {read_guid, "{381b4222-f694-41f0-9685-ff5bb260df2e}", std::nullopt, 0},
        {read_guid, "381b4222-f694-41f0-9685-ff5bb260df2", std::nullopt, 0},
        {read_guid, "381b4222-f694-41f0-9685-ff5bb260df2e0", std::nullopt, 0},
        {read_guid, "381b4222f694-41f0-9685-ff5bb260df2e", std::nullopt, 0},
        {read_sid, "S-1-5-18)", "S-1-5-18", 8},
        {read_sid, "S-1-5-21-1X-1001", "S-1-5-21-1", 10},
        {read_sid, "S-1-5-", "S-1-5", 5},
        {read_sid, "s-1-5-18", std::nullopt, 0},
        {read_sid, "S-1-05", std::nullopt, 0},
        {read_sid, "S-2-5", std::nullopt, 0},
    };
    for (const auto& c : cases) {
        std::size_t pos = 0;
        EXPECT_EQ(c.read(c.text, pos), c.value) << c.text;
        EXPECT_EQ(pos, c.end) << c.text;
    }
}

TEST(ScriptTemplate, MatchesTheWholeTextWithItsSlots) {
    const Template t(
        "Remove-Item -LiteralPath \u00abliteral:path\u00bb -Force; "
        "if($sd -notlike '*;\u00absid:sid\u00bb)*'){ $n=\u00abnumber:n\u00bb; "
        "$u=\u00abliteral:sid\u00bb; $g='{\u00abguid:plan\u00bb}' }");
    const NestedScript none = [](std::string_view, MatchProgress&) { return false; };
    const std::string ok =
        "Remove-Item -LiteralPath 'C:\\Jos\u00e9''s [x]' -Force; if($sd -notlike '*;S-1-5-18)*'){ "
        "$n=-3; $u='S-1-5-18'; $g='{381b4222-f694-41f0-9685-ff5bb260df2e}' }";
    MatchProgress progress;
    const auto slots = t.match(ok, none, progress);
    ASSERT_TRUE(slots.has_value());
    EXPECT_EQ((*slots)["path"], "C:\\Jos\u00e9's [x]");
    EXPECT_EQ((*slots)["sid"], "S-1-5-18");
    EXPECT_EQ((*slots)["n"], "-3");
    EXPECT_EQ((*slots)["plan"], "381b4222-f694-41f0-9685-ff5bb260df2e");

    struct Miss {
        std::string script;
        std::size_t reached;  // where it stops agreeing
    };
    const std::size_t u = ok.find("$u=");
    const Miss misses[] = {
        {ok + " ", ok.size()},
        {ok.substr(0, ok.size() - 1), ok.size() - 1},
        {"remove" + ok.substr(6), 0},
        {ok.substr(0, u) + "$u='S-1-5-19'" + ok.substr(u + 13), u + 3},  // the same slot differs
        {ok.substr(0, 25) + "\"x\"" + ok.substr(ok.find(" -Force")), 25},
    };
    for (const auto& m : misses) {
        MatchProgress p;
        EXPECT_FALSE(t.match(m.script, none, p).has_value()) << m.script;
        EXPECT_EQ(p.reached, m.reached) << m.script;
    }
}

// A wrapper's body is a whole script of its own; a difference inside it is reported there.
TEST(ScriptTemplate, AScriptSlotHoldsAWholeKnownScript) {
    const Template t("try { \u00abscript:body\u00bb } catch { exit 1 }");
    const NestedScript known = [](std::string_view body, MatchProgress& p) {
        const std::string_view script = "Write-Output 'a } catch { exit 1 }'";
        const auto same = std::mismatch(body.begin(), body.end(), script.begin(), script.end());
        p.reached = static_cast<std::size_t>(same.first - body.begin());
        p.within = "Write-Output";
        return body == script;
    };
    MatchProgress p;
    const auto slots =
        t.match("try { Write-Output 'a } catch { exit 1 }' } catch { exit 1 }", known, p);
    ASSERT_TRUE(slots.has_value());
    EXPECT_EQ((*slots)["body"], "Write-Output 'a } catch { exit 1 }'");

    MatchProgress miss;
    EXPECT_FALSE(t.match("try { Write-Output 'b' } catch { exit 1 }", known, miss).has_value());
    EXPECT_EQ(miss.reached, 6u + 14u);
    EXPECT_EQ(miss.within, "Write-Output");
}

}  // namespace
}  // namespace vantrel::simwin

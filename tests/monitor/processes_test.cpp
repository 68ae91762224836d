/*
 * Checks how processes are classified, grouped for display, ended and given a priority.
 * Classification, name checks and grouping are tested on plain values. The command tests act on a
 * simulated machine and look at both its process table and its record of started programs, so they
 * show what was sent as well as what came of it. Names are checked before a command acts, and the
 * number returned counts only the processes really changed.
 */
#include "monitor/processes.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>

#include "platform/simwin/machine.h"
#include "platform/simwin/processes.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

using simwin::SimMachine;

// Case and one trailing ".exe" do not matter, so "SVCHOST" and "svchost.exe" agree. Only one
// extension is dropped: "explorer.exe.exe" is an ordinary app although explorer.exe is protected.
// Names in no list fall through to "app".
TEST(ClassifyProcess, ProtectedBackgroundOrApp) {
    struct Case {
        const char* name;
        const char* cls;
    };
    const Case cases[] = {
        {"chrome.exe", "background"},
        {"Chrome.EXE", "background"},
        {"chrome", "background"},
        {"svchost.exe", "protected"},
        {"SVCHOST", "protected"},
        {"dasHost.exe", "protected"},
        {"DASHOST.EXE", "protected"},
        {"Discord.exe", "app"},
        {"DiscordPTB.exe", "background"},
        {"msedge.exe", "background"},
        {"cod24-cod.exe", "protected"},
        {"cod99-cod", "protected"},
        {".exe", "app"},
        {"Memory Compression", "protected"},
        {"OUTLOOK.EXE", "background"},
        {"Creative Cloud.exe", "background"},
        {"notepad.exe", "app"},
        {"vantrel.exe", "protected"},
        {"nvidia app.exe", "protected"},
        {"explorer.exe.exe", "app"},
    };
    for (const auto& c : cases) EXPECT_EQ(classify_process(c.name), c.cls) << c.name;
}

TEST(IsValidProcessName, LettersDigitsAndAFewMarks) {
    const std::string b128(128, 'a');
    const std::string b129(129, 'a');
    // The limit counts bytes, not characters: 64 two-byte letters make 128 bytes and pass, and one
    // more "a" makes 129 and is refused.
    std::string multibyte128;
    while (multibyte128.size() < 128) multibyte128 += "\u00e9";  // two bytes each
    struct Case {
        std::string name;
        bool valid;
    };
    // Letters and digits of any script shown here pass, even the Roman numeral character, but an
    // invalid UTF-8 byte does not. Quotes are refused because the priority command puts the name
    // between single quotes in a script, and * ? [ ] would act as wildcards in Get-Process -Name.
    const Case cases[] = {
        {"Spotify.exe", true},
        {"Creative Cloud", true},
        {"Tool (x64)", true},
        {"my_tool-2.exe", true},
        {"\u30b2\u30fc\u30e0.exe", true},
        {"\u0418\u0433\u0440\u0430", true},
        {"\u0661\u0662.exe", true},
        {"\u2167", true},
        {b128, true},
        {multibyte128, true},
        {"", false},
        {b129, false},
        {multibyte128 + "a", false},
        {"a/b", false},
        {"C:x", false},
        {"*.exe", false},
        {"it's", false},
        {"a\\b", false},
        {"tab\tname", false},
        {"\xff.exe", false},
        {"x?", false},
        {"[a]", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_valid_process_name(c.name), c.valid) << c.name;
}

// Gives the nested braces in the calls below a concrete element type.
std::vector<ProcessSample> table(std::initializer_list<ProcessSample> l) {
    return l;
}
constexpr std::uint64_t MiB = 1024 * 1024;

TEST(ProcessGroups, MergeByLowerCaseNameKeepingTheFirstNameAndTruncatedMemory) {
    // Each Chrome entry holds 1.9 MiB. Adding the bytes first would give 3.8 MiB and show 3,
    // whereas truncating each process first gives 2.
    auto rows = build_process_groups(table({{"Chrome.exe", 40.0f, MiB * 19 / 10},
                                            {"notepad.exe", 0.0f, 50 * MiB},
                                            {"chrome.exe", 20.0f, MiB * 19 / 10},
                                            {"CHROME.EXE", 4.0f, 0}}),
                                     4);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].name, "notepad.exe");
    EXPECT_EQ(rows[1].name, "Chrome.exe");
    EXPECT_EQ(rows[1].count, 3u);
    EXPECT_EQ(rows[1].mem_mb, 2u);        // 1 + 1 + 0, each truncated first
    EXPECT_FLOAT_EQ(rows[1].cpu, 16.0f);  // (40 + 20 + 4) / 4 processors
    EXPECT_EQ(rows[1].class_, "background");
    EXPECT_TRUE(rows[1].can_close);

    // No processors listed counts as one; protected rows cannot be closed.
    rows = build_process_groups(table({{"svchost.exe", 30.0f, MiB}}), 0);
    // With a processor count of 0 the divisor becomes 1, so the 30 % stays as it is instead of
    // being divided by zero.
    EXPECT_FLOAT_EQ(rows[0].cpu, 30.0f);
    EXPECT_EQ(rows[0].class_, "protected");
    EXPECT_FALSE(rows[0].can_close);

    // Unicode lower-casing: these two names are one group.
    rows = build_process_groups(table({{"\u00c9diteur.exe", 0, MiB}, {"\u00e9diteur.exe", 0, MiB}}),
                                1);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].name, "\u00c9diteur.exe");
}

TEST(ProcessGroups, TheHundredLargestThenTheBusyOnesInMemoryOrder) {
    std::vector<ProcessSample> procs;
    for (int i = 0; i < 150; ++i) {
        // Memory falls with i; among the last 50 every fifth uses 1 % CPU or more, one is NaN.
        float cpu = i >= 100 && i % 5 == 0 ? 1.0f : 0.99f;
        // A NaN compares false with any threshold, so this process must not count as busy.
        if (i == 149) cpu = std::nanf("");
        procs.push_back(
            {"p" + std::to_string(i) + ".exe", cpu, static_cast<std::uint64_t>(1000 - i) * MiB});
    }
    const auto rows = build_process_groups(procs, 1);
    // The first 100 rows get in by memory alone, even at 0.99 % CPU. Of the other 50, the ones at
    // exactly 1 % follow: i = 100, 105, ..., 145, which is 10 more and makes 110.
    ASSERT_EQ(rows.size(), 110u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(rows[i].name, "p" + std::to_string(i) + ".exe");
    for (int k = 0; k < 10; ++k)
        EXPECT_EQ(rows[100 + k].name, "p" + std::to_string(100 + 5 * k) + ".exe");

    // Equal memory keeps the order of collection.
    auto tied = build_process_groups(
        table({{"b.exe", 0, MiB}, {"a.exe", 0, MiB}, {"c.exe", 0, 2 * MiB}}), 1);
    // The sort has to be stable: b was collected before a, and their equal memory must not let the
    // name or chance decide.
    EXPECT_EQ(tied[0].name, "c.exe");
    EXPECT_EQ(tied[1].name, "b.exe");
    EXPECT_EQ(tied[2].name, "a.exe");
}

TEST(ProcessGroups, JsonKeysInOrder) {
    ProcessGroup g{"a\"b.exe", 2, 1.5f, 300, "app", true};
    // JSON has no NaN, so a CPU value that is not a number is written as null. The first group
    // covers escaping, with a quote inside its name.
    ProcessGroup n{"x", 1, std::nanf(""), 0, "protected", false};
    std::string out;
    write_process_groups_json({g, n}, out);
    EXPECT_EQ(out,
              "[{\"name\":\"a\\\"b.exe\",\"count\":2,\"cpu\":1.5,\"mem_mb\":300,\"class\":\"app\","
              "\"can_close\":true},"
              "{\"name\":\"x\",\"count\":1,\"cpu\":null,\"mem_mb\":0,\"class\":\"protected\",\"can_"
              "close\":false}]");
}

class ProcessCommands : public ::testing::Test {
  protected:
    testing::TempDir tmp;
    SimMachine m{tmp.path()};

    // Reads the process table afresh at each call and compares names exactly, including case,
    // unlike end_process.
    int count_named(const std::string& name) {
        int n = 0;
        for (const auto& p : m.processes()) n += p.name == name ? 1 : 0;
        return n;
    }
};

TEST_F(ProcessCommands, EndProcessEndsEveryMatchingSimulatedProcess) {
    ASSERT_EQ(count_named("Spotify.exe"), 4);
    // The process ids must be collected before the call, since the processes are gone from the
    // table afterwards.
    std::vector<std::vector<std::string>> expected;
    for (const auto& p : m.processes()) {
        if (p.name == "Spotify.exe") expected.push_back({"/PID", std::to_string(p.pid), "/F"});
    }
    auto r = end_process(m, "SPOTIFY.EXE");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, 4u);
    EXPECT_EQ(count_named("Spotify.exe"), 0);
    EXPECT_EQ(m.count_runs("taskkill"), 4);
    // One forced end by process id each (the machine's taskkill takes no other form).
    std::vector<std::vector<std::string>> sent;
    for (const auto& run : m.runs()) {
        if (run.program == "taskkill.exe") sent.push_back(run.args);
    }
    // Equality here fixes the ids, the arguments and the order, which follows the process table.
    EXPECT_EQ(sent, expected);

    // Names carry their extension: "notepad" matches nothing.
    EXPECT_EQ(*end_process(m, "notepad"), 0u);
    EXPECT_EQ(count_named("notepad.exe"), 1);

    // A protected name is an error, unlike a name that matches nothing, which succeeds with 0.
    auto prot = end_process(m, "explorer.exe");
    ASSERT_FALSE(prot.ok());
    EXPECT_EQ(prot.error(),
              "explorer.exe es un proceso protegido y no se puede cerrar desde la aplicacion");
    EXPECT_FALSE(end_process(m, "a/b.exe").ok());
    EXPECT_EQ(end_process(m, "").error(), "Nombre de proceso no valido");
}

TEST_F(ProcessCommands, TheEngineItselfAndHostProcessesAreNeverEnded) {
    // The engine is listed under its Windows name and skipped; host processes are not listed.
    bool self_listed = false;
    for (const auto& p : m.processes()) {
        self_listed = self_listed || p.pid == static_cast<std::uint32_t>(::getpid());
        EXPECT_NE(p.name, "bash");
        EXPECT_NE(p.name, "systemd");
    }
    EXPECT_TRUE(self_listed);
    EXPECT_FALSE(end_process(m, "Vantrel.exe").ok());  // protected

    // Under any other name the engine's own process is skipped, not ended.
    struct SelfUnderAnotherName : SimMachine {
        using SimMachine::SimMachine;
        // Lists this test's own process under an unprotected name, so only the comparison of
        // process ids can save it. Without that check end_process would send its own id to
        // taskkill.
        std::vector<platform::ProcessInfo> processes() override {
            auto list = SimMachine::processes();
            list.push_back({current_pid(), "helper.exe", 0, 0});
            return list;
        }
    } renamed{tmp.path()};
    EXPECT_EQ(*end_process(renamed, "helper.exe"), 0u);
    EXPECT_EQ(renamed.count_runs("taskkill"), 0);

    // A host pid handed to the machine's taskkill is not found, and nothing is ended.
    const auto parent = static_cast<std::uint32_t>(::getppid());
    EXPECT_FALSE(m.terminate_process(parent));
    auto r = m.run("taskkill.exe", {"/PID", std::to_string(parent), "/F"});
    EXPECT_EQ(std::get<platform::ProgramExit>(r).exit_code, 128u);
    // Signal 0 delivers nothing and only asks whether the process can be signalled, so a result of
    // 0 shows the parent is still there.
    EXPECT_EQ(::kill(static_cast<pid_t>(parent), 0), 0);
}

TEST_F(ProcessCommands, SystemProcessesRefuseAStandardUser) {
    simwin::start_sim_process(m, {0, "updater.exe", 0.1, 40, true, "Normal"});
    EXPECT_EQ(*end_process(m, "updater.exe"), 0u);  // access is denied, not an error
    EXPECT_EQ(count_named("updater.exe"), 1);
    // The same call on the same process now succeeds, which shows that only the missing rights
    // held it back.
    m.set_elevated(true);
    EXPECT_EQ(*end_process(m, "updater.exe"), 1u);
}

TEST_F(ProcessCommands, SetPriorityNamesTheProcessWithoutItsExtension) {
    auto r = set_process_priority(m, "OUTLOOK.EXE", "belownormal");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, 1u);  // the extension is dropped whatever its case
    // Get-Process knows processes by name without ".exe", so a name passed on with its extension
    // would match nothing.
    const auto runs = m.runs();
    EXPECT_NE(runs.back().args.back().find("Get-Process -Name 'OUTLOOK' -ErrorAction"),
              std::string::npos);
    int outlook = 0;
    for (const auto& p : simwin::sim_processes(m)) {
        if (p.name != "OUTLOOK.EXE") continue;
        ++outlook;
        EXPECT_EQ(p.priority, "BelowNormal");
    }
    // The loop's checks also pass when no entry matches, so the count makes sure that the priority
    // was really looked at.
    EXPECT_EQ(outlook, 1);
    EXPECT_EQ(*set_process_priority(m, "chrome.exe", "high"), 11u);
    int chrome = 0;
    for (const auto& p : simwin::sim_processes(m)) {
        if (p.name != "chrome.exe") continue;
        ++chrome;
        EXPECT_EQ(p.priority, "High");
    }
    EXPECT_EQ(chrome, 11);
    EXPECT_EQ(*set_process_priority(m, "NoSuchGame.exe", "high"), 0u);
    // System processes refuse a standard user: they are not counted.
    EXPECT_EQ(*set_process_priority(m, "svchost.exe", "idle"), 0u);
}

TEST_F(ProcessCommands, SetPriorityRefusesOtherClassesAndUnsafeNames) {
    // Classes are matched exactly, in lower case and without spaces. "High" is refused although
    // "high" is accepted, and realtime is refused altogether.
    for (const char* cls : {"realtime", "High", "", "BELOWNORMAL", "normal "}) {
        auto r = set_process_priority(m, "chrome.exe", cls);
        ASSERT_FALSE(r.ok()) << cls;
        EXPECT_EQ(r.error(),
                  "Prioridad no permitida (el modo tiempo real esta deshabilitado por seguridad)");
    }
    // ".exe" has nothing left once the extension is dropped, and the quote or semicolon could
    // change the script the name is placed in.
    for (const char* name : {"it's.exe", ".exe", "", "a*b", "x;Stop-Computer"}) {
        auto r = set_process_priority(m, name, "high");
        ASSERT_FALSE(r.ok()) << name;
        EXPECT_EQ(r.error(), "Nombre de proceso no valido");
    }
    // Every refusal happens before PowerShell is started, so none of these strings reaches a
    // script.
    EXPECT_EQ(m.count_runs("powershell"), 0);
}

}  // namespace
}  // namespace vantrel

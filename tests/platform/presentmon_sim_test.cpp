// The simulated machine's side of the live capture: Windows' command-line splitting, the two
// forms of PresentMon's start through the consent prompt as Windows PowerShell runs them, the
// local group and the sign-in token, and whoami.
#include <gtest/gtest.h>

#include <thread>

#include "core/programs.h"
#include "fps/live_capture.h"
#include "fps/presentmon.h"
#include "platform/simwin/machine.h"
#include "platform/simwin/presentmon.h"
#include "platform/simwin/processes.h"
#include "platform/simwin/store.h"
#include "platform/simwin/users.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The rows hold both kinds of empty input: a pair of quotes with nothing between them yields one
// empty argument, while a line of blanks yields none. A doubled quote inside quotes stands for one
// quote character, and quotes in the middle of a word only protect the blank, so x"y z"w stays one
// argument.
TEST(WindowsCommandLine, SplitsAsWindowsDoes) {
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"a b\tc", {"a", "b", "c"}},
        {"\"a b\" c", {"a b", "c"}},
        {"a\\\\\\\"b", {"a\\\"b"}},           // a\\\"b: one backslash, then a quote
        {"\"a\\\\\\\\\" b", {"a\\\\", "b"}},  // "a\\\\" b: two backslashes before the closing quote
        {"a\\b", {"a\\b"}},                   // backslashes before no quote stay
        {"\"\"", {""}},
        {"\"a\"\"b\"", {"a\"b"}},
        {"  ", {}},
        {"x\"y z\"w", {"xy zw"}},
    };
    for (const auto& [line, want] : cases) {
        EXPECT_EQ(simwin::split_windows_command_line(line), want) << line;
    }
}

// Gives each test its own machine with a PresentMon under a user folder whose name holds a blank;
// the difference between the two launch forms rests on that blank.
class PresentmonScripts : public ::testing::Test {
  protected:
    // The order of these members matters: the machine's root lies inside the temporary folder and
    // the paths below are taken from the machine. Destruction runs backwards, so the machine goes
    // before its folder.
    testing::TempDir tmp;
    simwin::SimMachine m{tmp.path() / "sim"};
    fs::path folder = m.drive() / "Users" / "Ana Mar\u00eda" / "AppData" / "Local" / "Vantrel";
    fs::path pm = folder / "runtime" / "PresentMon.exe";
    fs::path csv = folder / "presentmon-live.csv";

    // Creating the runtime folder also creates its parent, where the CSV is to be written.
    void SetUp() override {
        fs::create_directories(pm.parent_path());
        fs::copy_file(fs::path(VANTREL_BINARY_DIR) / "resources" / "presentmon" / "PresentMon.exe",
                      pm);
        simwin::set_game_running(m, true);
    }
    // Runs after a failed assertion too, so a PresentMon that a test started does not outlive it.
    void TearDown() override { simwin::stop_host_children(m, "PresentMon.exe"); }

    // Throws if powershell did not start at all, so a start failure cannot pass for an exit code.
    platform::ProgramExit run(const std::string& script) {
        auto r = m.run("powershell", powershell_arguments(script));
        return std::get<platform::ProgramExit>(r);
    }
    // The launch as first written: each argument its own literal, no check of $p.
    std::string unquoted_launch() {
        // Start-Process joins the elements of its argument list with blanks and adds no quotes of
        // its own, so quoting each one for PowerShell keeps it whole only as far as Start-Process.
        std::vector<std::string> args = presentmon_common_args("cod.exe");
        args.push_back("--output_file");
        args.push_back(csv.string());
        std::string joined;
        for (const auto& a : args) joined += (joined.empty() ? "" : ",") + ps_quote(a);
        // When the start fails $p stays empty, and reading Id from it prints nothing and raises no
        // error, so the script still ends with exit code 0.
        return "$p=Start-Process -FilePath " + ps_quote(pm.string()) + " -ArgumentList " + joined +
               " -Verb RunAs -WindowStyle Hidden -PassThru; $p.Id";
    }
};

TEST_F(PresentmonScripts, ARefusedPromptFailsOnlyTheCheckedLaunch) {
    m.set_consent(simwin::Consent::Refuse);
    const auto unchecked = run(unquoted_launch());
    EXPECT_EQ(unchecked.exit_code, 0u) << "Windows PowerShell goes on after Start-Process fails";
    EXPECT_EQ(unchecked.out, "");
    EXPECT_NE(unchecked.err.find("The operation was canceled by the user."), std::string::npos);

    const auto checked = run(elevated_launch_script(pm, csv, "cod.exe"));
    EXPECT_EQ(checked.exit_code, 1u);
    EXPECT_EQ(checked.out, "");
    // A refused prompt counts as shown, so the two launches make two.
    EXPECT_EQ(m.prompt_count(), 2);
    EXPECT_TRUE(simwin::running_presentmons(m).empty());
}

TEST_F(PresentmonScripts, OnlyTheQuotedLaunchGetsAPathWithABlankThrough) {
    // Joined with blanks and split again, the path with a blank reaches PresentMon in two
    // pieces: it prints its usage and ends, and no file is written.
    const auto split = run(unquoted_launch());
    ASSERT_EQ(split.exit_code, 0u) << split.err;
    EXPECT_TRUE(testing::eventually([&] { return simwin::running_presentmons(m).empty(); }));
    EXPECT_FALSE(fs::exists(csv));

    const auto whole = run(elevated_launch_script(pm, csv, "cod.exe"));
    ASSERT_EQ(whole.exit_code, 0u) << whole.err;
    const auto pid = parse_process_id(whole.out);
    ASSERT_NE(pid, 0u);
    // The elevated PowerShell starts PresentMon once it runs itself.
    EXPECT_TRUE(testing::eventually([&] { return simwin::running_presentmons(m).size() == 1u; }));
    EXPECT_TRUE(testing::eventually([&] { return fs::exists(csv) && fs::file_size(csv) > 200; }));
    // The id printed is the elevated PowerShell's, which writes the file.
    const auto listed = m.process(pid);
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->name, "powershell.exe");

    // The elevated stop ends the session's holder.
    m.set_elevated(true);
    const auto stop = run(elevated_in_place_script(elevated_stop_script(pm)));
    EXPECT_EQ(stop.exit_code, 0u) << stop.err;
    EXPECT_TRUE(testing::eventually([&] { return simwin::running_presentmons(m).empty(); }));
}

// PresentMon's own output file is opened as _wfopen_s opens it, shared with nobody, and written
// a buffer at a time: nobody can open it while PresentMon runs. The capture's elevated
// PowerShell writes PresentMon's lines to a file it shares for reading, each line at once.
TEST_F(PresentmonScripts, PresentMonsOwnFileIsSharedWithNobodyWhileTheWritersIsReadAsItGrows) {
    m.set_elevated(true);
    const auto stop = [&] {
        const auto r = run(elevated_in_place_script(elevated_stop_script(pm)));
        EXPECT_TRUE(testing::eventually([&] { return simwin::running_presentmons(m).empty(); }));
        return r;
    };
    const auto read = [&](std::string& error) {
        std::uint64_t size = 0;
        return m.read_shared(csv, 0, 1 << 20, size, error);
    };
    std::vector<std::string> args = presentmon_common_args("cod.exe");
    args.push_back("--output_file");
    args.push_back(platform::path_utf8(csv));
    const auto own_file = run("$p=Start-Process -FilePath " + ps_quote(platform::path_utf8(pm)) +
                              " -ArgumentList " + ps_quote(windows_command_line(args)) +
                              " -Verb RunAs -WindowStyle Hidden -PassThru; if($null -eq $p){exit "
                              "1}; $p.Id");
    ASSERT_EQ(own_file.exit_code, 0u) << own_file.err;
    // Many frames written, none of them readable.
    ASSERT_TRUE(testing::eventually([&] { return fs::exists(csv) && fs::file_size(csv) >= 4096; }));
    std::string error;
    EXPECT_FALSE(read(error));
    EXPECT_EQ(error,
              "The process cannot access the file because it is being used by another process.");
    stop();
    error.clear();
    const auto after = read(error);
    ASSERT_TRUE(after) << error;
    EXPECT_TRUE(after->starts_with("Application,ProcessID,"));

    fs::remove(csv);
    const auto writer = run(elevated_launch_script(pm, csv, "cod.exe"));
    ASSERT_EQ(writer.exit_code, 0u) << writer.err;
    // Each line is there as soon as PresentMon has given it, while it runs.
    std::optional<std::string> bytes;
    ASSERT_TRUE(testing::eventually([&] {
        std::string e;
        bytes = read(e);
        return bytes && bytes->find("\r\ncod.exe,") != std::string::npos;
    }));
    EXPECT_TRUE(bytes->starts_with("Application,ProcessID,"));
    EXPECT_TRUE(bytes->ends_with("\r\n")) << "whole lines only";
    EXPECT_EQ(simwin::running_presentmons(m).size(), 1u);
    stop();
}

// PresentMon answers 7 when no session of the name runs (it ended with its game): the bare
// command would leave `$?` false and fail the script; the stop ends with an explicit 0.
TEST_F(PresentmonScripts, AStopAfterPresentMonHasEndedSucceeds) {
    m.set_elevated(true);
    const std::string bare = "& " + ps_quote(platform::path_utf8(fs::absolute(pm))) +
                             " --terminate_existing_session --session_name Vantrel | Out-Null";
    EXPECT_EQ(run(elevated_in_place_script(bare)).exit_code, 1u);
    const auto stop = run(elevated_in_place_script(elevated_stop_script(pm)));
    EXPECT_EQ(stop.exit_code, 0u) << stop.err;
    EXPECT_EQ(stop.err, "");
}

TEST(LocalGroup, WindowsMessagesAndTheSignInToken) {
    struct Case {
        const char* language;
        const char* already;
        const char* not_member;
    };
    const Case cases[] = {
        {"en", "DESKTOP-VANTREL\\Jugador is already a member of group Performance Log Users.",
         "DESKTOP-VANTREL\\Jugador is not a member of group Performance Log Users."},
        {"es",
         "DESKTOP-VANTREL\\Jugador ya es miembro del grupo Usuarios del registro de rendimiento.",
         "DESKTOP-VANTREL\\Jugador no es miembro del grupo Usuarios del registro de rendimiento."},
    };
    for (const auto& c : cases) {
        testing::TempDir tmp;
        testing::write_file(tmp.path() / "machine.json", json{{"language", c.language}}.dump());
        simwin::SimMachine m(tmp.path());
        m.set_elevated(true);
        const std::string member = simwin::account_name(m);
        const auto script = [&](const char* verb, const char* action) {
            return elevated_in_place_script(std::string(verb) + " -SID 'S-1-5-32-559' -Member " +
                                            ps_quote(member) + " -ErrorAction " + action);
        };
        const auto ps = [&](const std::string& s) {
            return std::get<platform::ProgramExit>(m.run("powershell", powershell_arguments(s)));
        };
        const auto groups = [&] { return *run_hidden(m, "whoami", {"/groups"}); };
        EXPECT_EQ(*run_hidden(m, "whoami", {}), "desktop-vantrel\\jugador");

        const auto not_member = ps(script("Remove-LocalGroupMember", "Stop"));
        EXPECT_EQ(not_member.exit_code, 1u);
        EXPECT_NE(not_member.err.find(c.not_member), std::string::npos) << not_member.err;
        // Silenced, the error still leaves `$?` false: the last statement fails the script.
        const auto silenced = ps(script("Remove-LocalGroupMember", "SilentlyContinue"));
        EXPECT_EQ(silenced.exit_code, 1u);
        EXPECT_EQ(silenced.err, "");

        EXPECT_EQ(ps(script("Add-LocalGroupMember", "Stop")).exit_code, 0u);
        EXPECT_TRUE(simwin::is_group_member(m, "S-1-5-32-559"));
        EXPECT_EQ(groups().find("S-1-5-32-559"), std::string::npos) << "until the next sign-in";
        const auto again = ps(script("Add-LocalGroupMember", "Stop"));
        EXPECT_EQ(again.exit_code, 1u);
        EXPECT_NE(again.err.find(c.already), std::string::npos) << again.err;

        simwin::sign_out_and_in(m);
        EXPECT_NE(groups().find("S-1-5-32-559"), std::string::npos);
        EXPECT_EQ(ps(script("Remove-LocalGroupMember", "Stop")).exit_code, 0u);
        EXPECT_NE(groups().find("S-1-5-32-559"), std::string::npos) << "the token keeps it";
        simwin::sign_out_and_in(m);
        EXPECT_EQ(groups().find("S-1-5-32-559"), std::string::npos);

        m.set_elevated(false);
        const auto denied = ps("$ErrorActionPreference='Stop';" + perf_group_add_script(member));
        EXPECT_EQ(denied.exit_code, 1u);
        EXPECT_NE(denied.err.find(c.language == std::string("es") ? "Acceso denegado."
                                                                  : "Access denied."),
                  std::string::npos);
    }
}

}  // namespace
}  // namespace vantrel

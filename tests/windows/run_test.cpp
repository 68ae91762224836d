// Program runs through the Win32 backend: argument quoting, both pipes, exit codes, standard
// input, start failures, time limits, streamed children, and the engine's run_hidden on top.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <mutex>
#include <thread>

#include "child.h"
#include "core/programs.h"

namespace vantrel::wintest {
namespace {

using platform::ProgramExit;
using platform::StartFailure;

class WinRun : public ::testing::Test {
  protected:
    ProgramExit run_child(std::vector<std::string> args, const platform::RunOptions& options = {}) {
        auto outcome = os.run(self_exe(), args, options);
        if (auto* f = std::get_if<StartFailure>(&outcome)) {
            ADD_FAILURE() << "start failed: " << f->message << " (" << f->code << ")";
            return {};
        }
        return std::get<ProgramExit>(outcome);
    }
    platform::WindowsPlatform os;
};

// Each argument arrives whole, exactly as given, through the receiver's own command-line parser.
TEST_F(WinRun, ArgumentsArriveWholeThroughTheStandardQuoting) {
    const std::vector<std::string> args = {
        "plain",
        "two words",
        "",
        "say \"hi\"",
        "\"",
        "trailing\\",
        "C:\\Program Files\\",
        "a\\\\b",
        "back\\\"quote",
        "\\\\\"",
        "tab\there",
        "line\nbreak",
        " leading and trailing ",
        "Jos\xc3\xa9 \xc3\xb1 \xe2\x82\xac",
        "-Command",
        "Write-Output 'x'; exit 3",
    };
    std::vector<std::string> cmd = {"--child-args"};
    cmd.insert(cmd.end(), args.begin(), args.end());
    const auto r = run_child(cmd);
    ASSERT_EQ(r.exit_code, 0u) << r.err;
    EXPECT_EQ(nlohmann::json::parse(r.out).get<std::vector<std::string>>(), args);
}

TEST_F(WinRun, ReadsBothPipesAtOnce) {
    const std::size_t size = 200 * 1024;
    const auto r = run_child({"--child-pipes", std::to_string(size)});
    ASSERT_EQ(r.exit_code, 0u);
    EXPECT_EQ(r.out, std::string(size, 'o'));
    EXPECT_EQ(r.err, std::string(size, 'e'));
}

TEST_F(WinRun, KeepsExitCodesBitForBit) {
    for (const std::uint32_t code : {0u, 1u, 3u, 259u, 0xC0000005u, 0xFFFFFFFFu}) {
        const auto r = run_child({"--child-exit", std::to_string(code)});
        EXPECT_EQ(r.exit_code, code);
    }
}

TEST_F(WinRun, StandardInputIsEmpty) {
    const auto r = run_child({"--child-stdin"});
    EXPECT_EQ(r.exit_code, 0u);
    EXPECT_EQ(r.out, "0");
}

TEST_F(WinRun, FindsABareNameWithExeAdded) {
    auto outcome = os.run("cmd", {"/c", "echo", "hola"});
    ASSERT_TRUE(std::holds_alternative<ProgramExit>(outcome));
    const auto& r = std::get<ProgramExit>(outcome);
    EXPECT_EQ(r.exit_code, 0u);
    EXPECT_EQ(r.out, "hola\r\n");
}

TEST_F(WinRun, StartFailuresCarryTheSystemMessageAndNumber) {
    struct Case {
        std::string program;
        std::vector<std::string> args;
        int code;
    };
    const Case cases[] = {
        {"vantrel-no-such-program", {}, ERROR_FILE_NOT_FOUND},
        {"C:\\no\\such\\folder\\program.exe", {}, ERROR_PATH_NOT_FOUND},
        // A NUL would cut the command line short: the start fails instead.
        {self_exe(), {"--child-args", std::string("a\0b", 3)}, ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : cases) {
        auto outcome = os.run(c.program, c.args);
        ASSERT_TRUE(std::holds_alternative<StartFailure>(outcome)) << c.program;
        const auto& f = std::get<StartFailure>(outcome);
        EXPECT_EQ(f.code, c.code) << c.program;
        EXPECT_FALSE(f.message.empty());
        EXPECT_NE(f.message.back(), '\n');
    }
}

// A child started by another thread never inherits this run's pipes, so it cannot hold them
// open: the short run ends with its own child, not with the long-lived ones started meanwhile.
// The long-lived ones outlast the test (they are ended at its end), so a run held open by one
// would end only when that child ends, and find it gone.
TEST_F(WinRun, ARunIsNotHeldOpenByAnotherThreadsChild) {
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::vector<std::unique_ptr<platform::Child>> sleepers;
    std::thread spawner([&] {
        platform::WindowsPlatform other;
        for (std::size_t started = 0; !stop && started < 60;) {
            auto c = other.spawn(self_exe(), {"--child-sleep", "120000"});
            if (auto* child = std::get_if<std::unique_ptr<platform::Child>>(&c)) {
                std::lock_guard lock(mutex);
                sleepers.push_back(std::move(*child));
                ++started;
            }
        }
    });
    int outlived = -1;  // the first run that ended after a sleeper had
    for (int i = 0; i < 20 && outlived < 0; ++i) {
        const auto r = run_child({"--child-args", "x"});
        EXPECT_EQ(r.out, "[\"x\"]");
        std::lock_guard lock(mutex);
        for (const auto& c : sleepers) {
            if (!os.process(c->pid())) outlived = i;
        }
    }
    EXPECT_EQ(outlived, -1);
    stop = true;
    spawner.join();
    EXPECT_FALSE(sleepers.empty());
    for (auto& c : sleepers) c->kill();
}

TEST_F(WinRun, EndsAChildAfterItsTimeLimit) {
    const auto start = std::chrono::steady_clock::now();
    const auto r = run_child({"--child-sleep", "60000"}, {std::chrono::milliseconds(300)});
    EXPECT_TRUE(r.timed_out);
    EXPECT_FALSE(r.exit_code.has_value());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

TEST_F(WinRun, StreamsAChildsOutputAndEndsIt) {
    {
        auto spawned = os.spawn(self_exe(), {"--child-lines", "500"});
        ASSERT_TRUE(std::holds_alternative<std::unique_ptr<platform::Child>>(spawned));
        auto& child = std::get<std::unique_ptr<platform::Child>>(spawned);
        std::string all;
        for (std::string part; !(part = child->read_some(1000)).empty();) all += part;
        EXPECT_EQ(child->wait(), 0u);
        EXPECT_TRUE(all.starts_with("line 0\nline 1\n"));
        EXPECT_TRUE(all.ends_with("line 499\n"));
    }
    {
        auto spawned = os.spawn(self_exe(), {"--child-sleep", "60000"});
        ASSERT_TRUE(std::holds_alternative<std::unique_ptr<platform::Child>>(spawned));
        auto& child = std::get<std::unique_ptr<platform::Child>>(spawned);
        EXPECT_EQ(child->read_some(100), "ready\n");
        EXPECT_TRUE(os.process(child->pid()).has_value());
        EXPECT_TRUE(child->kill());
        EXPECT_EQ(child->read_some(100), "");
        EXPECT_EQ(child->wait(), 1u);
        EXPECT_TRUE(child->kill());  // once more: it is already gone
    }
    auto missing = os.spawn("vantrel-no-such-program", {});
    ASSERT_TRUE(std::holds_alternative<StartFailure>(missing));
    EXPECT_EQ(std::get<StartFailure>(missing).code, ERROR_FILE_NOT_FOUND);
}

// The engine's program runs on the real backend: output trimmed, errors in their set form.
TEST_F(WinRun, RunHiddenGivesTheEnginesTextsOnWindows) {
    auto ok = run_hidden(os, "cmd", {"/c", "echo.&echo  palabra  &echo."});
    ASSERT_TRUE(ok.ok()) << ok.error();
    EXPECT_EQ(*ok, "palabra");

    auto code1 = run_hidden(os, self_exe(), {"--child-exit", "1"});
    ASSERT_FALSE(code1.ok());
    EXPECT_EQ(code1.error(), self_exe() + " (codigo Some(1)): ");

    auto crash = run_hidden(os, self_exe(), {"--child-exit", "0xC0000005", "  fallo\r\n"});
    ASSERT_FALSE(crash.ok());
    EXPECT_EQ(crash.error(), self_exe() + " (codigo Some(-1073741819)): fallo");

    auto missing = run_hidden(os, "vantrel-no-such-program", {});
    ASSERT_FALSE(missing.ok());
    EXPECT_TRUE(missing.error().starts_with("vantrel-no-such-program: "));
    EXPECT_TRUE(missing.error().ends_with(" (os error 2)"));
}

}  // namespace
}  // namespace vantrel::wintest

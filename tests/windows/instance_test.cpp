// The single-instance guard between processes: one instance per data folder, whatever name the
// folder is reached by; a later start hands its arguments to the first and ends, or, when the
// first does not take them, ends without becoming a second first; the first takes only the
// second-start message, and connections that say nothing do not keep a real start out.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "child.h"
// clang-format off
#include <aclapi.h>  // after windows.h
// clang-format on
#include "support/inbox.h"

namespace vantrel::wintest {
namespace {

namespace fs = std::filesystem;

using vantrel::testing::Inbox;

// A client of the first instance's pipe, opened as any program of the user could.
win::Handle open_pipe(const std::wstring& pipe) {
    win::Handle h;
    for (int i = 0; i < 50 && !h; ++i) {
        h.reset(CreateFileW(pipe.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            0, nullptr));
        if (!h) WaitNamedPipeW(pipe.c_str(), 200);
    }
    return h;
}

class WinInstance : public ::testing::Test {
  protected:
    // Claims the guard of `folder` in a child process, trying for `patience_ms`; answers what
    // the child said.
    std::string claim_in_child(const fs::path& folder, std::vector<std::string> args,
                               int patience_ms = 10000) {
        args.insert(args.begin(),
                    {"--child-claim", platform::path_utf8(folder), std::to_string(patience_ms)});
        auto r = os.run(self_exe(), args);
        if (!std::holds_alternative<platform::ProgramExit>(r)) return "start failed";
        return std::get<platform::ProgramExit>(r).out;
    }
    platform::WindowsPlatform os;
    TestDir dir;
};

TEST_F(WinInstance, ASecondStartHandsOverItsArgumentsAndEnds) {
    Inbox inbox;
    platform::SecondStart self{{"--serve"}, "C:\\"};
    auto claim = os.claim_single_instance(dir.path(), encode_second_start(self), inbox.callback());
    ASSERT_TRUE(claim.guard) << claim.error;
    EXPECT_EQ(claim.error, "");
    EXPECT_FALSE(claim.forwarded);
    EXPECT_TRUE(fs::exists(dir.path() / "instance.lock"));

    EXPECT_EQ(claim_in_child(dir.path(), {"uno", "dos tres", "Jos\xc3\xa9"}), "forwarded");
    ASSERT_TRUE(inbox.wait_for(1));
    EXPECT_EQ(inbox.got()[0].args, (std::vector<std::string>{"uno", "dos tres", "Jos\xc3\xa9"}));
    EXPECT_EQ(inbox.got()[0].cwd, "C:\\Jos\xc3\xa9");

    EXPECT_EQ(claim_in_child(dir.path(), {}), "forwarded");
    ASSERT_TRUE(inbox.wait_for(2));
    EXPECT_TRUE(inbox.got()[1].args.empty());

    // The same folder by other names is the same instance.
    fs::create_directories(dir.path() / "sub");
    std::wstring upper = dir.path().wstring();
    CharUpperBuffW(upper.data(), static_cast<DWORD>(upper.size()));
    std::wstring slashes = dir.path().wstring();
    std::replace(slashes.begin(), slashes.end(), L'\\', L'/');
    for (const fs::path& alias :
         {fs::path(upper), fs::path(slashes), fs::path(dir.path().wstring() + L"\\sub\\..")}) {
        EXPECT_EQ(claim_in_child(alias, {"alias"}), "forwarded") << alias;
    }
    ASSERT_TRUE(inbox.wait_for(5));

    // Another folder is another instance.
    EXPECT_EQ(claim_in_child(dir.path() / "sub", {}), "first");

    // Once the first instance lets go, its lock file is gone and the next start is the first.
    claim.guard.reset();
    EXPECT_FALSE(fs::exists(dir.path() / "instance.lock"));
    EXPECT_EQ(claim_in_child(dir.path(), {}), "first");
}

// The lock's file cannot be deleted or renamed away while the first instance holds it, so no
// later start can lock a file of that name beside it; the pipe is owned by the user, which is
// how a later start knows its user without opening the first's process (an elevated process
// does not let a standard one open it).
TEST_F(WinInstance, TheLockStaysAndThePipeIsTheUsers) {
    Inbox inbox;
    auto claim = os.claim_single_instance(dir.path(), {}, inbox.callback());
    ASSERT_TRUE(claim.guard) << claim.error;
    const fs::path lock = dir.path() / "instance.lock";
    EXPECT_FALSE(DeleteFileW(lock.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_FALSE(MoveFileW(lock.c_str(), (dir.path() / "moved.lock").c_str()));
    EXPECT_TRUE(fs::exists(lock));
    EXPECT_EQ(claim_in_child(dir.path(), {"uno"}), "forwarded");
    ASSERT_TRUE(inbox.wait_for(1));

    const auto pipe = platform::instance_pipe_name(dir.path());
    ASSERT_TRUE(pipe);
    win::Handle h = open_pipe(*pipe);
    ASSERT_TRUE(h) << GetLastError();
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    ASSERT_EQ(GetSecurityInfo(h.get(), SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                              nullptr, nullptr, nullptr, &sd),
              static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(win::sid_text(owner), win::current_user_sid());
    LocalFree(sd);
}

// Whatever else reaches the pipe is dropped, and the guard goes on serving.
TEST_F(WinInstance, TakesOnlyTheSecondStartMessage) {
    Inbox inbox;
    auto claim = os.claim_single_instance(dir.path(), {}, inbox.callback());
    ASSERT_TRUE(claim.guard) << claim.error;

    const auto pipe = platform::instance_pipe_name(dir.path());
    ASSERT_TRUE(pipe);
    for (const std::string& junk :
         {std::string("GET / HTTP/1.1\r\n\r\n"),
          std::string("VANTREL-SECOND-START 1\n{\"args\":5}"),
          std::string("VANTREL-SECOND-START 1\n") + std::string(70000, 'x'), std::string()}) {
        win::Handle h = open_pipe(*pipe);
        ASSERT_TRUE(h) << GetLastError();
        DWORD mode = PIPE_READMODE_MESSAGE;
        SetNamedPipeHandleState(h.get(), &mode, nullptr, nullptr);
        DWORD n = 0;
        WriteFile(h.get(), junk.data(), static_cast<DWORD>(junk.size()), &n, nullptr);
        char reply[16];
        EXPECT_FALSE(ReadFile(h.get(), reply, sizeof reply, &n, nullptr) && n > 0);
    }
    EXPECT_EQ(claim_in_child(dir.path(), {"despues"}), "forwarded");
    ASSERT_TRUE(inbox.wait_for(1));
    EXPECT_EQ(inbox.got().size(), 1u);
    EXPECT_EQ(inbox.got()[0].args, std::vector<std::string>{"despues"});
}

// Connections that say nothing are served beside the real start: it is taken well within the
// time one silent connection may hold the first instance's attention.
TEST_F(WinInstance, SilentConnectionsDoNotKeepALaterStartOut) {
    Inbox inbox;
    auto claim = os.claim_single_instance(dir.path(), {}, inbox.callback());
    ASSERT_TRUE(claim.guard) << claim.error;
    const auto pipe = platform::instance_pipe_name(dir.path());
    ASSERT_TRUE(pipe);
    std::vector<win::Handle> silent;
    for (int i = 0; i < 6; ++i) {
        silent.push_back(open_pipe(*pipe));
        ASSERT_TRUE(silent.back()) << GetLastError();
    }
    EXPECT_EQ(claim_in_child(dir.path(), {"despues"}, 1500), "forwarded");
    ASSERT_TRUE(inbox.wait_for(1));
    EXPECT_EQ(inbox.got()[0].args, std::vector<std::string>{"despues"});
}

// A first instance that does not take a start (busy, hung) stays the only one: the later start
// ends without the guard, and the first's lock is left alone.
TEST_F(WinInstance, AStartTheFirstDoesNotTakeEndsWithoutBecomingFirst) {
    Inbox inbox;
    inbox.taking = false;
    auto claim = os.claim_single_instance(dir.path(), {}, inbox.callback());
    ASSERT_TRUE(claim.guard) << claim.error;
    const std::string said = claim_in_child(dir.path(), {"uno"}, 400);
    EXPECT_TRUE(said.starts_with("error: Vantrel ya esta en marcha con la carpeta de datos"))
        << said;
    EXPECT_TRUE(fs::exists(dir.path() / "instance.lock"));
    inbox.taking = true;
    EXPECT_EQ(claim_in_child(dir.path(), {"dos"}), "forwarded");
    ASSERT_TRUE(inbox.wait_for(1));
    EXPECT_EQ(inbox.got()[0].args, std::vector<std::string>{"dos"});
}

// A first instance stuck on one start answers nobody meanwhile; a start that gave up waiting
// is not acted on once the first goes on.
TEST_F(WinInstance, AStartThatGaveUpIsNotActedOnLater) {
    std::mutex m;
    std::vector<std::string> seen;
    std::promise<void> stuck, release;
    auto released = release.get_future().share();
    auto claim = os.claim_single_instance(dir.path(), {}, [&](std::string message) {
        const platform::SecondStart s = decode_second_start(message).value();
        std::lock_guard lock(m);
        seen.push_back(s.args.at(0));
        if (seen.size() == 1) {
            stuck.set_value();
            released.wait();
        }
        return true;
    });
    ASSERT_TRUE(claim.guard) << claim.error;
    std::string said_a;
    // Patient enough to be delivered on a loaded machine; it gives up only once the first
    // instance is stuck on it.
    std::thread a([&] { said_a = claim_in_child(dir.path(), {"a"}, 3000); });
    if (stuck.get_future().wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        a.join();
        FAIL() << "the first start's message never arrived: " << said_a;
    }
    const std::string said_b = claim_in_child(dir.path(), {"b"}, 300);
    a.join();
    EXPECT_TRUE(said_a.starts_with("error: ")) << said_a;
    EXPECT_TRUE(said_b.starts_with("error: ")) << said_b;
    release.set_value();
    EXPECT_EQ(claim_in_child(dir.path(), {"c"}), "forwarded");
    std::lock_guard lock(m);
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "c"}));
}

}  // namespace
}  // namespace vantrel::wintest

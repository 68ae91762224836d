// The single-instance guard between two processes: a later start hands its arguments to the
// first and ends; the first takes only the second-start message.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "child.h"
#include "core/text.h"

namespace vantrel::wintest {
namespace {

std::string unique_key() {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    return std::string("test-") + info->name() + "-" + std::to_string(GetCurrentProcessId()) + "-" +
           std::to_string(GetTickCount64());
}

struct Inbox {
    std::mutex m;
    std::condition_variable cv;
    std::vector<platform::SecondStart> got;

    void put(platform::SecondStart s) {
        std::lock_guard lock(m);
        got.push_back(std::move(s));
        cv.notify_all();
    }
    bool wait_for(std::size_t n) {
        std::unique_lock lock(m);
        return cv.wait_for(lock, std::chrono::seconds(20), [&] { return got.size() >= n; });
    }
};

class WinInstance : public ::testing::Test {
  protected:
    std::string claim_in_child(const std::string& key, std::vector<std::string> args) {
        args.insert(args.begin(), {"--child-claim", key});
        auto r = os.run(self_exe(), args);
        if (!std::holds_alternative<platform::ProgramExit>(r)) return "start failed";
        return std::get<platform::ProgramExit>(r).out;
    }
    platform::WindowsPlatform os;
};

TEST_F(WinInstance, ASecondStartHandsOverItsArgumentsAndEnds) {
    const std::string key = unique_key();
    Inbox inbox;
    platform::SecondStart self{{"--serve"}, "C:\\"};
    auto claim = os.claim_single_instance(
        key, self, [&](platform::SecondStart s) { inbox.put(std::move(s)); });
    ASSERT_TRUE(claim.guard) << claim.error;
    EXPECT_FALSE(claim.forwarded);

    EXPECT_EQ(claim_in_child(key, {"uno", "dos tres", "Jos\xc3\xa9"}), "forwarded");
    ASSERT_TRUE(inbox.wait_for(1));
    EXPECT_EQ(inbox.got[0].args, (std::vector<std::string>{"uno", "dos tres", "Jos\xc3\xa9"}));
    EXPECT_EQ(inbox.got[0].cwd, "C:\\Jos\xc3\xa9");

    EXPECT_EQ(claim_in_child(key, {}), "forwarded");
    ASSERT_TRUE(inbox.wait_for(2));
    EXPECT_TRUE(inbox.got[1].args.empty());

    // Another key is another instance.
    EXPECT_EQ(claim_in_child(key + "-otra", {}), "first");

    // Once the first instance lets go, the next start is the first.
    claim.guard.reset();
    EXPECT_EQ(claim_in_child(key, {}), "first");
}

// Whatever else reaches the pipe is dropped, and the guard goes on serving.
TEST_F(WinInstance, TakesOnlyTheSecondStartMessage) {
    const std::string key = unique_key();
    Inbox inbox;
    auto claim = os.claim_single_instance(
        key, {}, [&](platform::SecondStart s) { inbox.put(std::move(s)); });
    ASSERT_TRUE(claim.guard) << claim.error;

    const std::wstring pipe = L"\\\\.\\pipe\\vantrel-" +
                              *win::widen(text::sha256_hex(key).substr(0, 32)) + L"-" +
                              *win::current_user_sid();
    for (const std::string& junk :
         {std::string("GET / HTTP/1.1\r\n\r\n"),
          std::string("VANTREL-SECOND-START 1\n{\"args\":5}"),
          std::string("VANTREL-SECOND-START 1\n") + std::string(70000, 'x'), std::string()}) {
        win::Handle h;
        for (int i = 0; i < 50 && !h; ++i) {
            h.reset(CreateFileW(pipe.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, 0, nullptr));
            if (!h) WaitNamedPipeW(pipe.c_str(), 200);
        }
        ASSERT_TRUE(h) << GetLastError();
        DWORD mode = PIPE_READMODE_MESSAGE;
        SetNamedPipeHandleState(h.get(), &mode, nullptr, nullptr);
        DWORD n = 0;
        WriteFile(h.get(), junk.data(), static_cast<DWORD>(junk.size()), &n, nullptr);
        char reply[16];
        EXPECT_FALSE(ReadFile(h.get(), reply, sizeof reply, &n, nullptr) && n > 0);
    }
    EXPECT_EQ(claim_in_child(key, {"despues"}), "forwarded");
    ASSERT_TRUE(inbox.wait_for(1));
    EXPECT_EQ(inbox.got.size(), 1u);
    EXPECT_EQ(inbox.got[0].args, std::vector<std::string>{"despues"});
}

}  // namespace
}  // namespace vantrel::wintest

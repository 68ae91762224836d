// The real executable against what would end it or split it: an argument nested a million
// levels deep, a stop signal while commands keep coming, and the single-instance guard's files
// deleted under the running instance.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "support/served.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

class Survival : public testing::ServedEngine {
  protected:
    fs::path data_folder() const { return sim / "C/Users/Jugador/AppData/Local/Vantrel"; }
    int post_raw(const std::string& name, const std::string& body, std::string* answer = nullptr) {
        httplib::Client c("127.0.0.1", port);
        c.set_read_timeout(60);
        auto r = c.Post(("/invoke/" + name).c_str(), headers, body, "application/json");
        if (!r) return 0;
        if (answer) *answer = r->body;
        return r->status;
    }
};

// A million nested arrays as a command's arguments, alone or under a key: the reader's text,
// and the engine goes on answering.
TEST_F(Survival, ADeepArgumentIsRefusedAndTheEngineLives) {
    const std::string deep(1000000, '[');
    for (const std::string& body : {deep, R"({"id":)" + deep + "}"}) {
        std::string answer;
        const int status = post_raw("apply_tweak", body, &answer);
        EXPECT_NE(status, 200);
        EXPECT_EQ(answer,
                  "\"invalid args for command `apply_tweak`: recursion limit exceeded: more than "
                  "512 nested levels\"");
    }
    EXPECT_EQ(post_raw("app_version", "{}"), 200);
}

// Three clients sending commands back to back: a stop signal ends the engine within a second,
// with exit code 0.
TEST_F(Survival, AStopSignalEndsTheEngineWhileCommandsKeepComing) {
    std::atomic<bool> over{false};
    std::mutex m;
    std::condition_variable cv;
    int answered = 0;
    std::vector<std::thread> clients;
    for (int i = 0; i < 3; ++i) {
        clients.emplace_back([&] {
            httplib::Client c("127.0.0.1", port);
            c.set_read_timeout(5);
            while (!over) {
                auto r = c.Post("/invoke/app_version", headers, "{}", "application/json");
                if (!r) {
                    if (over) break;
                    continue;
                }
                std::lock_guard lock(m);
                ++answered;
                cv.notify_all();
            }
        });
    }
    {
        std::unique_lock lock(m);
        ASSERT_TRUE(cv.wait_for(lock, 30s, [&] { return answered >= 300; }));
    }
    const auto pid = static_cast<pid_t>(child->pid());
    // A bound on the wait: a stop that never comes ends the test, not the suite.
    std::promise<void> ended;
    std::thread watchdog([&, f = ended.get_future()]() mutable {
        if (f.wait_for(10s) != std::future_status::ready) ::kill(pid, SIGKILL);
    });
    const auto signalled = Clock::now();
    ::kill(pid, SIGTERM);
    const auto code = child->wait();
    const auto took = Clock::now() - signalled;
    ended.set_value();
    watchdog.join();
    over = true;
    for (auto& c : clients) c.join();
    child.reset();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
    std::printf("ended %lld ms after the signal, %d commands answered before it\n",
                static_cast<long long>(ms), answered);
    EXPECT_EQ(code, 0u);
    EXPECT_LT(took, 1s) << ms << " ms";
}

// A later start after one of the guard's files was deleted under the first instance hands its
// arguments over: there is one instance, and the first makes its channel again.
class GuardFiles : public Survival, public ::testing::WithParamInterface<const char*> {};

INSTANTIATE_TEST_SUITE_P(Deleted, GuardFiles, ::testing::Values("instance.lock", "instance.sock"),
                         [](const auto& info) {
                             return std::string(info.param) == "instance.lock" ? "TheLock"
                                                                               : "TheSocket";
                         });

TEST_P(GuardFiles, OneInstanceAfterTheFileIsDeleted) {
    const auto later_start = [&] {
        auto spawned = host.spawn(testing::vantrel_exe(), {"--serve", "--port", "65001"});
        auto later = std::move(std::get<std::unique_ptr<platform::Child>>(spawned));
        const std::string out = testing::read_line(*later);
        if (testing::find_launch_url(out)) later->kill();  // a second instance: ended here
        const auto code = later->wait();
        return std::pair{out, code};
    };
    const std::string handed =
        "Vantrel ya esta en marcha: otro inicio entrego sus argumentos "
        "[\"--serve\",\"--port\",\"65001\"]";
    ASSERT_TRUE(fs::remove(data_folder() / GetParam()));
    for (int round = 0; round < 2; ++round) {
        auto [out, code] = later_start();
        ASSERT_FALSE(testing::find_launch_url(out)) << "a second instance serves: " << out;
        ASSERT_EQ(code, 0u) << out;
        EXPECT_EQ(testing::read_line(*child).substr(0, handed.size()), handed);
    }
    EXPECT_EQ(post_raw("app_version", "{}"), 200);
}

}  // namespace
}  // namespace vantrel

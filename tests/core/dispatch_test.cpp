/*
 * Checks that a call by name ends in one answer: a success flag and a JSON text. `invoke` finds
 * the command and has its handler run, through the spawner given to the `Dispatcher` or, for
 * `add_sync`, on the calling thread. The outcome goes through a `Reply` into an `Answer`, whose
 * future the test waits on. An `Answer` must therefore outlive the call it was handed to.
 */
#include "core/dispatch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <latch>
#include <thread>

#include "shell/task_pool.h"

namespace vantrel {
namespace {

using namespace std::chrono_literals;

struct Answer {
    std::promise<std::pair<bool, std::string>> promise;
    // Initialised from `promise`, so it has to stay declared after it.
    std::future<std::pair<bool, std::string>> future = promise.get_future();
    Reply reply() {
        // The callback keeps a pointer to this object, which must not move while a reply is
        // pending. A second answer would make `set_value` throw `std::future_error`, so a double
        // reply does not pass unseen.
        return Reply([this](bool ok, std::string json) {
            promise.set_value({ok, std::move(json)});
        });
    }
};

TEST(Dispatcher, UnknownNamesAreNotHandledAndKnownOnesAnswerOnce) {
    shell::TaskPool pool;
    // The spawner refers to the pool, which is declared first so that it outlives the dispatcher.
    Dispatcher d([&](std::function<void()> t) { pool.spawn(std::move(t)); });
    d.add("apply_tweak", [](const Args& a) -> Result<JsonText> {
        if (a.text("id") == "bad") return fail("Tweak desconocido");
        return JsonText{"\"Aplicado.\""};
    });
    Answer unknown;
    EXPECT_FALSE(d.invoke("apply_tweakx", "{}", unknown.reply()));

    Answer ok, err, missing, unbuilt;
    EXPECT_TRUE(d.invoke("apply_tweak", R"({"id":"x"})", ok.reply()));
    EXPECT_TRUE(d.invoke("apply_tweak", R"({"id":"bad"})", err.reply()));
    // Bad arguments and a command without a handler still count as handled: `invoke` returns true
    // and the error comes through the reply.
    EXPECT_TRUE(d.invoke("apply_tweak", "", missing.reply()));
    EXPECT_TRUE(d.invoke("tweak_catalog", "{}", unbuilt.reply()));
    EXPECT_EQ(ok.future.get(), std::make_pair(true, std::string("\"Aplicado.\"")));
    // A handler's error is plain text and gets its JSON quotes on the way out, while a success is
    // passed on as the handler wrote it.
    EXPECT_EQ(err.future.get(), std::make_pair(false, std::string("\"Tweak desconocido\"")));
    EXPECT_EQ(
        missing.future.get(),
        std::make_pair(false, std::string("\"command apply_tweak missing required key id\"")));
    // A command of the table whose module is not built answers an error, never success.
    const auto u = unbuilt.future.get();
    EXPECT_FALSE(u.first);
    EXPECT_NE(u.second.find("no esta disponible"), std::string::npos);
}

TEST(Dispatcher, SynchronousCommandAnswersOnTheCallingThread) {
    Dispatcher d([](std::function<void()>) { FAIL() << "app_version must not become a task"; });
    d.add_sync("app_version",
               [](const Args&) -> Result<JsonText> { return JsonText{"\"0.2.7\""}; });
    Answer a;
    EXPECT_TRUE(d.invoke("app_version", "{}", a.reply()));
    // Waiting zero seconds demands that the answer was there when `invoke` returned.
    ASSERT_EQ(a.future.wait_for(0s), std::future_status::ready);
    EXPECT_EQ(a.future.get().second, "\"0.2.7\"");
}

// Eight commands that block for a long time (a consent prompt, the database lock held across
// an outside program) must not starve the synchronous command or a ninth command.
TEST(Dispatcher, BlockedTasksDoNotStarveOtherCommands) {
    shell::TaskPool pool;
    Dispatcher d([&](std::function<void()> t) { pool.spawn(std::move(t)); });
    std::promise<void> release;
    // Shared, so that the eight handlers can wait on the same release.
    std::shared_future<void> gate = release.get_future().share();
    std::latch started(8);
    d.add("apply_tweak", [&](const Args&) -> Result<JsonText> {
        started.count_down();
        gate.wait();
        return JsonText{"\"Aplicado.\""};
    });
    d.add("is_admin", [](const Args&) -> Result<JsonText> { return JsonText{"false"}; });
    d.add_sync("app_version",
               [](const Args&) -> Result<JsonText> { return JsonText{"\"0.2.7\""}; });

    // Held by pointer because the vector moves its elements as it grows, and the replies point at
    // the answers.
    std::vector<std::unique_ptr<Answer>> blocked;
    for (int i = 0; i < 8; ++i) {
        blocked.push_back(std::make_unique<Answer>());
        d.invoke("apply_tweak", R"({"id":"x"})", blocked.back()->reply());
    }
    // The other calls go out only once eight handlers are running. Sent earlier, they could be
    // answered before anything was blocked, and the test would prove nothing.
    started.wait();
    Answer version, ninth;
    d.invoke("app_version", "{}", version.reply());
    d.invoke("is_admin", "{}", ninth.reply());
    ASSERT_EQ(version.future.wait_for(30s), std::future_status::ready);
    ASSERT_EQ(ninth.future.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(ninth.future.get().second, "false");
    // The eight are still waiting, so the ninth command did not merely take over the thread of one
    // that had finished.
    for (auto& b : blocked) EXPECT_EQ(b->future.wait_for(0s), std::future_status::timeout);
    release.set_value();
    for (auto& b : blocked) EXPECT_TRUE(b->future.get().first);
}

TEST(Reply, FirstAnswerWinsAndAnUnansweredCallIsToldWhenDropped) {
    int calls = 0;
    std::string last;
    {
        // The scope ends the reply's life before the count is read: after `resolve`, neither
        // `reject` nor the destructor may call back again.
        Reply r([&](bool, std::string json) {
            ++calls;
            last = json;
        });
        r.resolve("1");
        r.reject("x");
    }
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(last, "1");
    {
        // Nothing answers this one, so its destructor makes the call, taking the count from 1 to
        // 2.
        Reply r([&](bool ok, std::string json) {
            ++calls;
            EXPECT_FALSE(ok);
            last = json;
        });
    }
    EXPECT_EQ(calls, 2);
    EXPECT_NE(last.find("sin respuesta"), std::string::npos);
}

}  // namespace
}  // namespace vantrel

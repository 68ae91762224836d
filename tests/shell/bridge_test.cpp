#include <future>
#include <thread>
#include <vector>

#include "core/text.h"
#include "shell/served_bridge.h"
#include "support/wait.h"

namespace vantrel::shell {
namespace {

using namespace std::chrono_literals;

TEST_F(Bridge, CommandsAnswerTheirJsonOrTheirErrorAsAJsonString) {
    auto v = post("app_version", "{}");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->status, 200);
    EXPECT_EQ(v->body, "\"0.2.7\"");
    auto bad = post("apply_tweak", R"({"id":"bad"})");
    EXPECT_EQ(bad->status, 400);
    EXPECT_EQ(bad->body, "\"Ya esta aplicado.\"");
    auto unknown = post("apply_tweakx", "{}");
    EXPECT_EQ(unknown->status, 400);
    EXPECT_EQ(unknown->body, "\"Command apply_tweakx not found\"");
    auto spaced = post("apply_tweak%20", "{}");
    EXPECT_EQ(spaced->body, "\"Command apply_tweak  not found\"");
    auto missing = post("apply_tweak", "{}");
    EXPECT_EQ(missing->body, "\"command apply_tweak missing required key id\"");
    EXPECT_EQ(setups.load(), 1);
    EXPECT_TRUE(v->get_header_value("Access-Control-Allow-Origin").empty());
}

// What a command's name and body may hold: the name comes back in valid JSON whatever its
// bytes, and the body is the arguments whatever type it claims.
TEST_F(Bridge, NamesAndBodiesOfAnyShapeGetAJsonAnswer) {
    struct Case {
        const char* what;
        std::string name;  // as sent in the path
        std::string body;
        std::string more_headers;  // beside Host, Origin, Cookie and Content-Length
        int status;
        std::string answer;
    };
    const std::string csv(176 * 1024, 'x');
    const Case cases[] = {
        {"invalid UTF-8 in the name", "app%FF%C3version", "{}", "", 400,
         "\"Command app\xEF\xBF\xBD\xEF\xBF\xBDversion not found\""},
        {"CR LF in the name", "apply%0D%0Atweak", "{}", "", 400,
         "\"Command apply\\r\\ntweak not found\""},
        {"a quote in the name", "a%22b", "{}", "", 400, "\"Command a\\\"b not found\""},
        {"no Content-Type", "bench_import", R"({"id":1,"csv":")" + csv + "\"}", "", 200,
         std::to_string(csv.size())},
        {"a form's Content-Type", "bench_import", R"({"id":1,"csv":")" + csv + "\"}",
         "Content-Type: application/x-www-form-urlencoded\r\n", 200, std::to_string(csv.size())},
        {"text/plain", "apply_tweak", R"({"id":"x"})", "Content-Type: text/plain\r\n", 200,
         "\"Aplicado.\""},
    };
    for (const Case& c : cases) {
        RawClient raw(port);
        ASSERT_TRUE(raw.send(request_text("POST", "/invoke/" + c.name, c.body,
                                          c.more_headers + "Connection: close\r\n")))
            << c.what;
        const std::string answer = raw.read_until_closed();
        EXPECT_EQ(status_of(answer), c.status) << c.what;
        const auto body = answer.find("\r\n\r\n");
        ASSERT_NE(body, std::string::npos) << c.what;
        EXPECT_EQ(answer.substr(body + 4), c.answer) << c.what;
        EXPECT_TRUE(text::is_valid_utf8(answer.substr(body + 4))) << c.what;
    }
}

TEST_F(Bridge, RefusesRequestsWithoutTheSecretHostOrOrigin) {
    auto c = client();
    // No cookie.
    auto r1 = c.Post("/invoke/app_version", {{"Origin", origin()}}, "{}", "application/json");
    EXPECT_EQ(r1->status, 401);
    auto r1b = c.Get("/");
    EXPECT_EQ(r1b->status, 401);
    auto r1c = c.Get("/events");
    EXPECT_EQ(r1c->status, 401);
    // A wrong cookie.
    auto r2 = post("app_version", "{}", {{"Cookie", "vantrel_session=" + std::string(64, 'a')}});
    EXPECT_EQ(r2->status, 401);
    // Another Host (DNS rebinding) and another Origin (a page on another port or site).
    auto r3 = post("app_version", "{}", {{"Host", "localhost:" + std::to_string(port)}});
    EXPECT_EQ(r3->status, 421);
    auto r4 = post("app_version", "{}", {{"Origin", "http://127.0.0.1:1"}});
    EXPECT_EQ(r4->status, 403);
    auto r5 = post("app_version", "{}", {{"Origin", "null"}});
    EXPECT_EQ(r5->status, 403);
    // The launch address works once only.
    const std::string token = url.substr(url.find("t=") + 2);
    auto again = c.Get(("/?t=" + token).c_str());
    EXPECT_EQ(again->status, 403);
}

TEST_F(Bridge, PagesCarryTheContentPolicyAndUnknownPathsAreNotFound) {
    auto c = client();
    auto page = c.Get("/", {{"Cookie", session}});
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->get_header_value("Content-Security-Policy"),
              "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
              "connect-src 'self' ipc: " +
                  origin() + "; frame-ancestors 'none'");
    EXPECT_EQ(page->get_header_value("X-Frame-Options"), "DENY");
    // HEAD gives the same headers without the body.
    auto head = c.Head("/", {{"Cookie", session}});
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200);
    EXPECT_EQ(head->get_header_value("X-Frame-Options"), "DENY");
    EXPECT_EQ(head->get_header_value("Content-Length"), std::to_string(page->body.size()));
    EXPECT_TRUE(head->body.empty());
    auto bridge = c.Get("/vantrel-bridge.js", {{"Cookie", session}});
    EXPECT_EQ(bridge->status, 200);
    EXPECT_NE(bridge->body.find("__VANTREL__"), std::string::npos);
    EXPECT_EQ(c.Get("/index.html.bak", {{"Cookie", session}})->status, 404);
}

TEST_F(Bridge, EventsArriveInOrderOnTheStream) {
    std::promise<std::string> got;
    std::thread reader([&] {
        std::string buf;
        bool done = false;
        client().Get("/events", {{"Cookie", session}}, [&](const char* d, std::size_t n) {
            buf.append(d, n);
            if (!done && buf.find("data: 3") != std::string::npos) {
                done = true;
                got.set_value(buf);
                return false;
            }
            return true;
        });
        if (!done) got.set_value(buf);
    });
    // Wait until the stream is subscribed.
    ASSERT_TRUE(testing::eventually([&] { return shell.emit("probe", "0"); }));
    for (int i = 1; i <= 3; ++i) shell.emit("snapshot", std::to_string(i));
    auto f = got.get_future();
    ASSERT_EQ(f.wait_for(testing::kWaitCeiling), std::future_status::ready);
    const std::string s = f.get();
    const auto a = s.find("event: snapshot\ndata: 1\n\n");
    const auto b = s.find("event: snapshot\ndata: 2\n\n");
    const auto c = s.find("event: snapshot\ndata: 3\n\n");
    ASSERT_NE(a, std::string::npos) << s;
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
    reader.join();
}

// Commands that block for minutes hold their own requests; the synchronous command and
// others still answer.
TEST_F(Bridge, BlockedCommandsDoNotStarveOthers) {
    std::vector<std::future<int>> blocked;
    for (int i = 0; i < 8; ++i) {
        blocked.push_back(std::async(std::launch::async, [&] {
            auto r = post("apply_tweak", R"({"id":"block"})");
            return r ? r->status : -1;
        }));
    }
    // All eight hold a worker of their own before the others are asked.
    ASSERT_TRUE(testing::eventually([&] { return blocked_now.load() == 8; }));
    auto v = post("app_version", "{}");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->body, "\"0.2.7\"");
    auto ninth = post("apply_tweak", R"({"id":"x"})");
    EXPECT_EQ(ninth->body, "\"Aplicado.\"");
    for (auto& b : blocked) EXPECT_EQ(b.wait_for(0s), std::future_status::timeout);
    EXPECT_EQ(blocked_now.load(), 8);
    release.set_value();
    for (auto& b : blocked) EXPECT_EQ(b.get(), 200);
}

// Each open event stream holds a connection of its own and no worker: many more streams than
// processors still leave room for commands, blocked ones included.
TEST_F(Bridge, OpenEventStreamsDoNotStarveCommands) {
    constexpr int kStreams = 100;
    std::atomic<int> subscribed{0};  // streams that have seen an event
    std::atomic<int> ended{0};       // streams that ended before the test let them
    std::atomic<bool> finished{false};
    std::vector<std::thread> readers;
    // The streams end with the test, however it ends.
    struct EndStreams {
        Shell& shell;
        std::atomic<bool>& finished;
        std::vector<std::thread>& readers;
        ~EndStreams() {
            finished = true;
            shell.emit("done", "0");
            for (auto& r : readers) r.join();
        }
    } end_streams{shell, finished, readers};
    for (int i = 0; i < kStreams; ++i) {
        readers.emplace_back([&] {
            std::string buf;
            bool counted = false;
            client().Get("/events", {{"Cookie", session}}, [&](const char* d, std::size_t n) {
                buf.append(d, n);
                if (!counted && buf.find("event: probe\n") != std::string::npos) {
                    counted = true;
                    ++subscribed;
                }
                return !finished && buf.find("event: done\n") == std::string::npos;
            });
            if (!finished) ++ended;
        });
    }
    // Every stream open at once: each has seen an event and none has ended.
    ASSERT_TRUE(testing::eventually([&] {
        shell.emit("probe", "0");
        return subscribed.load() == kStreams || ended.load() > 0;
    }));
    ASSERT_EQ(ended.load(), 0) << subscribed.load() << " streams were open";
    ASSERT_EQ(subscribed.load(), kStreams);
    EXPECT_EQ(shell.tasks().workers(), 0u);

    auto blocked = std::async(std::launch::async, [&] {
        auto r = post("apply_tweak", R"({"id":"block"})");
        return r ? r->status : -1;
    });
    // The blocked command holds its request before the others are asked.
    ASSERT_TRUE(testing::eventually([&] { return blocked_now.load() == 1; }));
    auto c = client();
    c.set_read_timeout(10, 0);
    const httplib::Headers h = {{"Cookie", session}, {"Origin", origin()}};
    auto v = c.Post("/invoke/app_version", h, "{}", "application/json");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->body, "\"0.2.7\"");
    auto task = c.Post("/invoke/apply_tweak", h, R"({"id":"x"})", "application/json");
    ASSERT_TRUE(task);
    EXPECT_EQ(task->body, "\"Aplicado.\"");
    EXPECT_EQ(blocked.wait_for(0s), std::future_status::timeout);
    release.set_value();
    EXPECT_EQ(blocked.get(), 200);
}

// A body reaches its command whole however it is cut into packets, and a request that follows
// on the same connection, even in the same packet, is read as a request of its own.
TEST_F(Bridge, BodiesSplitOrFollowedOnOneConnectionArriveWhole) {
    const auto req = [this](std::string_view name, std::string_view body) {
        return request_text("POST", "/invoke/" + std::string(name), body);
    };
    const std::string tweak_bad = req("apply_tweak", R"({"id":"bad"})");
    const std::string csv(1 << 20, 'x');
    const std::string import = req("bench_import", R"({"id":1,"csv":")" + csv + "\"}");
    const std::size_t head = import.find("\r\n\r\n") + 4;
    struct Case {
        const char* what;
        std::vector<std::string> pieces;  // sent one by one, a moment apart
        std::vector<std::string> answers;
    };
    const Case cases[] = {
        {"the header alone, then the body in two",
         {tweak_bad.substr(0, tweak_bad.size() - 12), tweak_bad.substr(tweak_bad.size() - 12, 5),
          tweak_bad.substr(tweak_bad.size() - 7)},
         {"\"Ya esta aplicado.\""}},
        {"two requests in one packet",
         {tweak_bad + req("apply_tweak", R"({"id":"x"})")},
         {"\"Ya esta aplicado.\"", "\"Aplicado.\""}},
        {"a large body begun with its header, then the rest and the next request",
         {import.substr(0, head + 1000), import.substr(head + 1000) + tweak_bad},
         {std::to_string(csv.size()), "\"Ya esta aplicado.\""}},
    };
    for (const Case& c : cases) {
        RawClient raw(port);
        for (const std::string& piece : c.pieces) {
            ASSERT_TRUE(raw.send(piece)) << c.what;
            std::this_thread::sleep_for(20ms);
        }
        // The answers come in order: the last one's arrival means all have come.
        const std::string got = raw.read_until(c.answers.back(), 10s);
        std::size_t at = 0;
        for (const std::string& answer : c.answers) {
            at = got.find("\r\n\r\n" + answer, at);
            ASSERT_NE(at, std::string::npos) << c.what << ": " << got.substr(0, 2000);
            ++at;
        }
    }
}

TEST_F(Bridge, AcceptsAHundredMegabyteArgument) {
    std::string body = R"({"id":1,"csv":")";
    body.append(100u * 1024 * 1024, 'x');
    body += "\"}";
    auto r = post("bench_import", body);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, std::to_string(100u * 1024 * 1024));
}

}  // namespace
}  // namespace vantrel::shell

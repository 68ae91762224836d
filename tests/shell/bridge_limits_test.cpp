// What the loopback bridge takes from a client before and after it has shown the cookie: the
// caps on the request line and headers, the body and the connections waiting for a header, and
// that none of them can be used to starve the page or to make the engine grow.
#include <sys/resource.h>

#include <memory>
#include <thread>
#include <vector>

#include "shell/http_bridge.h"
#include "shell/served_bridge.h"
#include "support/wait.h"

namespace vantrel::shell {
namespace {

using namespace std::chrono_literals;

TEST_F(Bridge, OversizedOrMalformedRequestsAreRefusedAndClosed) {
    const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    const std::string with_cookie =
        host + "Origin: " + origin() + "\r\nCookie: " + session + "\r\n";
    std::string many_headers = "GET / HTTP/1.1\r\n" + host;
    while (many_headers.size() <= HttpBridge::kHeaderLimit) {
        many_headers += "X-Filler: " + std::string(40, 'f') + "\r\n";
    }
    many_headers += "\r\n";
    // Everything but the final blank line and a last header that fills the rest, with the cookie.
    std::string just_under = "GET / HTTP/1.1\r\n" + with_cookie + "Connection: close\r\n";
    just_under +=
        "X-Filler: " + std::string(HttpBridge::kHeaderLimit - just_under.size() - 16, 'f') +
        "\r\n\r\n";
    const std::string over_cap = std::to_string(HttpBridge::kBodyLimit + 1);
    struct Case {
        const char* what;
        std::string request;
        int status;
    };
    const Case cases[] = {
        {"a request line past the limit", "GET /" + std::string(20000, 'a'), 431},
        {"a header line past the limit",
         "GET / HTTP/1.1\r\n" + host + "X-Fill: " + std::string(20000, 'a'), 431},
        {"small headers past the limit in all", many_headers, 431},
        {"headers just under the limit", just_under, 200},
        {"a malformed request line", "GET\r\n\r\n", 400},
        {"a body over the cap",
         "POST /invoke/app_version HTTP/1.1\r\n" + with_cookie + "Content-Length: " + over_cap +
             "\r\n\r\n{",
         413},
        {"a chunked body over the cap",
         "POST /invoke/app_version HTTP/1.1\r\n" + with_cookie +
             "Transfer-Encoding: chunked\r\n\r\n10000001\r\n{",
         413},
        {"a large body without the cookie",
         "POST /invoke/app_version HTTP/1.1\r\n" + host + "Origin: " + origin() +
             "\r\nContent-Length: " + over_cap + "\r\n\r\n{",
         401},
    };
    for (const Case& c : cases) {
        RawClient raw(port);
        ASSERT_TRUE(raw.connected());
        raw.send(c.request);
        const std::string answer = raw.read_until_closed();
        EXPECT_EQ(status_of(answer), c.status) << c.what << ": " << answer.substr(0, 200);
        EXPECT_TRUE(raw.closed_by_peer()) << c.what;
    }
    EXPECT_EQ(post("app_version", "{}")->body, "\"0.2.7\"");
}

// A client without the cookie sends a request line or a header line that never ends: it is
// refused after the first kilobytes, and the engine holds only those.
TEST_F(Bridge, AFloodBeforeTheCookieCostsTheEngineNoMemory) {
    struct Case {
        const char* what;
        std::string head;
        std::uint64_t size;
    };
    const Case cases[] = {
        {"a 2 GiB request line", "GET /", std::uint64_t(2) << 30},
        {"a 256 MiB header line",
         "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nX-Fill: ",
         std::uint64_t(256) << 20},
    };
    const std::string chunk(1 << 20, 'a');
    for (const Case& c : cases) {
        RawClient raw(port);
        ASSERT_TRUE(raw.connected());
        reset_peak_memory();
        const Memory before = own_memory();
        std::uint64_t sent = 0;
        bool open = raw.send(c.head);
        while (open && sent < c.size) {
            open = raw.send(chunk);
            sent += chunk.size();
        }
        raw.read_until_closed();
        const Memory after = own_memory();
        EXPECT_FALSE(open) << c.what << ": the engine took all of it";
        EXPECT_TRUE(raw.closed_by_peer()) << c.what;
        // A generous ceiling: the engine keeps a few tens of kilobytes of such a client.
        EXPECT_LT(after.peak_kib - before.rss_kib, 10 * 1024) << c.what;
    }
    EXPECT_EQ(post("app_version", "{}")->body, "\"0.2.7\"");
}

// The header has a deadline of its own: neither silence nor a trickle keeps the connection.
TEST_F(Bridge, AClientSlowToSendItsHeaderIsDropped) {
    RawClient silent(port), trickle(port);
    ASSERT_TRUE(silent.send("GET / HTTP/1.1\r\nHost: "));
    std::atomic<bool> trickling{true};
    std::thread drip([&] {
        for (int i = 0; i < 120 && trickling; ++i) {
            if (!trickle.send("G")) break;
            std::this_thread::sleep_for(250ms);
        }
    });
    silent.read_until_closed(HttpBridge::kHeaderTime * 4);
    EXPECT_TRUE(silent.closed_by_peer());
    trickle.read_until_closed(HttpBridge::kHeaderTime * 4);
    EXPECT_TRUE(trickle.closed_by_peer());
    trickling = false;
    drip.join();
}

// At the cap on connections that have not shown the cookie the oldest of them give way to new
// ones; a page that has shown it keeps its connection, and a new one of the page is answered.
TEST_F(Bridge, TheOldestClientsWithoutTheCookieGiveWayAndThePageIsServed) {
    RawClient page(port);
    const std::string ask = request_text("POST", "/invoke/app_version", "{}");
    ASSERT_TRUE(page.send(ask));
    ASSERT_NE(page.read_until("\"0.2.7\"").find("\"0.2.7\""), std::string::npos);

    constexpr std::size_t kOver = 40;
    std::vector<std::unique_ptr<RawClient>> waiting;
    for (std::size_t i = 0; i < HttpBridge::kMaxUnauthenticated + kOver; ++i) {
        waiting.push_back(std::make_unique<RawClient>(port));
        ASSERT_TRUE(waiting.back()->send("GET / HTTP/1.1\r\n"));
    }
    for (std::size_t i = 0; i < kOver; ++i) {
        waiting[i]->read_until_closed(2s);
        EXPECT_TRUE(waiting[i]->closed_by_peer()) << "client " << i;
    }
    for (std::size_t i = waiting.size() - kOver; i < waiting.size(); ++i) {
        waiting[i]->read_until_closed(10ms);
        EXPECT_FALSE(waiting[i]->closed_by_peer()) << "client " << i;
    }
    ASSERT_TRUE(page.send(ask));
    EXPECT_NE(page.read_until("\"0.2.7\"").find("\"0.2.7\""), std::string::npos);
    RawClient fresh(port);
    ASSERT_TRUE(
        fresh.send(request_text("POST", "/invoke/app_version", "{}", "Connection: close\r\n")));
    EXPECT_NE(fresh.read_until_closed().find("\"0.2.7\""), std::string::npos);
}

// Many commands at once, each on a new connection, as a burst of pages would send them: the
// listen queue holds them all and every one is answered.
TEST_F(Bridge, TwoThousandCommandsAtOnceAreAllAnswered) {
    constexpr int kCommands = 2000;
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    if (files.rlim_cur < 2 * kCommands + 256) {
        GTEST_SKIP() << "this process may open only " << files.rlim_cur << " files";
    }
    const std::string ask =
        request_text("POST", "/invoke/app_version", "{}", "Connection: close\r\n");
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < kCommands; ++i) {
        clients.push_back(std::make_unique<RawClient>(port));
        ASSERT_TRUE(clients.back()->connected()) << "client " << i;
        ASSERT_TRUE(clients.back()->send(ask)) << "client " << i;
    }
    int answered = 0;
    for (auto& c : clients) {
        const std::string answer = c->read_until_closed();
        if (status_of(answer) == 200 && answer.ends_with("\"0.2.7\"")) ++answered;
    }
    EXPECT_EQ(answered, kCommands);
}

}  // namespace
}  // namespace vantrel::shell

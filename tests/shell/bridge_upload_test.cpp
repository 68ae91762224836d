// The bridge's bodies: a file sent as a command's body beside its other arguments, what each road
// takes, the memory bodies in flight may hold, and the request framing that guards them.
#include <sys/resource.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "core/json.h"
#include "core/text.h"
#include "served_bridge.h"
#include "shell/http_bridge.h"

namespace vantrel::shell {
namespace {

using namespace std::chrono_literals;

// The bridge of the fixture with one more command that answers its text argument back.
class Upload : public Bridge {
  protected:
    void SetUp() override {
        dispatcher.add("bench_start", [](const Args& a) -> Result<JsonText> {
            std::string out;
            append_json_string(out, a.text("label"));
            return JsonText{out};
        });
        Bridge::SetUp();
    }

    // One request on a connection of its own, answered and closed.
    std::string exchange(std::string_view target, std::string_view body,
                         std::string_view headers = {}) {
        RawClient raw(port);
        EXPECT_TRUE(raw.send(
            request_text("POST", target, body, std::string(headers) + "Connection: close\r\n")));
        return raw.read_until_closed();
    }

    // A request's header announcing `length` bytes of body.
    std::string announce(std::string_view target, std::uint64_t length,
                         std::string_view headers = {}) const {
        std::string r = request_text("POST", target, {}, headers);
        const std::string zero = "Content-Length: 0\r\n";
        r.replace(r.find(zero), zero.size(), "Content-Length: " + std::to_string(length) + "\r\n");
        return r;
    }
};

std::string body_of(const std::string& answer) {
    const auto at = answer.find("\r\n\r\n");
    return at == std::string::npos ? std::string() : answer.substr(at + 4);
}

std::string query_text(std::string_view s) {
    std::string out;
    for (unsigned char c : s) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%%%02X", c);
        out += std::isalnum(c) ? std::string(1, static_cast<char>(c)) : std::string(hex);
    }
    return out;
}

// Each file sent as the body gets exactly the answer of the JSON body a page made of it before:
// a browser reads a file as text by dropping a UTF-8 byte-order mark and replacing each invalid
// sequence by U+FFFD, and any Content-Type is taken on either road.
TEST_F(Upload, AFileBodyGetsTheAnswerOfTheJsonBodyOfItsText) {
    struct Case {
        const char* what;
        std::string command, key, args, file, headers;
        std::string json;  // the same call as a JSON body
        int status;
    };
    const Case cases[] = {
        {"a frame log beside its run", "bench_import", "csv", R"({"id":1})", "FrameTime\n7\n", "",
         R"({"id":1,"csv":"FrameTime\n7\n"})", 200},
        {"a Content-Type of another kind", "bench_import", "csv", R"({"id":1})", "FrameTime\n7\n",
         "Content-Type: application/json\r\n", R"({"id":1,"csv":"FrameTime\n7\n"})", 200},
        {"the other arguments missing", "bench_import", "csv", "", "FrameTime\n7\n", "",
         R"({"csv":"FrameTime\n7\n"})", 400},
        {"other arguments of the wrong type", "bench_import", "csv", R"({"id":"1"})", "7", "",
         R"({"id":"1","csv":"7"})", 400},
        {"other arguments that are not JSON", "bench_import", "csv", "{", "7", "", R"({)", 400},
        {"the file's key among the others too", "bench_import", "csv", R"({"id":1,"csv":"7"})", "7",
         "", R"({"id":1,"csv":"7","csv":"7"})", 400},
        {"bytes that are not UTF-8", "bench_start", "label", "{}", "a\xff\xe2\x82z", "",
         "{\"label\":\"a\xEF\xBF\xBD\xEF\xBF\xBDz\"}", 200},
        {"a byte-order mark", "bench_start", "label", "{}",
         "\xEF\xBB\xBF"
         "FrameTime",
         "", R"({"label":"FrameTime"})", 200},
        {"an empty file", "bench_start", "label", "{}", "", "", R"({"label":""})", 200},
    };
    // Large files are checked as they arrive, in steps of 2 MiB: a character across a step's end
    // is whole, a byte that is not UTF-8 past the first steps is still found.
    std::string across(5 << 20, 'a');
    across.replace((2 << 20) - 1, 2, "\xC3\xA9");
    std::string late = across;
    late[(4 << 20) + 7] = '\xff';
    for (const auto& [what, file] : {std::pair{"a character across a step", across},
                                     std::pair{"a byte that is not UTF-8 far in", late}}) {
        const std::string by_file =
            exchange("/invoke/bench_start?file=label&args=%7B%7D", file, "");
        EXPECT_EQ(status_of(by_file), 200) << what;
        std::string json = "{\"label\":";
        append_json_string(json, text::utf8_lossy(file));
        json += "}";
        EXPECT_EQ(body_of(by_file), body_of(exchange("/invoke/bench_start", json))) << what;
    }
    for (const Case& c : cases) {
        std::string target = "/invoke/" + c.command + "?file=" + c.key;
        if (!c.args.empty()) target += "&args=" + query_text(c.args);
        const std::string by_file = exchange(target, c.file, c.headers);
        const std::string by_json = exchange("/invoke/" + c.command, c.json, c.headers);
        EXPECT_EQ(status_of(by_file), c.status) << c.what << ": " << by_file;
        EXPECT_EQ(status_of(by_json), c.status) << c.what << ": " << by_json;
        EXPECT_EQ(body_of(by_file), body_of(by_json)) << c.what;
    }
    // The texts of the errors, as they were.
    EXPECT_EQ(body_of(exchange("/invoke/bench_import?file=csv", "7")),
              "\"command bench_import missing required key id\"");
}

// A JSON body may be up to 256 MiB, a file up to 1 GiB; what passes its road's cap is refused on
// its header, before a byte of it is read.
TEST_F(Upload, EachRoadTakesBodiesUpToItsOwnCap) {
    struct Case {
        const char* what;
        std::string target;
        std::uint64_t length;
        std::string answer;  // the refusal, or the go-ahead
    };
    const Case cases[] = {
        {"a JSON body over 256 MiB", "/invoke/bench_import", HttpBridge::kBodyLimit + 1,
         "El cuerpo de la peticion supera el limite de 256 MiB."},
        {"a file over 1 GiB", "/invoke/bench_import?file=csv&args=%7B%7D",
         HttpBridge::kFileLimit + 1, "El cuerpo de la peticion supera el limite de 1024 MiB."},
        {"a file over 256 MiB", "/invoke/bench_import?file=csv&args=%7B%7D",
         HttpBridge::kBodyLimit + 1, "HTTP/1.1 100 Continue\r\n\r\n"},
    };
    for (const Case& c : cases) {
        RawClient raw(port);
        ASSERT_TRUE(raw.send(announce(c.target, c.length, "Expect: 100-continue\r\n")));
        const std::string got = raw.read_until(c.answer);
        EXPECT_NE(got.find(c.answer), std::string::npos) << c.what << ": " << got;
    }
}

// Sixteen bodies announced at 256 MiB with one byte sent: the engine holds the bytes that came,
// not what was promised; past the bodies' share a large body is answered 503 on its header, and
// the page's small commands go on being answered meanwhile. Once the holders go, their share is
// free again.
TEST_F(Upload, BodiesInFlightHoldWhatCameWithinOneShare) {
    constexpr std::size_t kBodies = 16;
    const std::uint64_t length = HttpBridge::kBodyLimit;
    const std::size_t fit = HttpBridge::kBodiesInFlight / length;
    reset_peak_memory();
    const Memory before = own_memory();
    std::vector<std::unique_ptr<RawClient>> bodies;
    for (std::size_t i = 0; i < kBodies; ++i) {
        bodies.push_back(std::make_unique<RawClient>(port));
        ASSERT_TRUE(bodies.back()->send(announce("/invoke/bench_import", length) + "{"));
    }
    // The ones past the share are answered and closed; the others wait for their bytes.
    std::vector<pollfd> fds;
    for (const auto& b : bodies) fds.push_back(pollfd{b->fd(), POLLIN, 0});
    std::size_t refused = 0;
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (refused < kBodies - fit && std::chrono::steady_clock::now() < until) {
        if (::poll(fds.data(), fds.size(), 1000) <= 0) continue;
        for (std::size_t i = 0; i < kBodies; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            const std::string got = bodies[i]->read_until_closed();
            EXPECT_EQ(status_of(got), 503) << got;
            EXPECT_NE(got.find("Vantrel ya recibe demasiados datos a la vez"), std::string::npos);
            fds[i].fd = -1;
            ++refused;
        }
    }
    EXPECT_EQ(::poll(fds.data(), fds.size(), 0), 0) << "a body within the share was refused";
    EXPECT_EQ(refused, kBodies - fit);
    EXPECT_EQ(post("app_version", "{}")->body, "\"0.2.7\"");
    const std::string log = R"({"id":1,"csv":"FrameTime\n)" + std::string(1 << 20, '7') + "\"}";
    // The refusal comes on the header, before the body is sent.
    RawClient large(port);
    ASSERT_TRUE(large.send(announce("/invoke/bench_import", log.size())));
    EXPECT_EQ(status_of(large.read_until_closed()), 503);
    const Memory during = own_memory();
    // Far below one announced body (256 MiB), with room for the sanitizers' own bookkeeping.
    EXPECT_LT(during.peak_kib - before.rss_kib, 128 * 1024)
        << "announced bodies took " << (during.peak_kib - before.rss_kib) / 1024 << " MiB";

    bodies.clear();
    // Their connections end on the engine's side a moment later.
    int status = 0;
    for (int i = 0; i < 500 && status != 200; ++i) {
        const auto r = post("bench_import", log);
        status = r ? r->status : 0;
        if (status != 200) std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(status, 200);
}

// A request is judged by its one Host: with two, whatever they say, it is refused.
TEST_F(Upload, ARequestWithTwoHostHeadersIsRefused) {
    for (const std::string& second : {"127.0.0.1:" + std::to_string(port), std::string("evil")}) {
        RawClient raw(port);
        ASSERT_TRUE(raw.send(
            request_text("POST", "/invoke/app_version", "{}", "Host: " + second + "\r\n")));
        const std::string got = raw.read_until_closed();
        EXPECT_EQ(status_of(got), 400) << second << ": " << got;
        EXPECT_TRUE(raw.closed_by_peer());
    }
    EXPECT_EQ(post("app_version", "{}")->body, "\"0.2.7\"");
}

// Thousands of clients that connect and send nothing: the oldest give way as fast as they come,
// so the page's new connection is taken at once rather than queued behind them.
TEST_F(Upload, IdleClientsWithoutTheCookieDoNotDelayThePagesNewConnection) {
#if defined(__SANITIZE_ADDRESS__)
    // A figure of time: under the sanitizers every accept and close costs several times more;
    // bench_bridge_load measures the same case on the optimised engine.
    GTEST_SKIP() << "a latency check, for the optimised build";
#endif
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
    getrlimit(RLIMIT_NOFILE, &files);
    // Each client is a descriptor here and, while it is kept, one in the engine.
    const std::size_t clients = std::min<std::size_t>(8000, files.rlim_cur - 2048);
    if (clients < 2 * HttpBridge::kMaxUnauthenticated) {
        GTEST_SKIP() << "this process may open only " << files.rlim_cur << " files";
    }
    std::vector<std::unique_ptr<RawClient>> idle;
    for (std::size_t i = 0; i < clients; ++i) {
        idle.push_back(std::make_unique<RawClient>(port));
        ASSERT_TRUE(idle.back()->connected()) << "client " << i;
    }
    const auto start = std::chrono::steady_clock::now();
    RawClient page(port);
    ASSERT_TRUE(
        page.send(request_text("POST", "/invoke/app_version", "{}", "Connection: close\r\n")));
    const std::string got = page.read_until_closed();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_NE(got.find("\"0.2.7\""), std::string::npos) << got;
    // A generous ceiling for a loaded machine; queued behind them it took seconds.
    EXPECT_LT(took, 1s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
                        << " ms behind " << clients << " idle clients";
}

}  // namespace
}  // namespace vantrel::shell

// A shell served on the loopback bridge inside the test process, with a small dispatcher of its
// own, and a raw client for what no well-behaved HTTP client sends.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <chrono>
#include <fstream>
#include <future>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "core/dispatch.h"
#include "platform/host/host.h"
#include "shell/shell.h"

namespace vantrel::shell {

// A shell on the loopback bridge with a small dispatcher of its own, run on a thread.
class Bridge : public ::testing::Test {
  protected:
    platform::HostPlatform os;
    Shell shell{os, generate_context()};
    Dispatcher dispatcher{[this](std::function<void()> t) { shell.tasks().spawn(std::move(t)); }};
    std::thread loop;
    std::string url;
    int port = 0;
    std::string session;
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    std::atomic<int> setups{0};
    std::atomic<int> blocked_now{0};  // "block" commands waiting at the gate

    void SetUp() override {
        dispatcher.add_sync("app_version",
                            [](const Args&) -> Result<JsonText> { return JsonText{"\"0.2.7\""}; });
        dispatcher.add("apply_tweak", [this](const Args& a) -> Result<JsonText> {
            if (a.text("id") == "block") {
                ++blocked_now;
                gate.wait();
            }
            if (a.text("id") == "bad") return fail("Ya esta aplicado.");
            return JsonText{"\"Aplicado.\""};
        });
        dispatcher.add("bench_import", [](const Args& a) -> Result<JsonText> {
            return JsonText{std::to_string(a.text("csv").size())};
        });
        shell.set_invoke_handler([this](std::string_view n, ArgsText args, Reply r) {
            return dispatcher.invoke(n, std::move(args), std::move(r));
        });
        shell.set_setup([this] { ++setups; });
        std::promise<std::string> announced;
        loop = std::thread(
            [&] { shell.run_serve(0, [&](const std::string& u) { announced.set_value(u); }); });
        url = announced.get_future().get();
        std::smatch m;
        ASSERT_TRUE(std::regex_match(
            url, m, std::regex(R"(http://127\.0\.0\.1:(\d+)/\?t=([0-9a-f]{64}))")));
        port = std::stoi(m[1]);
        session = login(m[2]);
        ASSERT_FALSE(session.empty());
    }
    void TearDown() override {
        try {
            release.set_value();
        } catch (...) {
        }
        shell.request_stop();
        loop.join();
    }

    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port); }
    httplib::Client client() const {
        httplib::Client c("127.0.0.1", port);
        c.set_read_timeout(60, 0);
        return c;
    }
    // Exchanges the launch token for the session cookie.
    std::string login(const std::string& token) {
        auto r = client().Get(("/?t=" + token).c_str());
        if (!r || r->status != 303) return {};
        const std::string cookie = r->get_header_value("Set-Cookie");
        EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);
        EXPECT_NE(cookie.find("SameSite=Strict"), std::string::npos);
        EXPECT_EQ(r->get_header_value("Location"), "/");
        return cookie.substr(0, cookie.find(';'));
    }
    // A request with the session's cookie and the page's Origin, as bytes.
    std::string request_text(std::string_view method, std::string_view target,
                             std::string_view body = {}, std::string_view more_headers = {}) const {
        std::string r = std::string(method) + " " + std::string(target) +
                        " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                        "\r\nOrigin: " + origin() + "\r\nCookie: " + session +
                        "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" +
                        std::string(more_headers) + "\r\n";
        r += body;
        return r;
    }
    httplib::Result post(const std::string& name, const std::string& body,
                         httplib::Headers extra = {}) {
        httplib::Headers h = {{"Cookie", session}, {"Origin", origin()}};
        for (auto& e : extra) h.erase(e.first);
        h.insert(extra.begin(), extra.end());
        return client().Post(("/invoke/" + name).c_str(), h, body, "application/json");
    }
};

// One TCP connection written and read byte for byte.
class RawClient {
  public:
    explicit RawClient(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~RawClient() {
        if (fd_ >= 0) ::close(fd_);
    }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connected() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    // False once the peer has closed (or reset) the connection.
    bool send(std::string_view data) {
        while (!data.empty()) {
            const ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            data.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }
    // Everything until the peer closes, or what came before `ceiling` passed.
    std::string read_until_closed(std::chrono::milliseconds ceiling = std::chrono::seconds(30)) {
        return read(std::nullopt, ceiling);
    }
    // Reads until `marker` has come (or the peer closed, or `ceiling` passed).
    std::string read_until(std::string_view marker,
                           std::chrono::milliseconds ceiling = std::chrono::seconds(30)) {
        return read(marker, ceiling);
    }
    // Whether the last read ended because the peer closed.
    bool closed_by_peer() const { return closed_; }

  private:
    int fd_ = -1;
    bool closed_ = false;

    // What came until `marker`, when there is one, had come, the peer closed or `ceiling` passed.
    std::string read(std::optional<std::string_view> marker, std::chrono::milliseconds ceiling) {
        std::string got;
        closed_ = false;
        const auto until = std::chrono::steady_clock::now() + ceiling;
        while (!marker || got.find(*marker) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char buf[4096];
            const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) {
                closed_ = true;
                break;
            }
            got.append(buf, static_cast<std::size_t>(n));
        }
        return got;
    }
};

// The status code of a raw answer, 0 when there is none.
inline int status_of(const std::string& answer) {
    std::smatch m;
    if (!std::regex_search(answer, m, std::regex(R"(^HTTP/1\.1 (\d{3}) )"))) return 0;
    return std::stoi(m[1]);
}

// This process's memory from /proc, in KiB: the resident size now and its peak.
struct Memory {
    long rss_kib = 0, peak_kib = 0;
};
inline Memory own_memory() {
    std::ifstream in("/proc/self/status");
    Memory m;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("VmRSS:")) m.rss_kib = std::atol(line.c_str() + 6);
        if (line.starts_with("VmHWM:")) m.peak_kib = std::atol(line.c_str() + 6);
    }
    return m;
}
// The peak starts again from the resident size now.
inline void reset_peak_memory() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

}  // namespace vantrel::shell

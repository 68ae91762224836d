// The updater's GET through WinHTTP against a small server of the test on 127.0.0.1: bodies to
// memory and to a file with their chunks counted, errors, redirects followed or not, a body
// shorter than announced and one over the limit.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "child.h"

namespace vantrel::wintest {
namespace {

namespace fs = std::filesystem;

const std::string kBig(300'000, 'b');

// One answer per path.
std::string answer_text(const std::string& path) {
    if (path == "/hello") return "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello";
    if (path == "/big") {
        return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kBig.size()) + "\r\n\r\n" +
               kBig;
    }
    if (path == "/moved")
        return "HTTP/1.1 302 Found\r\nLocation: /hello\r\nContent-Length: 0\r\n\r\n";
    if (path == "/short") return "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly ten b";
    return "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot here.";
}

// Every connection is closed after its answer, as the answer says ("Connection: close"): a
// client may otherwise send its next request, a redirect's, on the connection being closed.
std::string answer_for(const std::string& path) {
    std::string answer = answer_text(path);
    answer.insert(answer.find("\r\n") + 2, "Connection: close\r\n");
    return answer;
}

class LoopbackServer {
  public:
    LoopbackServer() {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        listen(listener_, 16);
        int len = sizeof addr;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~LoopbackServer() {
        stop_ = true;
        closesocket(listener_);
        thread_.join();
        WSACleanup();
    }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

  private:
    void serve() {
        while (!stop_) {
            SOCKET c = accept(listener_, nullptr, nullptr);
            if (c == INVALID_SOCKET) return;
            std::string request;
            char buf[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const int n = recv(c, buf, sizeof buf, 0);
                if (n <= 0) break;
                request.append(buf, n);
            }
            const auto start = request.find(' ') + 1;
            const std::string path = request.substr(start, request.find(' ', start) - start);
            const std::string out = answer_for(path);
            for (std::size_t at = 0; at < out.size();) {
                const int n = send(c, out.data() + at, static_cast<int>(out.size() - at), 0);
                if (n <= 0) break;
                at += static_cast<std::size_t>(n);
            }
            shutdown(c, SD_SEND);
            closesocket(c);
        }
    }
    SOCKET listener_ = INVALID_SOCKET;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class WinHttp : public ::testing::Test {
  protected:
    platform::WindowsPlatform os;
    LoopbackServer server;
    TestDir dir;
};

TEST_F(WinHttp, BodiesToMemoryAndToAFileWithTheirChunks) {
    platform::HttpGet get;
    get.url = server.url("/hello");
    auto small = os.http_get(get);
    ASSERT_TRUE(small.ok()) << small.error();
    EXPECT_EQ(small->status, 200);
    EXPECT_EQ(small->body, "hello");
    EXPECT_EQ(small->content_length, 5u);

    std::uint64_t sum = 0;
    std::optional<std::uint64_t> announced;
    get.url = server.url("/big");
    get.to_file = dir.path() / "big.bin";
    get.on_chunk = [&](std::size_t n, std::optional<std::uint64_t> total) {
        sum += n;
        announced = total;
        return true;
    };
    auto big = os.http_get(get);
    ASSERT_TRUE(big.ok()) << big.error();
    EXPECT_EQ(big->received, kBig.size());
    EXPECT_EQ(sum, kBig.size());
    EXPECT_EQ(announced, kBig.size());
    EXPECT_TRUE(big->body.empty());
    std::ifstream in(get.to_file, std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(written, kBig);
}

TEST_F(WinHttp, RedirectsErrorsAndLimits) {
    platform::HttpGet get;
    get.url = server.url("/moved");
    auto moved = os.http_get(get);
    ASSERT_TRUE(moved.ok()) << moved.error();
    EXPECT_EQ(moved->status, 302);
    EXPECT_EQ(moved->location, "/hello");
    EXPECT_TRUE(moved->body.empty());

    get.follow_redirects = true;
    auto followed = os.http_get(get);
    ASSERT_TRUE(followed.ok()) << followed.error();
    EXPECT_EQ(followed->body, "hello");

    get.url = server.url("/missing");
    auto missing = os.http_get(get);
    ASSERT_FALSE(missing.ok());
    EXPECT_NE(missing.error().find("404"), std::string::npos) << missing.error();

    for (const auto& [path, limit] :
         std::vector<std::pair<std::string, std::uint64_t>>{{"/short", 0}, {"/big", 1000}}) {
        SCOPED_TRACE(path);
        get.url = server.url(path);
        get.to_file = dir.path() / "partial.bin";
        get.max_bytes = limit;
        auto r = os.http_get(get);
        EXPECT_FALSE(r.ok());
        EXPECT_FALSE(fs::exists(get.to_file));
    }

    get.url = "http://127.0.0.1:1/nothing";
    get.to_file.clear();
    get.max_bytes = 0;
    EXPECT_FALSE(os.http_get(get).ok());
}

}  // namespace
}  // namespace vantrel::wintest

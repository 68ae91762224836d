// The loopback bridge under attack and under load, against the real executable: starts
// `vantrel --serve` (this build's, or PATH) on a new simulated machine in a temporary folder and
// prints, case by case, what the engine answered, how long the page waited and what it cost in
// memory (VmRSS and the peak VmHWM from /proc, the peak reset before each case).
//
//   bench_bridge_load [--exe PATH] [--slow N] [--streams N] [--burst N] [--idle N]
//
// The cases: a 2 GiB request line and a 256 MiB header line from a client without the cookie; a
// 300 MiB body with the cookie; N slow clients without the cookie (default 500, each sending one
// byte a second and coming back when dropped) beside N open event streams (default 200) while
// the page asks `app_version` (300 times on a kept connection, 300 times on new ones, 25 ms
// apart); N commands at once, each on a new connection (default 2000); 16 bodies with the cookie
// announcing 256 MiB and sending one byte; N idle clients without the cookie (default 8000)
// while the page opens new connections.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "served_process.h"

namespace {

namespace fs = std::filesystem;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using vantrel::bench::read_text;

struct Options {
    std::string exe = VANTREL_BINARY_DIR "/vantrel";
    int slow = 500;
    int streams = 200;
    int burst = 2000;
    int idle = 8000;
};

std::optional<Options> parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto number = [&](int& out) {
            if (i + 1 >= argc) return false;
            char* end = nullptr;
            const long v = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || v < 0 || v > 100000) return false;
            out = static_cast<int>(v);
            return true;
        };
        if (a == "--exe" && i + 1 < argc) {
            o.exe = argv[++i];
        } else if (a == "--slow") {
            if (!number(o.slow)) return std::nullopt;
        } else if (a == "--streams") {
            if (!number(o.streams)) return std::nullopt;
        } else if (a == "--burst") {
            if (!number(o.burst)) return std::nullopt;
        } else if (a == "--idle") {
            if (!number(o.idle)) return std::nullopt;
        } else {
            return std::nullopt;
        }
    }
    return o;
}

// --- The served process ------------------------------------------------------------------------

struct Memory {
    // In MiB. A figure stays 0 when its line is not found in the status text.
    double rss_mib = 0, hwm_mib = 0;
    long threads = 0;
};

Memory memory(pid_t pid) {
    std::istringstream status(read_text("/proc/" + std::to_string(pid) + "/status"));
    Memory m;
    for (std::string line; std::getline(status, line);) {
        // The number starts after the six characters of the label; atof skips the blanks and stops
        // before "kB". "VmRSS:  20480 kB" gives 20480 / 1024 = 20 MiB.
        if (line.starts_with("VmRSS:")) m.rss_mib = std::atof(line.c_str() + 6) / 1024.0;
        if (line.starts_with("VmHWM:")) m.hwm_mib = std::atof(line.c_str() + 6) / 1024.0;
        if (line.starts_with("Threads:")) m.threads = std::atol(line.c_str() + 8);
    }
    return m;
}

// The peak starts again from the resident size now.
void reset_peak(pid_t pid) {
    // Linux takes a 5 written to clear_refs as the request to reset VmHWM. The temporary stream is
    // flushed and closed at the end of the statement, so the write has been made when the function
    // returns.
    std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5";
}

// A plain handle: copying it duplicates neither the process nor the descriptor, so finish() has to
// be called exactly once for each successful start().
struct Served {
    pid_t pid = -1;
    int out = -1;
    std::uint16_t port = 0;
    std::string token;
};

// The descriptor is closed only after end_process returns, so the engine keeps its reader while it
// is being ended.
void finish(const Served& s) {
    vantrel::bench::end_process(s.pid);
    close(s.out);
}

// Starts the engine and reads the launch address from its output. Gives nullopt when the process
// cannot be started or the address does not have the expected form.
std::optional<Served> start(const std::string& exe, const fs::path& log) {
    const auto child = vantrel::bench::start_serve(exe, log, "bench_bridge_load");
    if (!child) return std::nullopt;
    Served s;
    s.pid = child->pid;
    s.out = child->out;
    const std::string url = vantrel::bench::read_launch_url(s.out);
    std::smatch m;
    // The whole text must match, so an empty or longer one fails too. The child is already running
    // at this point and the caller gets no handle to it, so it has to be ended here.
    if (!std::regex_match(url, m, std::regex(R"(http://127\.0\.0\.1:(\d+)/\?t=([0-9a-f]{64}))"))) {
        finish(s);
        return std::nullopt;
    }
    s.port = static_cast<std::uint16_t>(std::stoi(m[1]));
    s.token = m[2];
    return s;
}

// --- Clients -----------------------------------------------------------------------------------

// A plain connection to the engine that sends `text` (maybe nothing) and is kept open; -1 when it
// could not connect.
int hold_connection(std::uint16_t port, const std::string& text) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        (!text.empty() &&
         ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size()))) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    return fd;
}

struct Target {
    std::uint16_t port = 0;
    // Empty until main has logged in; the login request is the one that earns it.
    std::string cookie;  // "vantrel_session=..."
    std::string host() const { return "127.0.0.1:" + std::to_string(port); }
    std::string origin() const { return "http://" + host(); }
    tcp::endpoint endpoint() const { return {asio::ip::make_address_v4("127.0.0.1"), port}; }
    // Writes the complete request as text, with the cookie and the Origin of the page.
    // Content-Length is taken from `body` in bytes, so the body has to be given here and not
    // appended later: "{}" gives 2.
    std::string command(std::string_view name, std::string_view body) const {
        std::string r =
            "POST /invoke/" + std::string(name) + " HTTP/1.1\r\nHost: " + host() +
            "\r\nOrigin: " + origin() + "\r\nCookie: " + cookie +
            "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
            "\r\n\r\n";
        r += body;
        return r;
    }
};

struct Answer {
    int status = 0;  // 0: no answer (refused, closed or timed out)
    std::string body;
    std::string cookie;
    // Includes the time to connect when the stream was not open yet; stays 0 when there is no
    // answer.
    double ms = 0;
};

// One request on `stream` (connected or not), waiting at most `timeout` for the whole exchange.
asio::awaitable<Answer> exchange(beast::tcp_stream& stream, const Target& t, std::string request,
                                 std::chrono::milliseconds timeout) {
    Answer a;
    const auto begun = Clock::now();
    // Set once, so connecting, writing and reading share the same allowance. A step still running
    // at the deadline fails with an error and leaves through one of the early returns, with status
    // 0.
    stream.expires_after(timeout);
    // An open socket is a kept connection: connecting is skipped, and `ms` then covers only the
    // request and its answer.
    if (!stream.socket().is_open()) {
        auto [ec] =
            co_await stream.async_connect(t.endpoint(), asio::as_tuple(asio::use_awaitable));
        if (ec) co_return a;
    }
    auto [we, wn] = co_await asio::async_write(stream, asio::buffer(request),
                                               asio::as_tuple(asio::use_awaitable));
    (void)wn;
    // A stream with half an exchange on it cannot carry another request. Once closed, it would be
    // connected afresh by the next call.
    if (we) {
        stream.close();
        co_return a;
    }
    // Local to this call, so bytes read past the answer would be lost. That holds because one
    // request is sent at a time and the next goes out only after this answer has been read.
    beast::flat_buffer buf;
    http::response<http::string_body> res;
    auto [re, rn] =
        co_await http::async_read(stream, buf, res, asio::as_tuple(asio::use_awaitable));
    (void)rn;
    if (re) {
        stream.close();
        co_return a;
    }
    a.status = static_cast<int>(res.result_int());
    a.body = std::move(res.body());
    a.cookie = std::string(res[http::field::set_cookie]);
    a.ms = std::chrono::duration<double, std::milli>(Clock::now() - begun).count();
    // When the engine ends the connection after its answer, closing this side too makes is_open()
    // false, which tells the next call to connect.
    if (!res.keep_alive()) stream.close();
    co_return a;
}

// Runs a coroutine to its end on its own io_context.
template <class T>
T run_one(asio::awaitable<T> work) {
    asio::io_context io;
    auto f = asio::co_spawn(io, std::move(work), asio::use_future);
    // run() returns when no work is left, so the coroutine has finished and get() does not wait.
    // An exception that left the coroutine is thrown again by get().
    io.run();
    return f.get();
}

// A single exchange on a connection of its own. Capturing by reference works because run_one
// returns only after the coroutine has ended, while `t`, `text` and the lambda object itself are
// still alive.
Answer request(const Target& t, std::string text, std::chrono::milliseconds timeout = 10s) {
    return run_one([&]() -> asio::awaitable<Answer> {
        beast::tcp_stream stream(co_await asio::this_coro::executor);
        co_return co_await exchange(stream, t, std::move(text), timeout);
    }());
}

// `ms` holds the answered requests only, so a failure or timeout shows up in `failed` and does not
// move the percentiles.
struct Figures {
    std::vector<double> ms;
    int failed = 0;
    // Sorts a copy and picks index q * size, capped at the last one. With 300 values p50 is index
    // 150 and p99 index 297; q = 1.0 gives 300, which is capped to 299, the maximum. Without
    // values the result is 0.
    double at(double q) const {
        if (ms.empty()) return 0;
        std::vector<double> v = ms;
        std::sort(v.begin(), v.end());
        return v[std::min(v.size() - 1,
                          static_cast<std::size_t>(q * static_cast<double>(v.size())))];
    }
    void print(const char* what) const {
        std::printf("  %-38s %5zu answered %5d failed   p50 %8.2f ms  p99 %8.2f ms  max %8.2f ms\n",
                    what, ms.size(), failed, at(0.50), at(0.99), at(1.0));
    }
};

// The page's command, asked `n` times one after another, `gap` apart (for a minute at most): on
// one kept connection, or on a new connection each time.
Figures page_commands(const Target& t, int n, bool kept,
                      std::chrono::milliseconds gap = std::chrono::milliseconds(0)) {
    return run_one([&]() -> asio::awaitable<Figures> {
        Figures f;
        auto ex = co_await asio::this_coro::executor;
        std::optional<beast::tcp_stream> stream;
        const auto until = Clock::now() + 60s;
        // The minute is checked only between commands, so the last one may run past it by its own
        // 10 s timeout. Answered and failed together are then fewer than `n`.
        for (int i = 0; i < n && Clock::now() < until; ++i) {
            // emplace destroys the previous stream first, which closes its connection. In kept
            // mode this happens only on the first turn and on the turn after a failure.
            if (!stream || !kept) stream.emplace(ex);
            const Answer a = co_await exchange(*stream, t, t.command("app_version", "{}"), 10s);
            if (a.status == 200) {
                f.ms.push_back(a.ms);
            } else {
                ++f.failed;
                // The next turn starts on a new connection, so a broken one does not make the
                // later commands fail as well.
                stream.reset();
            }
            // The pause lies outside exchange(), so it is not part of the measured times.
            if (gap.count() > 0) {
                asio::steady_timer pause(ex, gap);
                co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
            }
        }
        co_return f;
    }());
}

// A client that sends `head` and then a body of `size` bytes of `fill`, until the engine refuses
// or closes; answers what it read back.
struct Flood {
    // Bytes of the body only; `head` is not counted.
    std::uint64_t sent = 0;
    std::string answer;  // the status line, or how it ended
    double seconds = 0;
};

// Sends with blocking writes while a second thread reads, so a refusal that comes in the middle of
// the body is noticed. `size` is an upper limit: sending stops at the first write error or once
// the reader has met the end of the connection.
Flood flood(const Target& t, const std::string& head, std::uint64_t size) {
    Flood f;
    const auto begun = Clock::now();
    asio::io_context io;
    tcp::socket s(io);
    boost::system::error_code ec;
    s.connect(t.endpoint(), ec);
    if (ec) {
        f.answer = "connect failed";
        return f;
    }
    // The answer is read while sending, as a client that cares would.
    std::string got;
    // Tells the sender that the reader has stopped. `got` itself belongs to the reader thread
    // until the join, and is looked at only after it.
    std::atomic<bool> ended{false};
    std::thread reader([&] {
        char buf[4096];
        for (;;) {
            boost::system::error_code rec;
            const std::size_t n = s.read_some(asio::buffer(buf), rec);
            if (rec) break;
            got.append(buf, n);
        }
        ended = true;
    });
    asio::write(s, asio::buffer(head), ec);
    // The same block of 1 MiB is sent again and again, so a flood of 2 GiB takes 2048 rounds but
    // only 1 MiB of memory on this side.
    const std::string chunk(1 << 20, 'a');
    while (!ec && f.sent < size && !ended) {
        // The last block is cut to what is left, so `sent` cannot pass `size`, which for a request
        // with a Content-Length is the announced length.
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), size - f.sent));
        // The return value is the number of bytes that went out even when the write fails, so a
        // partly sent block is counted.
        f.sent += asio::write(s, asio::buffer(chunk.data(), n), ec);
    }
    // Closes only the sending direction: the engine learns that nothing more comes, while the
    // reader can still receive. The join below then waits until the engine closes or the
    // connection breaks.
    s.shutdown(tcp::socket::shutdown_send, ec);
    reader.join();
    s.close(ec);
    f.seconds = std::chrono::duration<double>(Clock::now() - begun).count();
    const auto eol = got.find("\r\n");
    // Keeps the first line of the answer. Without a line end `eol` is npos, and substr takes all
    // of the text.
    f.answer = got.empty() ? "closed without an answer" : got.substr(0, eol);
    return f;
}

// Only the high-water mark of `peak` is used, and the growth is measured from the resident size in
// `before`: 40.0 before and a peak of 55.5 print as +15.5.
void print_memory(const char* what, const Memory& before, const Memory& peak, const Memory& after) {
    std::printf("  %-38s RSS %7.1f MiB before, peak %7.1f MiB (+%.1f), %7.1f MiB after\n", what,
                before.rss_mib, peak.hwm_mib, peak.hwm_mib - before.rss_mib, after.rss_mib);
}

// Shows whether the engine's memory grows with the data sent to it, and whether it still answers
// an ordinary command on a new connection afterwards.
void flood_case(const char* title, const Served& s, const Target& t, const std::string& head,
                std::uint64_t size) {
    std::printf("%s\n", title);
    std::this_thread::sleep_for(200ms);
    reset_peak(s.pid);
    const Memory before = memory(s.pid);
    const Flood f = flood(t, head, size);
    std::this_thread::sleep_for(1s);
    const Memory after = memory(s.pid);
    std::printf("  answer: %s after %.1f MiB sent, %.2f s\n", f.answer.c_str(),
                static_cast<double>(f.sent) / (1 << 20), f.seconds);
    // `after` is passed twice: VmHWM keeps the highest point since reset_peak, so the one reading,
    // taken a second after the flood, gives both the peak and the final size.
    print_memory("engine memory", before, after, after);
    const Answer v = request(t, t.command("app_version", "{}"));
    std::printf("  app_version afterwards: %s\n", v.status == 200 ? v.body.c_str() : "no answer");
}

// Slow clients without the cookie and open event streams, kept up on an io_context of their own
// while the page measures.
struct Pressure {
    // Holds the suspended coroutines. Those left over when end() stops the context are destroyed
    // with it, and their sockets close then.
    asio::io_context io;
    // This flag and the two counters are atomic because two threads run the coroutines while the
    // main thread reads and sets them.
    std::atomic<bool> stop{false};
    std::atomic<int> streams_open{0};
    std::atomic<long> slow_dropped{0};
    std::vector<std::thread> threads;

    // Starts a request and never finishes its header, then connects again when it is dropped. `t`
    // is held by reference, so the Target must outlive the coroutine.
    asio::awaitable<void> slow_client(const Target& t) {
        auto ex = co_await asio::this_coro::executor;
        while (!stop) {
            tcp::socket s(ex);
            auto [ce] = co_await s.async_connect(t.endpoint(), asio::as_tuple(asio::use_awaitable));
            if (!ce) {
                const std::string line = "GET / HTTP/1.1\r\nHost: " + t.host() + "\r\nX-Slow: ";
                for (std::size_t i = 0; !stop; ++i) {
                    // After the prepared text come endless 'z' characters, which only lengthen the
                    // X-Slow value, so the blank line that ends a header is never sent.
                    const char c = i < line.size() ? line[i] : 'z';
                    auto [we, wn] = co_await asio::async_write(s, asio::buffer(&c, 1),
                                                               asio::as_tuple(asio::use_awaitable));
                    (void)wn;
                    // A failed write is the only sign of a drop here. The first write after the
                    // engine has closed can still succeed, so the count may lag by a byte or so,
                    // about a second.
                    if (we) break;
                    asio::steady_timer pause(ex, 1s);
                    co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
                }
                // Also reached when `stop` ends the inner loop, so the figure means drops only as
                // long as it is read before end().
                ++slow_dropped;
            } else {
                // Without this pause a refused connection would be tried again at once, in a tight
                // loop.
                asio::steady_timer pause(ex, 100ms);
                co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
            }
        }
    }

    // Opens one event stream and reads it for as long as it lasts. Unlike slow_client it does not
    // connect again, so a stream that the engine closes lowers `streams_open` for good.
    asio::awaitable<void> stream_client(const Target& t) {
        auto ex = co_await asio::this_coro::executor;
        tcp::socket s(ex);
        auto [ce] = co_await s.async_connect(t.endpoint(), asio::as_tuple(asio::use_awaitable));
        if (ce) co_return;
        const std::string req = "GET /events HTTP/1.1\r\nHost: " + t.host() +
                                "\r\nCookie: " + t.cookie + "\r\nAccept: text/event-stream\r\n\r\n";
        auto [we, wn] =
            co_await asio::async_write(s, asio::buffer(req), asio::as_tuple(asio::use_awaitable));
        (void)wn;
        if (we) co_return;
        std::string got;
        bool counted = false;
        char buf[4096];
        while (!stop) {
            auto [re, n] =
                co_await s.async_read_some(asio::buffer(buf), asio::as_tuple(asio::use_awaitable));
            if (re) break;
            got.append(buf, n);
            // The header can arrive in pieces, so the status is judged only once its closing blank
            // line is there. A stream counts as open only with status 200.
            if (!counted && got.find("\r\n\r\n") != std::string::npos) {
                counted = got.starts_with("HTTP/1.1 200");
                if (counted) ++streams_open;
            }
            // The events themselves are not used; dropping them keeps a long-lived stream from
            // growing without limit.
            if (got.size() > 65536) got.clear();
        }
        if (counted) --streams_open;
    }

    // The coroutines are queued before the threads start, because run() returns at once when it
    // finds no work.
    void begin(const Target& t, int slow, int streams) {
        for (int i = 0; i < slow; ++i) asio::co_spawn(io, slow_client(t), asio::detached);
        for (int i = 0; i < streams; ++i) asio::co_spawn(io, stream_client(t), asio::detached);
        for (int i = 0; i < 2; ++i) threads.emplace_back([this] { io.run(); });
    }
    void end() {
        stop = true;
        // A coroutine may be waiting in a read or a timer and would not look at `stop` soon.
        // Stopping the context makes run() return without waiting for it, so the joins do not
        // hang.
        io.stop();
        for (auto& th : threads) th.join();
    }
};

// `n` commands started at once, each on a new connection.
Figures burst(const Target& t, int n) {
    asio::io_context io;
    Figures f;
    std::mutex m;
    for (int i = 0; i < n; ++i) {
        // The lambda is passed uncalled, so co_spawn keeps the object alive with its coroutine.
        // The locals it refers to last until the threads have been joined.
        asio::co_spawn(
            io,
            [&]() -> asio::awaitable<void> {
                beast::tcp_stream stream(co_await asio::this_coro::executor);
                const Answer a = co_await exchange(stream, t, t.command("app_version", "{}"), 30s);
                // Four threads finish commands side by side and share `f`. The lock is taken after
                // the co_await, so it is not held while a coroutine is suspended.
                std::lock_guard lock(m);
                if (a.status == 200) {
                    f.ms.push_back(a.ms);
                } else {
                    ++f.failed;
                }
            },
            asio::detached);
    }
    std::vector<std::thread> threads;
    // Nothing has run until here, so all the queued commands are released together. With `n` = 0
    // the threads return at once and the figures stay empty.
    for (int i = 0; i < 4; ++i) threads.emplace_back([&] { io.run(); });
    for (auto& th : threads) th.join();
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    const auto options = parse(argc, argv);
    if (!options) {
        std::fputs(
            "Usage: bench_bridge_load [--exe PATH] [--slow N] [--streams N] [--burst N] "
            "[--idle N]\n",
            stderr);
        return 2;
    }
    // Thousands of sockets at once on this side.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
    signal(SIGPIPE, SIG_IGN);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const auto folder =
        vantrel::bench::fresh_serve_folder("vantrel-bridge-load", "bench_bridge_load");
    if (!folder) return 1;
    const fs::path dir = *folder;
    const fs::path log = dir / "stderr.txt";
    int code = 1;
    if (auto s = start(options->exe, log)) {
        Target t;
        t.port = s->port;
        const Answer login = request(t, "GET /?t=" + s->token + " HTTP/1.1\r\nHost: " + t.host() +
                                            "\r\nConnection: close\r\n\r\n");
        t.cookie = login.cookie.substr(0, login.cookie.find(';'));
        if (login.status != 303 || t.cookie.empty()) {
            std::fprintf(stderr, "bench_bridge_load: the launch address gave %d\n", login.status);
        } else {
            code = 0;
            std::printf("vantrel --serve under load (%s)\n", options->exe.c_str());
            const Memory idle = memory(s->pid);
            std::printf("ready: %ld threads, RSS %.1f MiB\n", idle.threads, idle.rss_mib);
            page_commands(t, 50, true);  // warm-up
            page_commands(t, 500, true).print("app_version, quiet, kept connection");

            flood_case("A 2 GiB request line without the cookie", *s, t, "GET /", 2ull << 30);
            flood_case("A 256 MiB header line without the cookie", *s, t,
                       "GET / HTTP/1.1\r\nHost: " + t.host() + "\r\nX-Fill: ", 256ull << 20);
            const std::uint64_t body = 300ull << 20;
            flood_case("A 300 MiB body with the cookie", *s, t,
                       "POST /invoke/app_version HTTP/1.1\r\nHost: " + t.host() +
                           "\r\nOrigin: " + t.origin() + "\r\nCookie: " + t.cookie +
                           "\r\nContent-Type: application/json\r\nContent-Length: " +
                           std::to_string(body) + "\r\n\r\n",
                       body);

            std::printf("%d slow clients without the cookie and %d open event streams\n",
                        options->slow, options->streams);
            reset_peak(s->pid);
            const Memory before = memory(s->pid);
            auto p = std::make_unique<Pressure>();
            p->begin(t, options->slow, options->streams);
            const auto until = Clock::now() + 15s;
            while (p->streams_open < options->streams && Clock::now() < until) {
                std::this_thread::sleep_for(50ms);
            }
            std::this_thread::sleep_for(2s);
            std::printf("  event streams open: %d of %d\n", p->streams_open.load(),
                        options->streams);
            // Over several of the engine's header deadlines, so that slow clients are dropped
            // and come back while the page asks.
            page_commands(t, 300, true, 25ms).print("app_version, kept connection");
            page_commands(t, 300, false, 25ms).print("app_version, new connection each");
            const Memory loaded = memory(s->pid);
            std::printf("  engine: %ld threads; slow clients dropped by the engine so far: %ld\n",
                        loaded.threads, p->slow_dropped.load());
            p->end();
            p.reset();  // every one of its connections closes
            std::this_thread::sleep_for(2s);
            print_memory("engine memory", before, loaded, memory(s->pid));

            std::printf("%d commands at once, each on a new connection\n", options->burst);
            reset_peak(s->pid);
            const Memory burst_before = memory(s->pid);
            burst(t, options->burst).print("app_version");
            const Memory burst_peak = memory(s->pid);
            std::this_thread::sleep_for(1s);
            print_memory("engine memory", burst_before, burst_peak, memory(s->pid));

            std::printf("16 bodies with the cookie announcing 256 MiB, one byte sent each\n");
            reset_peak(s->pid);
            const Memory announce_before = memory(s->pid);
            std::vector<int> held;
            for (int i = 0; i < 16; ++i) {
                std::string head = t.command("bench_import", "");
                const std::string zero = "Content-Length: 0";
                head.replace(head.find(zero), zero.size(),
                             "Content-Length: " + std::to_string(256ull << 20));
                held.push_back(hold_connection(t.port, head + "{"));
            }
            std::this_thread::sleep_for(1s);
            page_commands(t, 100, false, 10ms).print("app_version, new connection each");
            print_memory("engine memory", announce_before, memory(s->pid), memory(s->pid));
            for (int fd : held) {
                if (fd >= 0) ::close(fd);
            }
            held.clear();

            std::printf("%d idle clients without the cookie\n", options->idle);
            int opened = 0;
            for (int i = 0; i < options->idle; ++i) {
                const int fd = hold_connection(t.port, "");
                if (fd < 0) break;
                held.push_back(fd);
                ++opened;
            }
            std::printf("  connected: %d of %d\n", opened, options->idle);
            page_commands(t, 100, false, 10ms).print("app_version, new connection each");
            for (int fd : held) ::close(fd);
            held.clear();
            std::this_thread::sleep_for(1s);
            const Memory end = memory(s->pid);
            std::printf("at the end: %ld threads, RSS %.1f MiB\n", end.threads, end.rss_mib);
        }
        finish(*s);
    } else {
        std::fprintf(stderr, "bench_bridge_load: %s did not print its address; its errors:\n%s",
                     options->exe.c_str(), read_text(log).c_str());
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    return code;
}

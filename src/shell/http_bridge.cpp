#include "shell/http_bridge.h"

#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/text.h"
#include "shell/assets.h"
#include "shell/shell.h"

#ifndef _WIN32
#include <sys/mman.h>
#include <sys/resource.h>

#include <csignal>
#endif

namespace vantrel::shell {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;
using namespace std::chrono_literals;

constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

constexpr const char* kCookie = "vantrel_session";
constexpr int kIoThreads = 2;
// Past this many open connections the server stops accepting for a moment (they wait in the
// listen queue), whatever the limit of open files would allow.
constexpr std::size_t kMaxConnections = 4096;
// What one connection buffers: a read of 64 KiB on top of an unfinished header.
constexpr std::size_t kReadBuffer = 64 * 1024 + HttpBridge::kHeaderLimit;
// A command's body of known length grows by this much ahead of the bytes that fill it: one huge
// page, written while it is still in the processor's cache.
constexpr std::size_t kBodyStep = 2 << 20;
// A body this small takes nothing of the bodies' memory: it is no more than a connection's read
// buffer, and the page's ordinary commands are never held back by the large ones.
constexpr std::uint64_t kSmallBody = 64 * 1024;
constexpr auto kIdleTime = 60s;   // a kept connection waiting for its next request
constexpr auto kBodyTime = 120s;  // a command's body, once its header has come
constexpr auto kWriteTime = 60s;  // an answer (or an event) taken by the client
constexpr auto kBeatTime = 15s;   // a comment on a quiet event stream finds a page that is gone

std::string random_hex(std::size_t bytes) {
    std::string raw(bytes, '\0');
    randombytes_buf(raw.data(), raw.size());
    return text::hex_lower(raw);
}

bool same_secret(std::string_view a, std::string_view b) {
    return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

// The session cookie's value in a Cookie header, or empty.
std::string_view session_cookie(std::string_view header) {
    const std::string prefix = std::string(kCookie) + "=";
    while (!header.empty()) {
        const auto semi = header.find(';');
        std::string_view part = text::trim(header.substr(0, semi));
        header = semi == std::string_view::npos ? std::string_view() : header.substr(semi + 1);
        if (part.starts_with(prefix)) return part.substr(prefix.size());
    }
    return {};
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// %XX sequences decoded; anything else, a malformed sequence included, kept as it is.
std::string percent_decode(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            const int hi = hex_value(s[i + 1]), lo = hex_value(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(s[i]);
    }
    return out;
}

// The decoded value of `key` in a query string, if it is there.
std::optional<std::string> query_param(std::string_view query, std::string_view key) {
    while (!query.empty()) {
        const auto amp = query.find('&');
        const std::string_view part = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        const auto eq = part.find('=');
        if (part.substr(0, eq) != key) continue;
        return eq == std::string_view::npos ? std::string() : percent_decode(part.substr(eq + 1));
    }
    return std::nullopt;
}

std::string sse_frame(const Event& e) {
    std::string out = "event: " + e.name + "\ndata: ";
    // A JSON text from the engine holds no raw line breaks; keep the frame valid regardless.
    for (char c : e.payload) {
        if (c == '\n') {
            out += "\ndata: ";
        } else if (c != '\r') {
            out.push_back(c);
        }
    }
    out += "\n\n";
    return out;
}

// Lets the system back a large buffer with huge pages where it offers them on request: a body of
// a hundred megabytes then takes a few dozen page faults instead of tens of thousands.
void ask_huge_pages([[maybe_unused]] char* data, [[maybe_unused]] std::size_t size) {
#ifdef MADV_HUGEPAGE
    constexpr std::uintptr_t kHuge = 2 << 20;
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(kHuge - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
}

// Whether a body is valid UTF-8, checked step by step as its bytes arrive (while they are still
// in the processor's cache, and while the client sends the rest).
class Utf8Check {
  public:
    // Checks what came up to `have`, all but a sequence that may still be cut short.
    void arrived(std::string_view body, std::size_t have) {
        std::size_t end = have;
        // Back to the lead byte of the last sequence, which is left for the next step.
        for (int k = 0;
             k < 3 && end > checked_ && (static_cast<unsigned char>(body[end - 1]) & 0xC0) == 0x80;
             ++k) {
            --end;
        }
        if (end > checked_) --end;
        if (end <= checked_) return;
        valid_ = valid_ && text::is_valid_utf8(body.substr(checked_, end - checked_));
        checked_ = end;
    }
    bool valid(std::string_view body) {
        if (valid_ && checked_ < body.size()) valid_ = text::is_valid_utf8(body.substr(checked_));
        checked_ = body.size();
        return valid_;
    }

  private:
    std::size_t checked_ = 0;
    bool valid_ = true;
};

// A file's bytes as a browser reads the file as text: a UTF-8 byte-order mark dropped, each
// invalid sequence replaced by U+FFFD, so that the page's file gets the answer its text would.
void read_as_text(std::string& bytes, bool valid) {
    if (!valid) bytes = text::utf8_lossy(bytes);
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.erase(0, 3);
}

bool is_http_error(const error_code& ec) {
    return &ec.category() == &http::make_error_code(http::error::bad_target).category();
}

class Connection;

}  // namespace

struct HttpBridge::Core : std::enable_shared_from_this<Core> {
    explicit Core(Shell& s) : shell(s) {}

    Shell& shell;
    asio::io_context ioc{kIoThreads};
    tcp::acceptor acceptor{asio::make_strand(ioc)};
    asio::steady_timer accept_pause{acceptor.get_executor()};
    asio::steady_timer sweep_timer{acceptor.get_executor()};
    std::vector<std::thread> threads;
    std::uint16_t port = 0;
    std::string host;           // 127.0.0.1:PORT
    std::string origin;         // http://127.0.0.1:PORT
    std::string launch_token;   // 64 hex digits, good for one exchange
    std::string session_token;  // the cookie's value
    std::atomic<bool> launch_used{false};

    std::mutex mutex;
    bool open = true;
    std::uint64_t next_id = 0;
    // Every connection, and in order of arrival those that have not shown the cookie yet.
    std::unordered_map<std::uint64_t, std::weak_ptr<Connection>> connections;
    struct Waiting {
        std::weak_ptr<Connection> connection;
        std::chrono::steady_clock::time_point since;
    };
    std::map<std::uint64_t, Waiting> unauthenticated;
    std::uint64_t bodies = 0;  // what the bodies in flight hold, in bytes

    // Takes `more` bytes of the bodies' memory; false (nothing taken) when that would pass it.
    bool take_body_memory(std::uint64_t more) {
        std::lock_guard lock(mutex);
        if (more > HttpBridge::kBodiesInFlight - bodies) return false;
        bodies += more;
        return true;
    }
    void give_body_memory(std::uint64_t amount) {
        std::lock_guard lock(mutex);
        bodies -= amount;
    }

    bool is_open() {
        std::lock_guard lock(mutex);
        return open;
    }
    // Posts `fn` unless the server is stopping (then nothing runs it any more).
    template <class Fn>
    void post_if_open(const asio::any_io_executor& ex, Fn&& fn) {
        std::lock_guard lock(mutex);
        if (open) asio::post(ex, std::forward<Fn>(fn));
    }
    void admit(tcp::socket socket);
    std::chrono::steady_clock::duration make_room();
    void authenticated(std::uint64_t id) {
        std::lock_guard lock(mutex);
        unauthenticated.erase(id);
    }
    void forget(std::uint64_t id) {
        std::lock_guard lock(mutex);
        unauthenticated.erase(id);
        connections.erase(id);
    }
    asio::awaitable<void> accept_loop();
    std::chrono::steady_clock::duration sweep();
    asio::awaitable<void> sweep_loop();
    void shutdown();
};

namespace {

using Core = HttpBridge::Core;

class Connection : public std::enable_shared_from_this<Connection> {
  public:
    Connection(std::shared_ptr<Core> core, tcp::socket socket, std::uint64_t id)
        : core_(std::move(core)),
          socket_(std::move(socket)),
          timer_(socket_.get_executor()),
          signal_(socket_.get_executor()),
          id_(id) {}
    ~Connection() {
        drop_body_memory();
        core_->forget(id_);
    }

    asio::any_io_executor executor() { return socket_.get_executor(); }

    // On the connection's strand.
    void close() {
        if (closed_) return;
        closed_ = true;
        error_code ec;
        socket_.shutdown(tcp::socket::shutdown_both, ec);
        socket_.close(ec);
        timer_.cancel();
        signal_.cancel();
        if (stream_) core_->shell.events().unsubscribe(stream_);
        core_->forget(id_);
    }

    static asio::awaitable<void> serve(std::shared_ptr<Connection> self) {
        co_await self->serve_requests();
        self->close();
    }

  private:
    // The connection is closed at the deadline unless the next deadline or `disarm` comes first.
    void deadline(std::chrono::steady_clock::duration d) {
        const auto gen = ++deadline_gen_;
        timer_.expires_after(d);
        timer_.async_wait([self = shared_from_this(), gen](error_code ec) {
            if (!ec && gen == self->deadline_gen_) self->close();
        });
    }
    void disarm() {
        ++deadline_gen_;
        timer_.cancel();
    }

    asio::awaitable<void> serve_requests() {
        deadline(HttpBridge::kHeaderTime);
        for (;;) {
            parser_.emplace();
            parser_->header_limit(static_cast<std::uint32_t>(HttpBridge::kHeaderLimit));
            parser_->body_limit(boost::none);  // checked once the header is known
            auto [ec, n] = co_await http::async_read_header(socket_, buffer_, *parser_, kTuple);
            // The parser's own limit leaves out a request line that came in the same read as
            // the rest: the whole header is counted here.
            if (ec == http::error::header_limit || (!ec && n > HttpBridge::kHeaderLimit)) {
                co_await refuse(http::status::request_header_fields_too_large,
                                "La linea de peticion y las cabeceras superan 16 KiB.");
                co_return;
            }
            if (ec) {
                if (is_http_error(ec) && ec != http::error::end_of_stream &&
                    ec != http::error::partial_message) {
                    co_await refuse(http::status::bad_request, "Peticion HTTP no valida.");
                }
                co_return;
            }
            if (closed_ || !core_->is_open()) co_return;
            const bool again = co_await handle();
            if (!again || closed_) co_return;
            // The next request: a kept connection may stay quiet for a while, but once a request
            // has begun its header must come in time.
            if (buffer_.size() == 0) {
                deadline(kIdleTime);
                auto [re, rn] = co_await socket_.async_read_some(buffer_.prepare(4096), kTuple);
                if (re || closed_) co_return;
                buffer_.commit(rn);
            }
            deadline(HttpBridge::kHeaderTime);
        }
    }

    void mark_authenticated() {
        if (authenticated_) return;
        authenticated_ = true;
        core_->authenticated(id_);
    }

    // Answers one request whose header has been read; true to go on with the next.
    asio::awaitable<bool> handle() {
        auto& req = parser_->get();
        if (req.count(http::field::host) > 1) {
            co_await refuse(http::status::bad_request, "Peticion HTTP no valida.");
            co_return false;
        }
        if (req[http::field::host] != core_->host) {
            co_await refuse(http::status::misdirected_request, "Direccion no valida para Vantrel.");
            co_return false;
        }
        const bool get = req.method() == http::verb::get;
        const bool safe = get || req.method() == http::verb::head;
        if (!safe && req[http::field::origin] != core_->origin) {
            co_await refuse(http::status::forbidden, "Origen no permitido.");
            co_return false;
        }
        const std::string_view target = req.target();
        const auto qmark = target.find('?');
        const std::string_view path = target.substr(0, qmark);
        const std::string_view query =
            qmark == std::string_view::npos ? std::string_view() : target.substr(qmark + 1);
        if (get && path == "/") {
            if (auto t = query_param(query, "t")) {
                if (!same_secret(*t, core_->launch_token) || core_->launch_used.exchange(true)) {
                    co_await refuse(http::status::forbidden,
                                    "Este enlace de inicio ya no es valido.");
                    co_return false;
                }
                mark_authenticated();
                http::response<http::empty_body> res{http::status::see_other, req.version()};
                res.set(http::field::location, "/");
                res.set(http::field::set_cookie, std::string(kCookie) + "=" + core_->session_token +
                                                     "; Path=/; HttpOnly; SameSite=Strict");
                res.set(http::field::cache_control, "no-store");
                co_return co_await send(res, keeps_alive());
            }
        }
        if (!same_secret(session_cookie(req[http::field::cookie]), core_->session_token)) {
            co_await refuse(
                http::status::unauthorized,
                "Abre Vantrel con la direccion de inicio que imprime `vantrel --serve`.");
            co_return false;
        }
        mark_authenticated();

        if (req.method() == http::verb::post && path.starts_with("/invoke/")) {
            co_return co_await command(text::utf8_lossy(percent_decode(path.substr(8))), query);
        }
        if (get && path == "/events") {
            co_await stream();
            co_return false;
        }
        if (safe) co_return co_await page(percent_decode(path), !get);
        co_return co_await send_text(http::status::not_found, "No encontrado.", keeps_alive());
    }

    // The request asked to keep its connection and left no unread body behind.
    bool keeps_alive() const { return parser_->get().keep_alive() && parser_->is_done(); }

    // The memory this connection's body holds of kBodiesInFlight, given back when its command
    // has answered or the connection ends.
    bool hold_body_memory(std::uint64_t amount) {
        if (amount <= kSmallBody || amount <= body_memory_) return true;
        if (!core_->take_body_memory(amount - body_memory_)) return false;
        body_memory_ = amount;
        return true;
    }
    void drop_body_memory() {
        if (body_memory_ == 0) return;
        core_->give_body_memory(body_memory_);
        body_memory_ = 0;
    }

    asio::awaitable<bool> command(std::string name, std::string_view query) {
        // The file road: the body is the text argument `file`, the others come as `args`.
        const std::optional<std::string> file = query_param(query, "file");
        const std::string args = file ? query_param(query, "args").value_or("") : std::string();
        const std::uint64_t limit = file ? HttpBridge::kFileLimit : HttpBridge::kBodyLimit;
        if (auto length = parser_->content_length(); length && *length > limit) {
            co_await refuse(http::status::payload_too_large, too_large_text(limit));
            co_return false;
        }
        parser_->body_limit(limit);
        const auto length = parser_->content_length();
        const bool direct = length && !parser_->is_done() && !parser_->chunked();
        // A body of known length takes its whole share now; one of unknown length as it grows.
        if (direct && !hold_body_memory(*length)) {
            co_await refuse(http::status::service_unavailable, busy_text());
            co_return false;
        }
        if (beast::iequals(parser_->get()[http::field::expect], "100-continue")) {
            static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
            deadline(kWriteTime);
            auto [we, wn] = co_await asio::async_write(socket_, asio::buffer(kContinue), kTuple);
            (void)wn;
            if (we) co_return false;
        }
        deadline(kBodyTime);
        std::string body;
        Utf8Check utf8;
        if (direct) {
            // A body of known length goes from the socket straight into the one buffer handed to
            // the command (a frame log of a hundred megabytes), in large reads: through the
            // parser it would be copied out of the read buffer a few hundred bytes at a time.
            // The buffer is reserved whole but filled as the bytes come: memory nobody sends is
            // never touched, and each step is zeroed just before the socket writes into it.
            const auto total = static_cast<std::size_t>(*length);
            body.reserve(total);
            ask_huge_pages(body.data(), total);
            std::size_t have = std::min(buffer_.size(), total);
            body.resize(have);
            asio::buffer_copy(asio::buffer(body.data(), have), buffer_.data());
            buffer_.consume(have);
            while (have < total) {
                if (have == body.size()) body.resize(std::min(total, have + kBodyStep));
                auto [ec, n] = co_await socket_.async_read_some(
                    asio::buffer(body.data() + have, body.size() - have), kTuple);
                if (ec || closed_) co_return false;
                have += n;
                if (file) utf8.arrived(body, have);
            }
        } else {
            // Chunked (or through the parser for any other reason): the body grows in steps,
            // each taken from the bodies' memory before the parser may fill it.
            auto& got = parser_->get().body();
            while (!parser_->is_done()) {
                if (got.capacity() - got.size() < kReadBuffer) {
                    const std::uint64_t want = std::min<std::uint64_t>(
                        limit + kReadBuffer,
                        std::max<std::uint64_t>(2 * got.capacity(), kSmallBody));
                    if (!hold_body_memory(want)) {
                        co_await refuse(http::status::service_unavailable, busy_text());
                        co_return false;
                    }
                    got.reserve(static_cast<std::size_t>(want));
                }
                auto [ec, n] = co_await http::async_read_some(socket_, buffer_, *parser_, kTuple);
                (void)n;
                if (ec == http::error::body_limit) {
                    co_await refuse(http::status::payload_too_large, too_large_text(limit));
                    co_return false;
                }
                if (ec || closed_) co_return false;
            }
            body = std::move(got);
        }
        disarm();
        const bool keep = parser_->get().keep_alive();
        const unsigned version = parser_->get().version();
        parser_.reset();

        ArgsText call;
        if (file) {
            read_as_text(body, utf8.valid(body));
            call.json = args;
            call.texts.emplace_back(*file, std::move(body));
        } else {
            call.json = std::move(body);
        }
        // The answer comes from any thread; it wakes this coroutine on the connection's strand.
        reply_.reset();
        core_->shell.invoke(std::move(name), std::move(call),
                            [self = shared_from_this()](bool ok, std::string json) {
                                Connection& c = *self;
                                c.core_->post_if_open(c.executor(),
                                                      [self, ok, json = std::move(json)]() mutable {
                                                          self->reply_.emplace(ok, std::move(json));
                                                          self->signal_.cancel();
                                                      });
                            });
        while (!reply_ && !closed_) {
            signal_.expires_at(asio::steady_timer::time_point::max());
            co_await signal_.async_wait(kTuple);
        }
        drop_body_memory();
        if (!reply_) co_return false;
        http::response<http::string_body> res{
            reply_->first ? http::status::ok : http::status::bad_request, version};
        res.set(http::field::content_type, "application/json");
        res.set(http::field::cache_control, "no-store");
        res.body() = std::move(reply_->second);
        reply_.reset();
        co_return co_await send(res, keep);
    }

    static std::string too_large_text(std::uint64_t limit) {
        return "El cuerpo de la peticion supera el limite de " + std::to_string(limit >> 20) +
               " MiB.";
    }
    static std::string busy_text() {
        return "Vantrel ya recibe demasiados datos a la vez; vuelve a intentarlo en un momento.";
    }

    asio::awaitable<bool> page(const std::string& path, bool head_only) {
        const PageResponse p =
            page_response(core_->shell.config(), path, core_->origin, loopback_bridge_script());
        const unsigned version = parser_->get().version();
        const bool keep = keeps_alive();
        auto fill = [&](auto& res) {
            res.result(p.status);
            for (const auto& [name, value] : p.headers) res.set(name, value);
            res.set(http::field::content_type, p.content_type);
        };
        if (head_only) {
            http::response<http::empty_body> res{http::status::ok, version};
            fill(res);
            res.content_length(p.body.size());
            res.keep_alive(keep);
            co_return co_await write(res, keep);
        }
        http::response<http::span_body<const char>> res{http::status::ok, version};
        fill(res);
        res.body() = {p.body.data(), p.body.size()};
        co_return co_await send(res, keep);
    }

    template <class Body>
    asio::awaitable<bool> send(http::response<Body>& res, bool keep) {
        res.keep_alive(keep);
        res.prepare_payload();
        co_return co_await write(res, keep);
    }

    template <class Body>
    asio::awaitable<bool> write(http::response<Body>& res, bool keep) {
        deadline(kWriteTime);
        auto [ec, n] = co_await http::async_write(socket_, res, kTuple);
        (void)n;
        if (ec || closed_) co_return false;
        disarm();
        co_return keep;
    }

    asio::awaitable<bool> send_text(http::status status, std::string body, bool keep) {
        http::response<http::string_body> res{status, parser_ ? parser_->get().version() : 11};
        res.set(http::field::content_type, "text/plain; charset=utf-8");
        res.body() = std::move(body);
        co_return co_await send(res, keep);
    }

    // The refusal, then the connection closes: whatever the client still sends is never read.
    asio::awaitable<void> refuse(http::status status, std::string body) {
        co_await send_text(status, std::move(body), false);
    }

    // One Server-Sent-Events stream until the page goes or the server stops. It holds no
    // thread: events wake it on the connection's strand.
    asio::awaitable<void> stream() {
        std::weak_ptr<Connection> weak = weak_from_this();
        stream_ = core_->shell.events().subscribe(256, [weak] {
            auto self = weak.lock();
            if (!self || self->wake_posted_.exchange(true)) return;
            Connection& c = *self;
            c.core_->post_if_open(c.executor(), [self] {
                self->wake_posted_ = false;
                self->woken_ = true;
                self->signal_.cancel();
            });
        });
        http::response<http::empty_body> res{http::status::ok, parser_->get().version()};
        res.set(http::field::content_type, "text/event-stream");
        res.set(http::field::cache_control, "no-store");
        res.chunked(true);
        http::response_serializer<http::empty_body> sr{res};
        deadline(kWriteTime);
        auto [he, hn] = co_await http::async_write_header(socket_, sr, kTuple);
        (void)hn;
        if (he || closed_) co_return;
        disarm();
        // The page sends nothing more on this connection: a read that ends means it is gone.
        asio::co_spawn(executor(), watch(shared_from_this()), asio::detached);
        bool beat = false;
        std::string chunk;
        while (!closed_) {
            std::string frames;
            for (const auto& e : stream_->drain()) frames += sse_frame(*e);
            if (frames.empty() && beat) frames = ": keep-alive\n\n";
            if (!frames.empty()) {
                chunk.clear();
                char size[24];
                const int len = std::snprintf(size, sizeof size, "%zx\r\n", frames.size());
                chunk.append(size, static_cast<std::size_t>(len));
                chunk += frames;
                chunk += "\r\n";
                deadline(kWriteTime);
                auto [we, wn] = co_await asio::async_write(socket_, asio::buffer(chunk), kTuple);
                (void)wn;
                if (we || closed_) co_return;
                disarm();
            }
            beat = false;
            if (!woken_) {
                signal_.expires_after(kBeatTime);
                auto [te] = co_await signal_.async_wait(kTuple);
                beat = !te;
            }
            woken_ = false;
        }
    }

    static asio::awaitable<void> watch(std::shared_ptr<Connection> self) {
        char scratch[256];
        co_await self->socket_.async_read_some(asio::buffer(scratch), kTuple);
        self->close();
    }

    std::shared_ptr<Core> core_;  // first: it outlives the socket and the timers
    tcp::socket socket_;
    asio::steady_timer timer_;   // the deadline
    asio::steady_timer signal_;  // wakes the coroutine: a command's answer, an event
    beast::flat_buffer buffer_{kReadBuffer};
    std::optional<http::request_parser<http::string_body>> parser_;
    std::optional<std::pair<bool, std::string>> reply_;
    std::shared_ptr<Subscription> stream_;
    std::atomic<bool> wake_posted_{false};
    bool woken_ = false;
    const std::uint64_t id_;
    std::uint64_t deadline_gen_ = 0;
    std::uint64_t body_memory_ = 0;  // of the bodies' memory, for the body in hand
    bool authenticated_ = false;
    bool closed_ = false;
};

}  // namespace

void Core::admit(tcp::socket socket) {
    std::shared_ptr<Connection> c;
    bool over = false;
    {
        std::lock_guard lock(mutex);
        if (!open) return;
        const std::uint64_t id = ++next_id;
        c = std::make_shared<Connection>(shared_from_this(), std::move(socket), id);
        connections.emplace(id, c);
        unauthenticated.emplace(id, Waiting{c, std::chrono::steady_clock::now()});
        over = unauthenticated.size() > HttpBridge::kMaxUnauthenticated;
    }
    asio::co_spawn(c->executor(), Connection::serve(c), asio::detached);
    if (over) sweep_timer.cancel();  // the sweep looks again (on this strand, the acceptor's)
}

// Past the cap on connections that have not shown the cookie, the oldest of them give way once
// they have waited kGraceTime: a page sends its request as soon as it connects, so only a client
// that holds back its header is ever that old, and a burst of pages is not cut off while their
// headers are read. New connections are taken meanwhile (up to kMaxConnections in all), so idle
// clients never hold a page back in the listen queue. Answers how long until the next may go
// (none past the cap: duration::max()).
std::chrono::steady_clock::duration Core::sweep() {
    std::vector<std::shared_ptr<Connection>> going;
    std::lock_guard lock(mutex);
    const auto now = std::chrono::steady_clock::now();
    while (unauthenticated.size() > HttpBridge::kMaxUnauthenticated) {
        const auto it = unauthenticated.begin();
        const auto age = now - it->second.since;
        if (age < HttpBridge::kGraceTime) return HttpBridge::kGraceTime - age;
        if (auto c = it->second.connection.lock()) {
            asio::post(c->executor(), [c] { c->close(); });
        }
        unauthenticated.erase(it);
    }
    return std::chrono::steady_clock::duration::max();
}

asio::awaitable<void> Core::sweep_loop() {
    while (is_open()) {
        const auto wait = sweep();
        if (wait == std::chrono::steady_clock::duration::max()) {
            sweep_timer.expires_at(asio::steady_timer::time_point::max());
        } else {
            sweep_timer.expires_after(wait);
        }
        co_await sweep_timer.async_wait(kTuple);
    }
}

// At kMaxConnections open connections a flood is on: past the cap on those without the cookie,
// the oldest of them gives way at once for the next; else the next waits in the listen queue for
// a while. Answers how long (zero: there is room now).
std::chrono::steady_clock::duration Core::make_room() {
    std::lock_guard lock(mutex);
    if (connections.size() < kMaxConnections) return {};
    if (unauthenticated.size() <= HttpBridge::kMaxUnauthenticated) return 20ms;
    const auto it = unauthenticated.begin();
    if (auto c = it->second.connection.lock()) asio::post(c->executor(), [c] { c->close(); });
    unauthenticated.erase(it);
    return {};
}

asio::awaitable<void> Core::accept_loop() {
    for (;;) {
        // Until there is room the next connection waits in the listen queue.
        for (auto wait = make_room(); wait.count() > 0 && is_open(); wait = make_room()) {
            accept_pause.expires_after(wait);
            co_await accept_pause.async_wait(kTuple);
        }
        if (!is_open()) co_return;
        auto [ec, socket] = co_await acceptor.async_accept(asio::make_strand(ioc), kTuple);
        if (ec == asio::error::operation_aborted || !is_open()) co_return;
        if (ec) {
            // Out of file descriptors or buffers: the connection waits in the listen queue.
            accept_pause.expires_after(100ms);
            co_await accept_pause.async_wait(kTuple);
            continue;
        }
        error_code ignored;
        socket.set_option(tcp::no_delay(true), ignored);
        admit(std::move(socket));
    }
}

void Core::shutdown() {
    std::vector<std::shared_ptr<Connection>> live;
    {
        std::lock_guard lock(mutex);
        if (!open) return;
        open = false;
        for (auto& [id, w] : connections) {
            if (auto c = w.lock()) live.push_back(std::move(c));
        }
        asio::post(acceptor.get_executor(), [this] {
            error_code ec;
            acceptor.close(ec);
            accept_pause.cancel();
            sweep_timer.cancel();
        });
        for (auto& c : live) asio::post(c->executor(), [c] { c->close(); });
    }
    live.clear();
    for (auto& t : threads) {
        if (t.joinable()) t.join();
    }
}

HttpBridge::HttpBridge(Shell& shell) : core_(std::make_shared<Core>(shell)) {
    if (sodium_init() < 0) fatal("libsodium no se pudo iniciar");
#ifndef _WIN32
    // A peer that goes away while we write must not end the process (the programs the engine
    // runs start with the default again).
    std::signal(SIGPIPE, SIG_IGN);
#endif
    core_->launch_token = random_hex(32);
    core_->session_token = random_hex(32);
}

HttpBridge::~HttpBridge() {
    stop();
}

std::string HttpBridge::origin() const {
    return core_->origin;
}

std::string HttpBridge::launch_url() const {
    return core_->origin + "/?t=" + core_->launch_token;
}

Result<std::uint16_t> HttpBridge::bind(std::uint16_t port) {
    const tcp::endpoint at(asio::ip::make_address_v4("127.0.0.1"), port);
    error_code ec;
    auto& a = core_->acceptor;
    a.open(at.protocol(), ec);
#ifdef _WIN32
    // No other program may bind the same address beside us.
    if (!ec) {
        a.set_option(asio::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>(true),
                     ec);
    }
#else
    if (!ec) a.set_option(tcp::acceptor::reuse_address(true), ec);
#endif
    if (!ec) a.bind(at, ec);
    if (!ec) a.listen(asio::socket_base::max_listen_connections, ec);
    if (!ec) core_->port = a.local_endpoint(ec).port();
    if (ec || core_->port == 0) {
        error_code ignored;
        a.close(ignored);
        return fail("no se pudo abrir el puerto " + std::to_string(port) + " en 127.0.0.1");
    }
    core_->host = "127.0.0.1:" + std::to_string(core_->port);
    core_->origin = "http://" + core_->host;
    return core_->port;
}

void HttpBridge::start() {
#ifndef _WIN32
    // Each connection is a file descriptor: room for kMaxConnections beside the engine's own,
    // as far as the system lets this process go.
    constexpr rlim_t kFiles = kMaxConnections + 1024;
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < kFiles) {
        files.rlim_cur = std::min<rlim_t>(kFiles, files.rlim_max);
        setrlimit(RLIMIT_NOFILE, &files);
    }
#endif
    Core& core = *core_;
    asio::co_spawn(core.acceptor.get_executor(), core.accept_loop(), asio::detached);
    asio::co_spawn(core.acceptor.get_executor(), core.sweep_loop(), asio::detached);
    for (int i = 0; i < kIoThreads; ++i) {
        core.threads.emplace_back([&core] {
            for (;;) {
                try {
                    core.ioc.run();
                    return;
                } catch (...) {
                    // A handler's failure ends its connection only.
                }
            }
        });
    }
}

void HttpBridge::stop() {
    core_->shutdown();
}

}  // namespace vantrel::shell

#include "shell/http_bridge.h"

#include <httplib.h>
#include <sodium.h>

#include <future>

#include "core/json.h"
#include "core/text.h"
#include "shell/assets.h"
#include "shell/shell.h"
#include "shell/task_pool.h"

namespace vantrel::shell {

namespace {

constexpr const char* kCookie = "vantrel_session";

std::string random_hex(std::size_t bytes) {
    std::string raw(bytes, '\0');
    randombytes_buf(raw.data(), raw.size());
    return text::hex_lower(raw);
}

bool same_secret(std::string_view a, std::string_view b) {
    return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

// The session cookie's value from the Cookie header, or empty.
std::string session_cookie(const httplib::Request& req) {
    const std::string header = req.get_header_value("Cookie");
    std::string_view rest = header;
    while (!rest.empty()) {
        const auto semi = rest.find(';');
        std::string_view part = rest.substr(0, semi);
        rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
        part = text::trim(part);
        const std::string prefix = std::string(kCookie) + "=";
        if (part.starts_with(prefix)) return std::string(part.substr(prefix.size()));
    }
    return {};
}

void text_answer(httplib::Response& res, int status, const std::string& body) {
    res.status = status;
    res.set_content(body, "text/plain; charset=utf-8");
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

// The connections' workers. A connection holds its worker for as long as it stays open: an
// event stream for the page's whole life, a keep-alive connection until it has been quiet for
// the server's keep-alive time. A worker starts when a connection finds none free, so open
// streams never starve commands, and ends once unused for a while: with no page connected the
// bridge holds no worker at all.
class ConnectionWorkers final : public httplib::TaskQueue {
  public:
    void enqueue(std::function<void()> fn) override { pool_.spawn(std::move(fn)); }
    void shutdown() override { pool_.shutdown(); }

  private:
    TaskPool pool_{{.max_workers = 64, .kept_idle = 0, .idle_time = std::chrono::seconds(30)}};
};

}  // namespace

HttpBridge::HttpBridge(Shell& shell) : shell_(shell), server_(std::make_unique<httplib::Server>()) {
    if (sodium_init() < 0) fatal("libsodium no se pudo iniciar");
    launch_token_ = random_hex(32);
    session_token_ = random_hex(32);
    server_->new_task_queue = [] { return new ConnectionWorkers(); };
    server_->set_payload_max_length(std::size_t(1) << 30);
    server_->set_read_timeout(30, 0);
    server_->set_write_timeout(30, 0);
    server_->set_keep_alive_max_count(1000);
    server_->set_tcp_nodelay(true);
    routes();
}

HttpBridge::~HttpBridge() {
    stop();
}

std::string HttpBridge::origin() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

std::string HttpBridge::launch_url() const {
    return origin() + "/?t=" + launch_token_;
}

Result<std::uint16_t> HttpBridge::bind(std::uint16_t port) {
    int bound = -1;
    if (port == 0) {
        bound = server_->bind_to_any_port("127.0.0.1");
    } else if (server_->bind_to_port("127.0.0.1", port)) {
        bound = port;
    }
    if (bound <= 0) {
        return fail("no se pudo abrir el puerto " + std::to_string(port) + " en 127.0.0.1");
    }
    port_ = static_cast<std::uint16_t>(bound);
    return port_;
}

void HttpBridge::start() {
    thread_ = std::thread([this] { server_->listen_after_bind(); });
}

void HttpBridge::stop() {
    if (stopping_.exchange(true)) return;
    {
        // Open event streams wake up and end.
        std::lock_guard lock(streams_mutex_);
        for (auto& w : streams_) {
            if (auto s = w.lock()) s->close();
        }
    }
    server_->stop();
    if (thread_.joinable()) thread_.join();
}

void HttpBridge::routes() {
    using httplib::Request;
    using httplib::Response;
    using HR = httplib::Server::HandlerResponse;

    // Host, Origin and the session are checked before any route runs.
    server_->set_pre_routing_handler([this](const Request& req, Response& res) {
        const std::string host = "127.0.0.1:" + std::to_string(port_);
        if (req.get_header_value("Host") != host) {
            text_answer(res, 421, "Direccion no valida para Vantrel.");
            return HR::Handled;
        }
        if (req.method != "GET" && req.method != "HEAD") {
            if (req.get_header_value("Origin") != origin()) {
                text_answer(res, 403, "Origen no permitido.");
                return HR::Handled;
            }
        }
        if (req.method == "GET" && req.path == "/" && req.has_param("t")) {
            const std::string t = req.get_param_value("t");
            if (!same_secret(t, launch_token_) || launch_used_.exchange(true)) {
                text_answer(res, 403, "Este enlace de inicio ya no es valido.");
                return HR::Handled;
            }
            res.status = 303;
            res.set_header("Location", "/");
            res.set_header("Set-Cookie", std::string(kCookie) + "=" + session_token_ +
                                             "; Path=/; HttpOnly; SameSite=Strict");
            res.set_header("Cache-Control", "no-store");
            return HR::Handled;
        }
        if (!same_secret(session_cookie(req), session_token_)) {
            text_answer(res, 401,
                        "Abre Vantrel con la direccion de inicio que imprime `vantrel --serve`.");
            return HR::Handled;
        }
        return HR::Unhandled;
    });

    server_->Post(R"(/invoke/(.*))", [this](const Request& req, Response& res) {
        const std::string name = req.matches[1];
        std::promise<std::pair<bool, std::string>> answer;
        auto done = answer.get_future();
        shell_.invoke(name, req.body, [&answer](bool ok, std::string json) {
            answer.set_value({ok, std::move(json)});
        });
        auto [ok, json] = done.get();
        res.status = ok ? 200 : 400;
        res.set_header("Cache-Control", "no-store");
        res.set_content(std::move(json), "application/json");
    });

    server_->Get("/events", [this](const Request&, Response& res) {
        auto sub = shell_.events().subscribe(256);
        {
            std::lock_guard lock(streams_mutex_);
            std::erase_if(streams_, [](const auto& w) { return w.expired(); });
            streams_.push_back(sub);
        }
        res.set_header("Cache-Control", "no-store");
        res.set_chunked_content_provider(
            "text/event-stream",
            [this, sub](std::size_t, httplib::DataSink& sink) {
                if (stopping_ || sub->closed()) return false;
                // A comment every 15 s finds streams whose page is gone.
                auto e = sub->pop(std::chrono::seconds(15));
                const std::string frame = e ? sse_frame(**e) : std::string(": keep-alive\n\n");
                return sink.write(frame.data(), frame.size());
            },
            [this, sub](bool) { shell_.events().unsubscribe(sub); });
    });

    server_->Get(R"(/.*)", [this](const Request& req, Response& res) {
        const PageResponse page =
            page_response(shell_.config(), req.path, origin(), loopback_bridge_script());
        res.status = page.status;
        for (const auto& [name, value] : page.headers) res.set_header(name, value);
        res.set_content(page.body.data(), page.body.size(), page.content_type);
    });
}

}  // namespace vantrel::shell

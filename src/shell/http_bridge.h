// The loopback transport: the page and its commands over HTTP on 127.0.0.1, for browsers and
// end-to-end tests.
//
// Nothing is reachable without the per-launch secret: the one-time launch address
// "/?t=<secret>" answers 303 to "/" with an HttpOnly, SameSite=Strict session cookie, and
// every other request needs that cookie. Host must be exactly 127.0.0.1:<port> (421 otherwise)
// and a POST must carry the exact Origin of the page (403 otherwise); no CORS headers are sent.
// Commands are `POST /invoke/<name>` with the JSON arguments as the body (200 with the JSON
// result, 400 with the error as a JSON string); events are one Server-Sent-Events stream at
// `GET /events`.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/result.h"

namespace httplib {
class Server;
}

namespace vantrel::shell {

class Shell;
class Subscription;

class HttpBridge {
  public:
    explicit HttpBridge(Shell& shell);
    ~HttpBridge();

    // Binds 127.0.0.1:port (0: any free port); answers the port.
    Result<std::uint16_t> bind(std::uint16_t port);
    void start();
    void stop();

    std::string origin() const;      // http://127.0.0.1:PORT
    std::string launch_url() const;  // origin + "/?t=" + secret

  private:
    void routes();

    Shell& shell_;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    std::uint16_t port_ = 0;
    std::string launch_token_;   // 64 hex digits, good for one exchange
    std::string session_token_;  // the cookie's value
    std::atomic<bool> launch_used_{false};
    std::atomic<bool> stopping_{false};
    std::mutex streams_mutex_;
    std::vector<std::weak_ptr<Subscription>> streams_;
};

}  // namespace vantrel::shell

// The loopback transport: the page and its commands over HTTP on 127.0.0.1, for browsers and
// end-to-end tests.
//
// Nothing is reachable without the per-launch secret: the one-time launch address
// "/?t=<secret>" answers 303 to "/" with an HttpOnly, SameSite=Strict session cookie, and
// every other request needs that cookie. Host must be exactly 127.0.0.1:<port> (421 otherwise)
// and a POST must carry the exact Origin of the page (403 otherwise); no CORS headers are sent.
// Commands are `POST /invoke/<name>` with the JSON arguments as the body (200 with the JSON
// result, 400 with the error as a JSON string); events are one Server-Sent-Events stream at
// `GET /events`. A command may instead carry one text argument as its whole body, a file the
// page sends as it is (a frame log): `POST /invoke/<name>?file=<key>&args=<JSON>`, the other
// arguments' JSON object in the query. The engine gets the same arguments either way; the file's
// bytes are read as a browser reads a text file (a UTF-8 byte-order mark dropped, invalid
// sequences replaced by U+FFFD).
//
// The server is event-driven: a few I/O threads serve every connection, and a connection costs
// a socket and its buffers, never a thread. What a client may send before it has shown the
// cookie is bounded: the request line and headers together (kHeaderLimit, answered 431), the
// time to send them (kHeaderTime), and how many such connections are open at once
// (kMaxUnauthenticated: past it, the oldest give way once they have waited kGraceTime, while new
// ones are still taken). A refused request closes its
// connection without reading its body. Commands run where the shell runs them (the main thread
// and the task pool); their bodies are capped at kBodyLimit, a file body at kFileLimit (413). A
// body's buffer fills as its bytes arrive, and all bodies being received or handled together may
// hold at most kBodiesInFlight: one that would pass it is answered 503.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/result.h"

namespace vantrel::shell {

class Shell;

class HttpBridge {
  public:
    static constexpr std::size_t kHeaderLimit = 16 * 1024;  // the request line and headers
    static constexpr std::uint64_t kBodyLimit = std::uint64_t(256) << 20;
    static constexpr std::uint64_t kFileLimit = std::uint64_t(1) << 30;
    static constexpr std::uint64_t kBodiesInFlight = kFileLimit + kBodyLimit;
    static constexpr std::chrono::seconds kHeaderTime{5};
    static constexpr std::size_t kMaxUnauthenticated = 512;
    static constexpr std::chrono::milliseconds kGraceTime{250};

    explicit HttpBridge(Shell& shell);
    ~HttpBridge();
    HttpBridge(const HttpBridge&) = delete;
    HttpBridge& operator=(const HttpBridge&) = delete;

    // Binds 127.0.0.1:port (0: any free port); answers the port.
    Result<std::uint16_t> bind(std::uint16_t port);
    void start();
    // Closes every connection (open event streams end) and waits for the I/O threads.
    void stop();

    std::string origin() const;      // http://127.0.0.1:PORT
    std::string launch_url() const;  // origin + "/?t=" + secret

    struct Core;

  private:
    std::shared_ptr<Core> core_;
};

}  // namespace vantrel::shell

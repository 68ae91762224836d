// The simulated machine's network. It reaches 127.0.0.1 only: a name is looked up in the
// machine's hosts table (state file "hosts.json": {"name": "127.0.0.1" or "127.0.0.1:PORT"},
// names in lower case; a port there replaces the address's own, so servers of the tests on
// free ports stand for the real sites), and the literal 127.0.0.1 connects as it is. Every
// other name does not resolve and every other address cannot be reached.
//
// TLS is verified against the machine's trusted roots, the PEM file "ca.pem" in its folder (the
// tests make their CA and the servers' certificates with OpenSSL); without that file no https
// site is trusted. The certificate must name the host the address names.
//
// One HTTP(S) client serves every program of the machine that goes online (curl.exe, the
// self-updater): GET only, redirects followed or refused as asked, the body streamed to a sink
// (a file with a size limit, or memory) with a callback per chunk.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantrel::simwin {

class SimMachine;

namespace net {

// Why a transfer failed. Each maps to one of curl's exit codes (see `curl_exit_code`).
enum class Failure {
    None,
    BadUrl,            // the address cannot be read (curl 3)
    Protocol,          // a scheme the request does not allow, first or after a redirect (1)
    Resolve,           // the name is not in the hosts table (6)
    Connect,           // nothing listens at the address, or it is not 127.0.0.1 (7)
    Certificate,       // the server's certificate is not trusted or names another host (60)
    Tls,               // the TLS handshake failed otherwise (35)
    Timeout,           // the whole transfer took longer than its limit (28)
    HttpStatus,        // a status of 400 or more while `fail_on_http_error` (22)
    TooManyRedirects,  // more than `max_redirects` (47)
    Redirect,          // a redirect while `follow_redirects` is off and `fail_on_redirect` on
    Write,             // the sink refused the bytes (23)
    TooLarge,          // the body exceeds `max_bytes` (63)
    Truncated,         // the body ended before its announced length (18)
    Read,              // the connection broke while reading (56)
};

// The callback of each received chunk: its length and the body's announced length (none when
// the server gave none). Answering false stops the transfer (a Write failure).
using ChunkCallback =
    std::function<bool(std::size_t chunk, std::optional<std::uint64_t> content_length)>;
// Where the body goes: false refuses the bytes (a Write failure).
using BodySink = std::function<bool(std::string_view bytes)>;

struct Request {
    std::string url;
    // Schemes allowed for the first address and for every redirect's target ("https", "http").
    std::vector<std::string> protocols{"https"};
    std::vector<std::string> redirect_protocols{"https"};
    bool follow_redirects = false;
    // Without `follow_redirects`: a 3xx answer fails as a Redirect (true) or is the answer
    // (false: status and `location` filled, no body read).
    bool fail_on_redirect = true;
    int max_redirects = 5;  // with `follow_redirects`; -1 for no limit
    bool fail_on_http_error = true;
    // The whole transfer, redirects included.
    std::optional<std::chrono::milliseconds> timeout;
    std::optional<std::uint64_t> max_bytes;  // of the body
    std::vector<std::pair<std::string, std::string>> headers;
    ChunkCallback on_chunk;
};

struct Response {
    Failure failure = Failure::None;
    // What went wrong in words (English, curl's style, without the "curl: (N) " prefix).
    std::string message;
    int status = 0;             // the last answer's HTTP status (0 when none came)
    std::string effective_url;  // the address of the last request made
    std::string location;       // the last answer's Location header, if any
    std::optional<std::uint64_t> content_length;
    std::uint64_t received = 0;  // body bytes handed to the sink
    std::string body;            // `get` only
    bool ok() const { return failure == Failure::None; }
};

// Streams the body to `sink`.
Response fetch(SimMachine& m, const Request& request, const BodySink& sink);
// The body in `Response::body`.
Response get(SimMachine& m, const Request& request);
// The body into `file` (created or replaced). A transfer that fails leaves what was received
// (curl's way); the caller removes it when it wants to.
Response download(SimMachine& m, const Request& request, const std::filesystem::path& file);

// curl's exit code for a failure (0 for none).
int curl_exit_code(Failure failure);

// The hosts table and the trusted roots, for tests and the machine's own setup.
void set_host(SimMachine& m, const std::string& name, const std::string& address);
void set_trusted_roots(SimMachine& m, const std::string& pem);

}  // namespace net
}  // namespace vantrel::simwin

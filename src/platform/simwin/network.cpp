#include "platform/simwin/network.h"

#include <httplib.h>

#include <algorithm>
#include <charconv>
#include <fstream>

#include "core/text.h"
#include "platform/simwin/machine.h"
#include "platform/simwin/store.h"

namespace vantrel::simwin::net {

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

constexpr const char* kLoopback = "127.0.0.1";

struct Url {
    std::string scheme;     // lower case
    std::string authority;  // as written, without user information
    std::string host;       // lower case
    int port = 0;
    std::string target;  // path and query, "/" at least
    std::string text() const { return scheme + "://" + authority + target; }
};

int default_port(const std::string& scheme) {
    return scheme == "http" ? 80 : 443;
}

std::optional<int> read_port(std::string_view s) {
    int v = 0;
    if (s.empty() || s.size() > 5) return std::nullopt;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size() || v < 1 || v > 65535) return std::nullopt;
    return v;
}

// scheme://[user@]host[:port][/path][?query][#fragment]; the fragment is never sent.
std::optional<Url> parse_url(std::string_view text) {
    const auto colon = text.find("://");
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    Url u;
    u.scheme = text::ascii_lower(text.substr(0, colon));
    std::string_view rest = text.substr(colon + 3);
    if (const auto hash = rest.find('#'); hash != std::string_view::npos)
        rest = rest.substr(0, hash);
    const auto end = rest.find_first_of("/?");
    std::string_view authority = rest.substr(0, end);
    std::string target(end == std::string_view::npos ? "" : rest.substr(end));
    if (target.empty() || target[0] == '?') target = "/" + target;
    if (const auto at = authority.rfind('@'); at != std::string_view::npos)
        authority = authority.substr(at + 1);
    std::string_view host = authority;
    u.port = default_port(u.scheme);
    if (const auto c = authority.rfind(':'); c != std::string_view::npos) {
        host = authority.substr(0, c);
        const auto p = authority.substr(c + 1);
        if (!p.empty()) {
            auto port = read_port(p);
            if (!port) return std::nullopt;
            u.port = *port;
        }
    }
    if (host.empty()) return std::nullopt;
    for (const char c : host) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
        if (!ok) return std::nullopt;
    }
    for (const char c : target) {
        if (static_cast<unsigned char>(c) < ' ' || c == ' ') return std::nullopt;
    }
    u.authority = std::string(authority);
    u.host = text::ascii_lower(host);
    u.target = std::move(target);
    return u;
}

// A redirect's Location against the address that answered it.
std::optional<Url> resolve_location(const Url& base, const std::string& location) {
    if (location.find("://") != std::string::npos) return parse_url(location);
    if (location.starts_with("//")) return parse_url(base.scheme + ":" + location);
    Url u = base;
    if (location.starts_with("/")) {
        u.target = location;
    } else {
        const auto query = base.target.find('?');
        const std::string path = base.target.substr(0, query);
        u.target = path.substr(0, path.rfind('/') + 1) + location;
    }
    if (const auto hash = u.target.find('#'); hash != std::string::npos) u.target.resize(hash);
    return parse_url(u.text());
}

fs::path hosts_file(SimMachine& m) {
    return m.dir() / "hosts.json";
}
fs::path roots_file(SimMachine& m) {
    return m.dir() / "ca.pem";
}

// Where a host's connections go: 127.0.0.1 and a port, or nothing when the name is unknown.
std::optional<int> resolve(SimMachine& m, const Url& u) {
    if (u.host == kLoopback || u.host == "localhost") return u.port;
    const json table = load_json(hosts_file(m));
    const auto it = table.find(u.host);
    if (it == table.end() || !it->is_string()) return std::nullopt;
    const std::string address = it->get<std::string>();
    if (address == kLoopback) return u.port;
    const std::string prefix = std::string(kLoopback) + ":";
    if (address.starts_with(prefix))
        return read_port(std::string_view(address).substr(prefix.size()));
    return std::nullopt;
}

bool allowed(const std::vector<std::string>& protocols, const std::string& scheme) {
    return std::find(protocols.begin(), protocols.end(), scheme) != protocols.end();
}

Response failed(Response r, Failure f, std::string message) {
    r.failure = f;
    r.message = std::move(message);
    return r;
}

std::string millis(Clock::duration d) {
    return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

// One request to one address; the body goes to the sink unless the answer is a redirect to
// follow or an error to fail on.
struct Hop {
    int status = 0;
    std::string location;
    std::optional<std::uint64_t> length;
    std::uint64_t received = 0;
    Failure stop = Failure::None;  // why our callbacks stopped the transfer
    httplib::Error error = httplib::Error::Success;
};

Hop one_request(SimMachine& m, const Url& u, int port, const Request& request,
                std::optional<Clock::time_point> deadline, bool will_follow, const BodySink& sink) {
    Hop hop;
    std::unique_ptr<httplib::ClientImpl> client;
    if (u.scheme == "https") {
        auto tls = std::make_unique<httplib::SSLClient>(u.host, port);
        tls->set_ca_cert_path(platform::path_utf8(roots_file(m)).c_str());
        tls->enable_server_certificate_verification(true);
        client = std::move(tls);
    } else {
        client = std::make_unique<httplib::ClientImpl>(u.host, port);
    }
    client->set_hostname_addr_map({{u.host, kLoopback}});
    client->set_keep_alive(false);
    client->set_follow_location(false);
    client->set_decompress(false);
    auto limit = std::chrono::milliseconds(60'000);
    if (deadline) {
        limit = std::max(
            std::chrono::milliseconds(1),
            std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()));
    }
    client->set_connection_timeout(limit);
    client->set_read_timeout(limit);
    client->set_write_timeout(limit);

    httplib::Headers headers{{"Accept", "*/*"}, {"User-Agent", "curl/8.9.1"}};
    for (const auto& [k, v] : request.headers) headers.emplace(k, v);

    auto on_response = [&](const httplib::Response& r) {
        hop.status = r.status;
        if (r.has_header("Location")) hop.location = r.get_header_value("Location");
        if (r.has_header("Content-Length")) {
            std::uint64_t n = 0;
            const std::string v = r.get_header_value("Content-Length");
            auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
            if (ec == std::errc() && p == v.data() + v.size()) hop.length = n;
        }
        const bool redirect = r.status >= 300 && r.status < 400 && !hop.location.empty();
        if (redirect) {
            if (!will_follow && request.fail_on_redirect) hop.stop = Failure::Redirect;
            return false;
        }
        if (request.fail_on_http_error && r.status >= 400) {
            hop.stop = Failure::HttpStatus;
            return false;
        }
        if (request.max_bytes && hop.length && *hop.length > *request.max_bytes) {
            hop.stop = Failure::TooLarge;
            return false;
        }
        return true;
    };
    auto on_body = [&](const char* data, size_t n) {
        if (deadline && Clock::now() > *deadline) {
            hop.stop = Failure::Timeout;
            return false;
        }
        if (request.max_bytes && hop.received + n > *request.max_bytes) {
            hop.stop = Failure::TooLarge;
            return false;
        }
        if (!sink(std::string_view(data, n))) {
            hop.stop = Failure::Write;
            return false;
        }
        hop.received += n;
        if (request.on_chunk && !request.on_chunk(n, hop.length)) {
            hop.stop = Failure::Write;
            return false;
        }
        return true;
    };
    auto result = client->Get(u.target, headers, on_response, on_body);
    hop.error = result.error();
    return hop;
}

}  // namespace

Response fetch(SimMachine& m, const Request& request, const BodySink& sink) {
    const auto start = Clock::now();
    std::optional<Clock::time_point> deadline;
    if (request.timeout) deadline = start + *request.timeout;
    Response r;
    r.effective_url = request.url;
    auto url = parse_url(request.url);
    if (!url) return failed(r, Failure::BadUrl, "URL rejected: Bad hostname");
    int redirects = 0;
    bool following = false;
    for (;;) {
        r.effective_url = url->text();
        const auto& protocols = following ? request.redirect_protocols : request.protocols;
        if (url->scheme != "http" && url->scheme != "https") {
            return failed(r, Failure::Protocol, "Protocol \"" + url->scheme + "\" not supported");
        }
        if (!allowed(protocols, url->scheme)) {
            return failed(r, Failure::Protocol, "Protocol \"" + url->scheme + "\" disabled");
        }
        const auto port = resolve(m, *url);
        if (!port) return failed(r, Failure::Resolve, "Could not resolve host: " + url->host);

        const bool may_follow = request.follow_redirects;
        const Hop hop = one_request(m, *url, *port, request, deadline, may_follow, sink);
        r.status = hop.status;
        r.location = hop.location;
        r.content_length = hop.length;
        r.received += hop.received;
        const auto elapsed = Clock::now() - start;
        const bool late = deadline && Clock::now() >= *deadline;
        if (hop.stop == Failure::Timeout || (late && hop.error != httplib::Error::Success)) {
            return failed(r, Failure::Timeout,
                          "Operation timed out after " + millis(elapsed) + " milliseconds with " +
                              std::to_string(r.received) + " bytes received");
        }
        switch (hop.stop) {
            case Failure::HttpStatus:
                return failed(r, Failure::HttpStatus,
                              "The requested URL returned error: " + std::to_string(hop.status));
            case Failure::Redirect:
                return failed(r, Failure::Redirect, "Redirect to " + hop.location + " refused");
            case Failure::TooLarge:
                return failed(r, Failure::TooLarge, "Maximum file size exceeded");
            case Failure::Write:
                return failed(r, Failure::Write, "Failure writing output to destination");
            default:
                break;
        }
        const bool redirect = hop.status >= 300 && hop.status < 400 && !hop.location.empty();
        if (redirect && request.follow_redirects && hop.error == httplib::Error::Canceled) {
            if (request.max_redirects >= 0 && redirects >= request.max_redirects) {
                return failed(
                    r, Failure::TooManyRedirects,
                    "Maximum (" + std::to_string(request.max_redirects) + ") redirects followed");
            }
            auto next = resolve_location(*url, hop.location);
            if (!next) {
                return failed(r, Failure::BadUrl,
                              "URL rejected: Malformed input to a URL function");
            }
            ++redirects;
            following = true;
            url = std::move(next);
            continue;
        }
        if (redirect && hop.error == httplib::Error::Canceled) return r;  // answered as is
        switch (hop.error) {
            case httplib::Error::Success:
                break;
            case httplib::Error::Connection:
            case httplib::Error::ConnectionTimeout:
            case httplib::Error::BindIPAddress:
                return failed(r, Failure::Connect,
                              "Failed to connect to " + url->host + " port " +
                                  std::to_string(url->port) + " after " + millis(elapsed) +
                                  " ms: Could not connect to server");
            case httplib::Error::SSLServerVerification:
            case httplib::Error::SSLLoadingCerts:
                return failed(r, Failure::Certificate,
                              "schannel: SEC_E_UNTRUSTED_ROOT (0x80090325) - The certificate "
                              "chain was issued by an authority that is not trusted.");
            case httplib::Error::SSLConnection:
                if (hop.status == 0) {
                    return failed(r, Failure::Tls,
                                  "schannel: failed to receive handshake, SSL/TLS connection "
                                  "failed");
                }
                [[fallthrough]];
            default:
                if (hop.status == 0) {
                    return failed(r, Failure::Read, "Recv failure: Connection was reset");
                }
                if (hop.length && hop.received < *hop.length) {
                    return failed(r, Failure::Truncated,
                                  "end of response with " +
                                      std::to_string(*hop.length - hop.received) +
                                      " bytes missing");
                }
                return failed(r, Failure::Read, "Recv failure: Connection was reset");
        }
        if (hop.length && hop.received < *hop.length) {
            return failed(r, Failure::Truncated,
                          "end of response with " + std::to_string(*hop.length - hop.received) +
                              " bytes missing");
        }
        return r;
    }
}

Response get(SimMachine& m, const Request& request) {
    std::string body;
    Response r = fetch(m, request, [&](std::string_view bytes) {
        body.append(bytes);
        return true;
    });
    r.body = std::move(body);
    return r;
}

Response download(SimMachine& m, const Request& request, const fs::path& file) {
    // Created at the first bytes, as curl does: a refused transfer leaves no file behind.
    std::ofstream out;
    auto open = [&] {
        if (!out.is_open()) out.open(file, std::ios::binary | std::ios::trunc);
        return static_cast<bool>(out);
    };
    Response r = fetch(m, request, [&](std::string_view bytes) {
        if (!open()) return false;
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return static_cast<bool>(out);
    });
    if (r.ok() && !open())
        return failed(r, Failure::Write, "Failure writing output to destination");
    out.close();
    if (r.ok() && !out) return failed(r, Failure::Write, "Failure writing output to destination");
    return r;
}

int curl_exit_code(Failure failure) {
    switch (failure) {
        case Failure::None:
            return 0;
        case Failure::BadUrl:
            return 3;
        case Failure::Protocol:
            return 1;
        case Failure::Resolve:
            return 6;
        case Failure::Connect:
            return 7;
        case Failure::Certificate:
            return 60;
        case Failure::Tls:
            return 35;
        case Failure::Timeout:
            return 28;
        case Failure::HttpStatus:
            return 22;
        case Failure::TooManyRedirects:
            return 47;
        case Failure::Redirect:
            return 47;
        case Failure::Write:
            return 23;
        case Failure::TooLarge:
            return 63;
        case Failure::Truncated:
            return 18;
        case Failure::Read:
            return 56;
    }
    return 1;
}

void set_host(SimMachine& m, const std::string& name, const std::string& address) {
    update_json(hosts_file(m), [&](json& t) { t[text::ascii_lower(name)] = address; });
}

void set_trusted_roots(SimMachine& m, const std::string& pem) {
    write_file_atomic(roots_file(m), pem);
}

}  // namespace vantrel::simwin::net

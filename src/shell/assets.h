// The interface files embedded in the executable, served by exact path, and the one answer every
// transport gives for a page request.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/config.h"

namespace vantrel::shell {

struct Asset {
    std::string_view path;          // "/index.html"
    std::string_view content_type;  // from the file's extension
    std::string body;               // the plain bytes
};

// The file at exactly this path; null when there is none ("/" is "/index.html"). Each file is
// decompressed once, at its first request.
const Asset* find_asset(std::string_view path);

// Every embedded path, sorted.
std::vector<std::string_view> asset_paths();

// The page bridge for the loopback transport, served as "/vantrel-bridge.js".
std::string_view loopback_bridge_script();

std::string_view content_type_for(std::string_view path);

// The path at which a transport serves its page bridge script.
inline constexpr std::string_view kBridgePath = "/vantrel-bridge.js";

struct PageResponse {
    int status = 200;
    std::string content_type;
    std::string_view body;  // points into the embedded files or the given bridge script
    std::vector<std::pair<std::string, std::string>> headers;
};

// The answer to a page request for `path`: the embedded file, the transport's bridge script at
// kBridgePath, or 404. Every answer carries the content policy (with the transport's origin
// added when there is one; no page may frame the interface), X-Frame-Options DENY for browsers
// that read only that, no-sniff and no-store.
PageResponse page_response(const AppConfig& config, std::string_view path,
                           std::string_view transport_origin, std::string_view bridge_script);

}  // namespace vantrel::shell

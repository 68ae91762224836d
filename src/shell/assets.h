// The interface files embedded in the executable, served by exact path.
#pragma once

#include <string>
#include <string_view>

namespace vantrel::shell {

struct Asset {
    std::string_view path;          // "/index.html"
    std::string_view content_type;  // from the file's extension
    std::string body;               // the plain bytes
};

// The file at exactly this path; null when there is none ("/" is "/index.html").
const Asset* find_asset(std::string_view path);

// The page bridge for the loopback transport, served as "/vantrel-bridge.js".
std::string_view loopback_bridge_script();

std::string_view content_type_for(std::string_view path);

}  // namespace vantrel::shell

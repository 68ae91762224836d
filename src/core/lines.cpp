#include "core/lines.h"

#include <cstring>

namespace vantrel {

std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    lines.reserve(count_lines(text));
    LineReader reader(text);
    while (auto line = reader.next()) lines.push_back(*line);
    return lines;
}

std::size_t count_lines(std::string_view text) {
    if (text.empty()) return 0;
    std::size_t n = 0;
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        const void* hit = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
        if (hit == nullptr) break;
        ++n;
        p = static_cast<const char*>(hit) + 1;
    }
    if (text.back() != '\n') ++n;
    return n;
}

}  // namespace vantrel

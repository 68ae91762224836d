// Lines of a text: cut at each line feed, a carriage return before it going with it.
// The frame-log reader walks hundreds of thousands of lines: the walk is inline.
#pragma once

#include <cstddef>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

namespace vantrel {

// Walks the lines of a text without copying it. A last line without a line feed is a line;
// the empty text after a final line feed is not.
class LineReader {
  public:
    explicit LineReader(std::string_view text) : rest_(text) {}
    // The next line (its line feed and a carriage return before it removed), none at the end.
    std::optional<std::string_view> next() {
        if (rest_.empty()) return std::nullopt;
        const void* hit = std::memchr(rest_.data(), '\n', rest_.size());
        std::string_view line;
        if (hit == nullptr) {
            line = rest_;
            rest_ = {};
            return line;
        }
        const auto pos = static_cast<std::size_t>(static_cast<const char*>(hit) - rest_.data());
        line = rest_.substr(0, pos);
        rest_.remove_prefix(pos + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        return line;
    }
    // What has not been read yet.
    std::string_view rest() const { return rest_; }

  private:
    std::string_view rest_;
};

std::vector<std::string_view> split_lines(std::string_view text);
// How many lines `LineReader` finds in the text.
std::size_t count_lines(std::string_view text);

}  // namespace vantrel

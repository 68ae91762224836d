// UTF-16 text (the characters of a page's string) to UTF-8, at memory speed and on several
// cores: the window's module of the web process writes the page's long arguments with it.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

namespace vantrel::utf16 {

// The size of `text` in UTF-8; none when it holds a lone surrogate (it is not well-formed).
std::optional<std::size_t> utf8_size(std::u16string_view text);
// Writes well-formed `text` as UTF-8 at `out`, which holds `utf8_size(text)` bytes; answers
// the end.
char* to_utf8(std::u16string_view text, char* out);

// Runs `work(0)` … `work(count - 1)` on up to `cores` threads, this one among them.
void on_cores(std::size_t count, unsigned cores, const std::function<void(std::size_t)>& work);

}  // namespace vantrel::utf16

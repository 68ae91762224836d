// PowerShell's text as the simulated machine reads it: the values a script carries (a
// single-quoted literal, a number, a GUID, a security identifier), each read strictly in the one
// form the engine writes it, and the -like operator's wildcards.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel::simwin {

// A single-quoted literal at `pos` in the form `ps_quote` writes: an apostrophe, the text with
// each of the five single-quote characters (the apostrophe and U+2018..U+201B) doubled as
// itself, and a closing apostrophe. Answers the text and moves `pos` past the literal; none
// (and `pos` unchanged) for anything else, such as a literal opened or closed by a typographic
// quote, a lone quote inside, or a missing end.
std::optional<std::string> read_ps_literal(std::string_view s, std::size_t& pos);
// The whole text is one such literal.
std::optional<std::string> whole_ps_literal(std::string_view s);

// A decimal integer: an optional "-", then "0" or digits without a leading zero, at most 18.
std::optional<std::string> read_ps_number(std::string_view s, std::size_t& pos);
// Bytes as decimal numbers from 0 to 255 (no leading zeros) joined by single commas, possibly
// none at all: the inside of `@(...)` in `[byte[]]@(3,0,0)`.
std::optional<std::string> read_ps_byte_list(std::string_view s, std::size_t& pos);
// A GUID without braces: 8-4-4-4-12 hexadecimal digits.
std::optional<std::string> read_guid(std::string_view s, std::size_t& pos);
// A security identifier: "S-1-" and decimal numbers joined by "-" ("S-1-5-32-544").
std::optional<std::string> read_sid(std::string_view s, std::size_t& pos);

// PowerShell's -like: "*", "?" and "[...]", without regard to case.
bool ps_like(std::string_view text, std::string_view pattern);

}  // namespace vantrel::simwin

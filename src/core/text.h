// Text helpers shared by the engine: UTF-8 and UTF-16 conversions, Unicode trimming and
// case mapping, base64 and hexadecimal.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel::text {

bool is_valid_utf8(std::string_view bytes);
// Decodes UTF-8, each invalid sequence (maximal subpart) replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// Removes Unicode white space (the White_Space property) at both ends.
std::string_view trim(std::string_view s);
// The length in bytes of the white-space character at s[i] (i < s.size()), 0 when the bytes
// there are not one.
std::size_t white_space_at(std::string_view s, std::size_t i);

// UTF-8 <-> UTF-16LE byte strings (no byte-order mark). Decoding ignores an odd last byte and
// replaces unpaired surrogates by U+FFFD; encoding takes lossy UTF-8.
std::string utf8_to_utf16le(std::string_view utf8);
std::string utf16le_to_utf8(std::string_view bytes);

// Full Unicode lower-casing (language-neutral).
std::string to_lower(std::string_view utf8);
// Full Unicode upper-casing (language-neutral): "ß" becomes "SS".
std::string to_upper(std::string_view utf8);
// ASCII-only lower-casing; other bytes unchanged.
std::string ascii_lower(std::string_view s);
// ASCII-only upper-casing; other bytes unchanged.
std::string ascii_upper(std::string_view s);
bool iequals_ascii(std::string_view a, std::string_view b);
bool starts_with(std::string_view s, std::string_view prefix);
bool ends_with(std::string_view s, std::string_view suffix);

// Standard base64 with "=" padding and no line breaks.
std::string base64_encode(std::string_view bytes);
std::optional<std::string> base64_decode(std::string_view b64);

std::string hex_lower(std::string_view bytes);
// Lower-case hexadecimal SHA-256 of the bytes.
std::string sha256_hex(std::string_view bytes);

// The first `n` characters (code points, not bytes) of UTF-8 text.
std::string first_chars(std::string_view utf8, std::size_t n);

// Appends the UTF-8 form of one code point.
void append_utf8(std::string& out, char32_t cp);

// The code points of valid UTF-8; none when the bytes are not valid UTF-8.
std::optional<std::u32string> code_points(std::string_view utf8);
// A Unicode letter or digit: the Alphabetic property, or a number (Nd, Nl, No).
bool is_alphanumeric(char32_t cp);

}  // namespace vantrel::text

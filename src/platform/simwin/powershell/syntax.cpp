/*
 * Reads single PowerShell values out of a longer text, and matches names against wildcards. The
 * readers that take `pos` work on an index of their own: on success they return the value as text,
 * unquoted for a literal and otherwise as written, and move `pos` just past it; on failure `pos`
 * stays put. Numbers are not converted, so a caller compares values as strings. No state is kept
 * between calls.
 */
#include "platform/simwin/powershell/syntax.h"

#include "core/text.h"

namespace vantrel::simwin {

namespace {

// The single-quote character (one of five) at s[i], with its length in bytes; 0 when none.
std::size_t quote_at(std::string_view s, std::size_t i) {
    if (i >= s.size()) return 0;
    if (s[i] == '\'') return 1;
    // In UTF-8 the four typographic quotes are E2 80 98 to E2 80 9B, so the third byte decides. A
    // sequence cut off by the end of the text is not a quote.
    if (i + 2 < s.size() && static_cast<unsigned char>(s[i]) == 0xE2 &&
        static_cast<unsigned char>(s[i + 1]) == 0x80) {
        const auto b = static_cast<unsigned char>(s[i + 2]);
        if (b >= 0x98 && b <= 0x9B) return 3;
    }
    return 0;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_hex(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Decimal digits at `i` without a leading zero (a lone "0" is one); their count, 0 when none.
std::size_t plain_digits(std::string_view s, std::size_t i, std::size_t most) {
    // The whole run is counted before the limit is tested, so a number that is too long is
    // refused, not cut: with `most` 3, "1234" gives 0.
    std::size_t n = 0;
    while (i + n < s.size() && is_digit(s[i + n])) ++n;
    if (n == 0 || n > most || (n > 1 && s[i] == '0')) return 0;
    return n;
}

// Matches all of `t` against all of `p`, one pattern element at a time, recursing on what remains.
// Case matters here, which is why `ps_like` lowers both sides first.
bool glob(std::string_view t, std::string_view p) {
    if (p.empty()) return t.empty();
    if (p[0] == '*') {
        // The star tries each suffix of `t` down to the empty one, hence `<=`: "a*" must match "a"
        // too.
        for (std::size_t i = 0; i <= t.size(); ++i) {
            if (glob(t.substr(i), p.substr(1))) return true;
        }
        return false;
    }
    if (t.empty()) return false;
    if (p[0] == '[') {
        const auto close = p.find(']', 1);
        if (close != std::string_view::npos) {
            const std::string_view set = p.substr(1, close - 1);
            bool hit = false;
            for (std::size_t i = 0; i < set.size(); ++i) {
                // In the set "a-c" the three bytes form one range and are skipped together; in
                // "a-" the hyphen has no upper end and counts as an ordinary member.
                if (i + 2 < set.size() && set[i + 1] == '-') {
                    hit = hit || (t[0] >= set[i] && t[0] <= set[i + 2]);
                    i += 2;
                } else {
                    hit = hit || t[0] == set[i];
                }
            }
            return hit && glob(t.substr(1), p.substr(close + 1));
        }
    }
    if (p[0] != '?' && p[0] != t[0]) return false;
    return glob(t.substr(1), p.substr(1));
}

}  // namespace

std::optional<std::string> read_ps_literal(std::string_view s, std::size_t& pos) {
    if (pos >= s.size() || s[pos] != '\'') return std::nullopt;
    std::size_t i = pos + 1;
    std::string out;
    while (i < s.size()) {
        const std::size_t q = quote_at(s, i);
        if (q == 0) {
            out.push_back(s[i]);
            ++i;
            continue;
        }
        // Doubling is tested before closing. In 'a''b' the quotes at 2 and 3 yield one apostrophe;
        // the one at 5 has no twin, so it closes the literal and `pos` becomes 6.
        if (s.substr(i + q, q) == s.substr(i, q)) {
            out.append(s.substr(i, q));  // a doubled quote stands for one
            i += 2 * q;
            continue;
        }
        if (q != 1) return std::nullopt;  // a typographic quote on its own
        pos = i + 1;
        return out;
    }
    return std::nullopt;  // unterminated
}

std::optional<std::string> whole_ps_literal(std::string_view s) {
    std::size_t pos = 0;
    auto lit = read_ps_literal(s, pos);
    if (!lit || pos != s.size()) return std::nullopt;
    return lit;
}

std::optional<std::string> read_ps_number(std::string_view s, std::size_t& pos) {
    const std::size_t sign = pos < s.size() && s[pos] == '-' ? 1 : 0;
    // Eighteen digits fit a signed 64-bit integer whatever their value. The sign is not counted
    // among them.
    const std::size_t n = plain_digits(s, pos + sign, 18);
    if (n == 0) return std::nullopt;
    std::string out(s.substr(pos, sign + n));
    pos += sign + n;
    return out;
}

std::optional<std::string> read_ps_byte_list(std::string_view s, std::size_t& pos) {
    std::size_t i = pos;
    // Without a digit here the list is empty, which is a success that leaves `pos` unmoved;
    // whatever follows is for the caller to judge.
    if (i < s.size() && is_digit(s[i])) {
        for (;;) {
            const std::size_t n = plain_digits(s, i, 3);
            // The digit count is tested first, so `std::stoi` gets one to three digits and cannot
            // throw. A trailing comma, as in "3,", fails here on the next pass.
            if (n == 0 || std::stoi(std::string(s.substr(i, n))) > 255) return std::nullopt;
            i += n;
            if (i < s.size() && s[i] == ',') {
                ++i;
                continue;
            }
            break;
        }
    }
    std::string out(s.substr(pos, i - pos));
    pos = i;
    return out;
}

std::optional<std::string> read_guid(std::string_view s, std::size_t& pos) {
    constexpr std::size_t kGroups[] = {8, 4, 4, 4, 12};
    std::size_t i = pos;
    for (std::size_t g = 0; g < std::size(kGroups); ++g) {
        if (g > 0) {
            if (i >= s.size() || s[i] != '-') return std::nullopt;
            ++i;
        }
        for (std::size_t k = 0; k < kGroups[g]; ++k, ++i) {
            if (i >= s.size() || !is_hex(s[i])) return std::nullopt;
        }
    }
    // A further hex digit or hyphen means the text is a longer token, so its first 36 characters
    // are not taken as a GUID.
    if (i < s.size() && (is_hex(s[i]) || s[i] == '-')) return std::nullopt;
    std::string out(s.substr(pos, i - pos));
    pos = i;
    return out;
}

std::optional<std::string> read_sid(std::string_view s, std::size_t& pos) {
    if (s.substr(pos, 4) != "S-1-") return std::nullopt;
    std::size_t i = pos + 4;
    for (;;) {
        const std::size_t n = plain_digits(s, i, 10);
        if (n == 0) return std::nullopt;
        i += n;
        // A hyphen is consumed only when a digit follows, so in "S-1-5-18-x" the value ends after
        // 18 and "-x" is left for the caller.
        if (i + 1 < s.size() && s[i] == '-' && is_digit(s[i + 1])) {
            ++i;
            continue;
        }
        break;
    }
    std::string out(s.substr(pos, i - pos));
    pos = i;
    return out;
}

bool ps_like(std::string_view text_, std::string_view pattern) {
    return glob(text::ascii_lower(text_), text::ascii_lower(pattern));
}

}  // namespace vantrel::simwin

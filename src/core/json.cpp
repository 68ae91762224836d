#include "core/json.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace vantrel {

namespace {

// Lays out the shortest digits of a finite number. `sci` is to_chars' shortest scientific
// text ("-1.2345e-07"). The text is put together on the stack and appended in one piece.
void layout(std::string& out, const char* sci, std::size_t len, bool is_zero) {
    std::string_view s(sci, len);
    bool neg = false;
    if (!s.empty() && s[0] == '-') {
        neg = true;
        s.remove_prefix(1);
    }
    if (is_zero) {
        out += neg ? "-0.0" : "0.0";
        return;
    }
    const std::size_t e = s.find('e');
    char digits[24];  // at most 17 significant digits
    std::size_t n = 0;
    for (char c : s.substr(0, e)) {
        if (c != '.') digits[n++] = c;
    }
    int exp10 = 0;
    std::from_chars(s.data() + e + 1 + (s[e + 1] == '+' ? 1 : 0), s.data() + s.size(), exp10);

    char text[48];
    char* p = text;
    auto put = [&p](const char* from, std::size_t count) {
        std::memcpy(p, from, count);
        p += count;
    };
    auto zeros = [&p](std::size_t count) {
        std::memset(p, '0', count);
        p += count;
    };
    if (neg) *p++ = '-';
    // Value = d1.d2...dn * 10^exp10; fixed layout between 1e-6 and 1e13.
    if (exp10 >= -6 && exp10 < 13) {
        if (exp10 >= 0) {
            const auto whole = static_cast<std::size_t>(exp10 + 1);
            if (n <= whole) {
                put(digits, n);
                zeros(whole - n);
                put(".0", 2);
            } else {
                put(digits, whole);
                *p++ = '.';
                put(digits + whole, n - whole);
            }
        } else {
            put("0.", 2);
            zeros(static_cast<std::size_t>(-exp10 - 1));
            put(digits, n);
        }
    } else {
        *p++ = digits[0];
        if (n > 1) {
            *p++ = '.';
            put(digits + 1, n - 1);
        }
        *p++ = 'e';
        p = std::to_chars(p, text + sizeof text, exp10).ptr;
    }
    out.append(text, static_cast<std::size_t>(p - text));
}

template <class F>
void append_float(std::string& out, F v) {
    if (!std::isfinite(v)) {
        out += "null";
        return;
    }
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    layout(out, buf, static_cast<std::size_t>(r.ptr - buf), v == 0);
}

}  // namespace

void append_i64(std::string& out, std::int64_t v) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

void append_u64(std::string& out, std::uint64_t v) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

void append_f32(std::string& out, float v) {
    append_float(out, v);
}
void append_f64(std::string& out, double v) {
    append_float(out, v);
}

std::string format_f32(float v) {
    std::string s;
    append_f32(s, v);
    return s;
}
std::string format_f64(double v) {
    std::string s;
    append_f64(s, v);
    return s;
}

void append_json_string(std::string& out, std::string_view s) {
    static constexpr char hex[] = "0123456789abcdef";
    out.push_back('"');
    std::size_t run = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(s, run, i - run);
        run = i + 1;
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += "\\u00";
                out.push_back(hex[c >> 4]);
                out.push_back(hex[c & 0xF]);
        }
    }
    out.append(s, run, s.size() - run);
    out.push_back('"');
}

std::string json_string(std::string_view s) {
    std::string out;
    append_json_string(out, s);
    return out;
}

}  // namespace vantrel

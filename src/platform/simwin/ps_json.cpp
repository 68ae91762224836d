/*
 * Builds a quoted JSON string in one pass over the bytes, appending to the caller's text;
 * ps_json_string does the same into a fresh string. The bytes of multi-byte UTF-8 characters pass
 * through unchanged.
 */
#include "platform/simwin/ps_json.h"

namespace vantrel::simwin {

void append_ps_json_string(std::string& out, std::string_view s) {
    static constexpr char hex[] = "0123456789abcdef";
    out.push_back('"');
    for (const char ch : s) {
        // Unsigned, because a negative char from a byte of 0x80 or more would pass the c < 0x20
        // test below.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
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
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            default:
                if (c < 0x20 || c == '<' || c == '>' || c == '&' || c == '\'') {
                    out += "\\u00";
                    out.push_back(hex[c >> 4]);
                    out.push_back(hex[c & 0xF]);
                } else {
                    out.push_back(ch);
                }
        }
    }
    out.push_back('"');
}

std::string ps_json_string(std::string_view s) {
    std::string out;
    append_ps_json_string(out, s);
    return out;
}

}  // namespace vantrel::simwin

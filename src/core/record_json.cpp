#include "core/record_json.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <initializer_list>

#include "core/text.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vantrel::record_json {

namespace {

using NJson = nlohmann::json;

std::string where(const Path& at) {
    return at.suffix();
}

// The pieces of a text, joined.
std::string cat(std::initializer_list<std::string_view> pieces) {
    std::size_t size = 0;
    for (std::string_view p : pieces) size += p.size();
    std::string out;
    out.reserve(size);
    for (std::string_view p : pieces) out.append(p);
    return out;
}

// The parser's own description of a syntax error, without its "[json.exception...] " prefix.
// It quotes the bytes it last read, which need not be UTF-8: an invalid sequence there is
// replaced, so that the text can travel as JSON.
std::string parser_text(const std::exception& e) {
    std::string_view w = e.what();
    if (w.starts_with("[json.exception.")) {
        const auto close = w.find("] ");
        if (close != std::string_view::npos) w.remove_prefix(close + 2);
    }
    return text::utf8_lossy(w);
}

std::string too_deep_text() {
    return cat(
        {"recursion limit exceeded: more than ", std::to_string(kMaxDepth), " nested levels"});
}

// Builds the tree with the general parser; a key given twice in one object is refused.
class TreeBuilder : public nlohmann::json_sax<NJson> {
  public:
    Node root;
    std::string error;

    bool null() override { return put(Node{}); }
    bool boolean(bool v) override {
        Node n;
        n.kind = Node::Kind::Bool;
        n.flag = v;
        return put(std::move(n));
    }
    bool number_integer(number_integer_t v) override {
        Node n;
        n.kind = Node::Kind::Integer;
        n.integer = v;
        return put(std::move(n));
    }
    bool number_unsigned(number_unsigned_t v) override {
        Node n;
        n.kind = Node::Kind::Unsigned;
        n.unsigned_value = v;
        return put(std::move(n));
    }
    bool number_float(number_float_t v, const string_t& s) override {
        Node n;
        n.kind = Node::Kind::Float;
        n.number = v;
        n.text = s;
        return put(std::move(n));
    }
    bool string(string_t& v) override {
        Node n;
        n.kind = Node::Kind::String;
        n.text = std::move(v);
        return put(std::move(n));
    }
    bool binary(binary_t&) override { return put(Node{}); }
    bool start_object(std::size_t) override {
        Node n;
        n.kind = Node::Kind::Object;
        return open(std::move(n));
    }
    bool key(string_t& k) override {
        Node& object = *stack_.back();
        for (const auto& member : object.members) {
            if (member.first == k) {
                error = cat({"duplicate field `", k, "`", place_of_open_object()});
                return false;
            }
        }
        object.members.emplace_back(std::move(k), Node{});
        return true;
    }
    bool end_object() override {
        stack_.pop_back();
        return true;
    }
    bool start_array(std::size_t) override {
        Node n;
        n.kind = Node::Kind::Array;
        return open(std::move(n));
    }
    bool end_array() override {
        stack_.pop_back();
        return true;
    }
    bool parse_error(std::size_t, const std::string&,
                     const nlohmann::detail::exception& e) override {
        error = parser_text(e);
        return false;
    }

  private:
    // Where the next value goes: the root, the end of an array, or the member just keyed.
    Node* slot() {
        if (stack_.empty()) return &root;
        Node& top = *stack_.back();
        if (top.kind == Node::Kind::Array) {
            top.items.emplace_back();
            return &top.items.back();
        }
        return &top.members.back().second;
    }
    bool put(Node n) {
        *slot() = std::move(n);
        return true;
    }
    bool open(Node n) {
        if (stack_.size() >= kMaxDepth) {
            error = too_deep_text();
            return false;
        }
        Node* s = slot();
        *s = std::move(n);
        stack_.push_back(s);
        return true;
    }
    // " at `a.b[2]`" for the innermost open object; nothing at the top level. Each open
    // container holds the next one as its last member or item.
    std::string place_of_open_object() const {
        std::string path;
        for (std::size_t i = 0; i + 1 < stack_.size(); ++i) {
            const Node& c = *stack_[i];
            if (c.kind == Node::Kind::Array) {
                path += cat({"[", std::to_string(c.items.size() - 1), "]"});
            } else {
                if (!path.empty()) path.push_back('.');
                path += c.members.back().first;
            }
        }
        return path.empty() ? "" : cat({" at `", path, "`"});
    }

    // Open containers. Pointers stay valid: a container only grows while it is the innermost
    // one, and its parent does not change meanwhile.
    std::vector<Node*> stack_;
};

// ---------------------------------------------------------------------------------------------
// The fast reader

// The first byte from `p` on that ends a plain run of a string's content: a quote, a backslash,
// a control character or a byte of a multi-byte UTF-8 sequence; `end` when there is none.
const char* plain_run_end(const char* p, const char* end) {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i space = _mm_set1_epi8(0x20);
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // Signed: bytes from 0x80 up count as below the space, with the control characters.
        const __m128i hit =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                         _mm_cmplt_epi8(v, space));
        const int mask = _mm_movemask_epi8(hit);
        if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
        p += 16;
    }
#endif
    for (; p < end; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) return p;
    }
    return end;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The four hexadecimal digits at `p` (of a "\u" escape); -1 when they are not.
int hex4(const char* p, const char* end) {
    if (end - p < 4) return -1;
    int v = 0;
    for (int i = 0; i < 4; ++i) {
        const int d = hex_digit(p[i]);
        if (d < 0) return -1;
        v = v * 16 + d;
    }
    return v;
}

// The length of the well-formed UTF-8 sequence of two to four bytes at `p`; 0 when there is
// none (overlong forms, surrogates and values beyond U+10FFFF are not well formed).
std::size_t utf8_sequence(const char* p, const char* end) {
    const auto b = [&](std::ptrdiff_t i) { return static_cast<unsigned char>(p[i]); };
    const auto tail = [&](std::ptrdiff_t i) { return end - p > i && (b(i) & 0xC0) == 0x80; };
    const unsigned char c = b(0);
    if (c >= 0xC2 && c <= 0xDF) return tail(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (end - p < 3 || !tail(2)) return 0;
        const unsigned char d = b(1);
        const bool ok = c == 0xE0   ? d >= 0xA0 && d <= 0xBF
                        : c == 0xED ? d >= 0x80 && d <= 0x9F
                                    : d >= 0x80 && d <= 0xBF;
        return ok ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (end - p < 4 || !tail(2) || !tail(3)) return 0;
        const unsigned char d = b(1);
        const bool ok = c == 0xF0   ? d >= 0x90 && d <= 0xBF
                        : c == 0xF4 ? d >= 0x80 && d <= 0x8F
                                    : d >= 0x80 && d <= 0xBF;
        return ok ? 4 : 0;
    }
    return 0;
}

// Checks the content of a string that starts at `p`, after its opening quote: answers its
// closing quote, or null when the string is not well-formed JSON text.
const char* scan_string(const char* p, const char* end) {
    while (true) {
        p = plain_run_end(p, end);
        if (p == end) return nullptr;
        const auto c = static_cast<unsigned char>(*p);
        if (c == '"') return p;
        if (c < 0x20) return nullptr;
        if (c >= 0x80) {
            const std::size_t n = utf8_sequence(p, end);
            if (n == 0) return nullptr;
            p += n;
            continue;
        }
        // A backslash.
        if (end - p < 2) return nullptr;
        switch (p[1]) {
            case '"':
            case '\\':
            case '/':
            case 'b':
            case 'f':
            case 'n':
            case 'r':
            case 't':
                p += 2;
                continue;
            case 'u':
                break;
            default:
                return nullptr;
        }
        const int u = hex4(p + 2, end);
        if (u < 0 || (u >= 0xDC00 && u <= 0xDFFF)) return nullptr;
        p += 6;
        if (u >= 0xD800 && u <= 0xDBFF) {
            // A high surrogate: its low half must follow.
            if (end - p < 2 || p[0] != '\\' || p[1] != 'u') return nullptr;
            const int low = hex4(p + 2, end);
            if (low < 0xDC00 || low > 0xDFFF) return nullptr;
            p += 6;
        }
    }
}

char* put_utf8(char* out, std::uint32_t cp) {
    if (cp < 0x80) {
        *out++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
        *out++ = static_cast<char>(0xC0 | (cp >> 6));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *out++ = static_cast<char>(0xE0 | (cp >> 12));
        *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | (cp >> 18));
        *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

// Writes the content of a string that `scan_string` has checked, from `p` to its closing
// quote, to `out` without its escapes; answers the end of what was written. No escape is
// shorter than what it stands for, so `out` may lie anywhere up to `p` in the same buffer.
char* unescape(const char* p, const char* close, char* out) {
    while (p < close) {
        const void* hit = std::memchr(p, '\\', static_cast<std::size_t>(close - p));
        const char* run_end = hit ? static_cast<const char*>(hit) : close;
        const auto run = static_cast<std::size_t>(run_end - p);
        if (out != p) std::memmove(out, p, run);
        out += run;
        p = run_end;
        if (!hit) break;
        const char e = p[1];
        p += 2;
        switch (e) {
            case 'b':
                *out++ = '\b';
                break;
            case 'f':
                *out++ = '\f';
                break;
            case 'n':
                *out++ = '\n';
                break;
            case 'r':
                *out++ = '\r';
                break;
            case 't':
                *out++ = '\t';
                break;
            case 'u': {
                auto cp = static_cast<std::uint32_t>(hex4(p, close));
                p += 4;
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    const auto low = static_cast<std::uint32_t>(hex4(p + 2, close));
                    p += 6;
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                }
                out = put_utf8(out, cp);
                break;
            }
            default:  // '"', '\\', '/'
                *out++ = e;
        }
    }
    return out;
}

// A string value left escaped until the whole text has been read: its content's place in it.
struct LongString {
    std::size_t begin = 0;
    std::size_t close = 0;
};

// Reads a JSON text into the tree the general parser would build. It reads only texts that
// parser accepts, and answers false for anything else (and for a repeated key), leaving the
// verdict to it; it never writes into the text while reading, so the general parser always
// sees the text as it came. With `defer_long` set, string values of at least `kLong` bytes
// are left escaped (their node marked by `integer`, which strings do not use otherwise) and
// put in place afterwards by `place_long_strings`.
class FastReader {
  public:
    static constexpr std::size_t kLong = 64 * 1024;

    FastReader(const char* begin, const char* end, bool defer_long)
        : begin_(begin), p_(begin), end_(end), defer_long_(defer_long) {}

    bool read(Node& root) {
        blanks();
        if (!value(root, 0)) return false;
        blanks();
        return p_ == end_;
    }

    // Unescapes the deferred strings into their nodes: each into a string of its own except
    // the longest, which is unescaped to the front of `text` and takes over its buffer.
    void place_long_strings(Node& root, std::string& text) {
        if (long_.empty()) return;
        std::vector<Node*> nodes(long_.size());
        collect(root, nodes);
        std::size_t longest = 0;
        for (std::size_t i = 1; i < long_.size(); ++i) {
            if (long_[i].close - long_[i].begin > long_[longest].close - long_[longest].begin) {
                longest = i;
            }
        }
        char* base = text.data();
        for (std::size_t i = 0; i < long_.size(); ++i) {
            if (i == longest) continue;
            Node& n = *nodes[i];
            n.text.resize(long_[i].close - long_[i].begin);
            char* end = unescape(base + long_[i].begin, base + long_[i].close, n.text.data());
            n.text.resize(static_cast<std::size_t>(end - n.text.data()));
            n.integer = 0;
        }
        const LongString& l = long_[longest];
        const char* end = unescape(base + l.begin, base + l.close, base);
        text.resize(static_cast<std::size_t>(end - base));
        nodes[longest]->text = std::move(text);
        nodes[longest]->integer = 0;
    }

  private:
    void blanks() {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
    }

    bool literal(std::string_view word) {
        if (static_cast<std::size_t>(end_ - p_) < word.size() ||
            std::memcmp(p_, word.data(), word.size()) != 0) {
            return false;
        }
        p_ += word.size();
        return true;
    }

    bool value(Node& out, std::size_t depth) {
        if (p_ == end_) return false;
        switch (*p_) {
            case '{':
                return object(out, depth + 1);
            case '[':
                return array(out, depth + 1);
            case '"':
                return string_value(out);
            case 't':
                out.kind = Node::Kind::Bool;
                out.flag = true;
                return literal("true");
            case 'f':
                out.kind = Node::Kind::Bool;
                out.flag = false;
                return literal("false");
            case 'n':
                out.kind = Node::Kind::Null;
                return literal("null");
            default:
                return number(out);
        }
    }

    static void unescape_into(const char* content, const char* close, std::string& out) {
        out.resize(static_cast<std::size_t>(close - content));
        char* end = unescape(content, close, out.data());
        out.resize(static_cast<std::size_t>(end - out.data()));
    }

    // The string at `p_` (its opening quote) into `out`; false when it is not well formed.
    bool string_text(std::string& out) {
        const char* content = p_ + 1;
        const char* close = scan_string(content, end_);
        if (!close) return false;
        unescape_into(content, close, out);
        p_ = close + 1;
        return true;
    }

    bool string_value(Node& out) {
        out.kind = Node::Kind::String;
        const char* content = p_ + 1;
        const char* close = scan_string(content, end_);
        if (!close) return false;
        p_ = close + 1;
        if (defer_long_ && static_cast<std::size_t>(close - content) >= kLong) {
            long_.push_back({static_cast<std::size_t>(content - begin_),
                             static_cast<std::size_t>(close - begin_)});
            out.integer = static_cast<std::int64_t>(long_.size());
            return true;
        }
        unescape_into(content, close, out.text);
        return true;
    }

    bool object(Node& out, std::size_t depth) {
        if (depth > kMaxDepth) return false;
        out.kind = Node::Kind::Object;
        ++p_;
        blanks();
        if (p_ < end_ && *p_ == '}') {
            ++p_;
            return true;
        }
        while (true) {
            if (p_ == end_ || *p_ != '"') return false;
            std::string key;
            if (!string_text(key)) return false;
            if (out.members.size() < kSortedCheck) {
                for (const auto& m : out.members) {
                    if (m.first == key) return false;
                }
            }
            blanks();
            if (p_ == end_ || *p_ != ':') return false;
            ++p_;
            blanks();
            out.members.emplace_back(std::move(key), Node{});
            if (!value(out.members.back().second, depth)) return false;
            blanks();
            if (p_ == end_) return false;
            if (*p_ == ',') {
                ++p_;
                blanks();
                continue;
            }
            if (*p_ != '}') return false;
            ++p_;
            break;
        }
        return out.members.size() <= kSortedCheck || distinct_keys(out);
    }

    // Objects with many members are checked for a repeated key once they are complete.
    static constexpr std::size_t kSortedCheck = 16;
    static bool distinct_keys(const Node& object) {
        std::vector<std::string_view> keys;
        keys.reserve(object.members.size());
        for (const auto& m : object.members) keys.emplace_back(m.first);
        std::sort(keys.begin(), keys.end());
        return std::adjacent_find(keys.begin(), keys.end()) == keys.end();
    }

    bool array(Node& out, std::size_t depth) {
        if (depth > kMaxDepth) return false;
        out.kind = Node::Kind::Array;
        ++p_;
        blanks();
        if (p_ < end_ && *p_ == ']') {
            ++p_;
            return true;
        }
        while (true) {
            out.items.emplace_back();
            if (!value(out.items.back(), depth)) return false;
            blanks();
            if (p_ == end_) return false;
            if (*p_ == ',') {
                ++p_;
                blanks();
                continue;
            }
            if (*p_ != ']') return false;
            ++p_;
            return true;
        }
    }

    static bool digit(char c) { return c >= '0' && c <= '9'; }

    // A number as the general parser takes it: an integer without a minus sign within 64 bits
    // is Unsigned, one with a minus sign within 64 bits Integer, anything else Float with its
    // text. A value beyond double's range is left to the general parser.
    bool number(Node& out) {
        const char* start = p_;
        const char* q = p_;
        const bool negative = q < end_ && *q == '-';
        if (negative) ++q;
        if (q == end_) return false;
        if (*q == '0') {
            ++q;
        } else if (*q >= '1' && *q <= '9') {
            while (q < end_ && digit(*q)) ++q;
        } else {
            return false;
        }
        bool fraction = false;
        if (q < end_ && *q == '.') {
            ++q;
            if (q == end_ || !digit(*q)) return false;
            while (q < end_ && digit(*q)) ++q;
            fraction = true;
        }
        if (q < end_ && (*q == 'e' || *q == 'E')) {
            ++q;
            if (q < end_ && (*q == '+' || *q == '-')) ++q;
            if (q == end_ || !digit(*q)) return false;
            while (q < end_ && digit(*q)) ++q;
            fraction = true;
        }
        p_ = q;
        if (!fraction) {
            if (negative) {
                std::int64_t v = 0;
                const auto r = std::from_chars(start, q, v);
                if (r.ec == std::errc() && r.ptr == q) {
                    out.kind = Node::Kind::Integer;
                    out.integer = v;
                    return true;
                }
            } else {
                std::uint64_t v = 0;
                const auto r = std::from_chars(start, q, v);
                if (r.ec == std::errc() && r.ptr == q) {
                    out.kind = Node::Kind::Unsigned;
                    out.unsigned_value = v;
                    return true;
                }
            }
        }
        double v = 0;
        const auto r = std::from_chars(start, q, v);
        if (r.ec != std::errc() || r.ptr != q) return false;
        out.kind = Node::Kind::Float;
        out.number = v;
        out.text.assign(start, q);
        return true;
    }

    // The deferred string nodes, each at its place in `long_`.
    static void collect(Node& n, std::vector<Node*>& out) {
        if (n.kind == Node::Kind::String && n.integer != 0) {
            out[static_cast<std::size_t>(n.integer - 1)] = &n;
        }
        for (Node& item : n.items) collect(item, out);
        for (auto& member : n.members) collect(member.second, out);
    }

    const char* begin_;
    const char* p_;
    const char* end_;
    bool defer_long_;
    std::vector<LongString> long_;
};

std::string one_of(std::span<const std::string_view> names) {
    auto quoted = [](std::string_view n) { return cat({"`", n, "`"}); };
    if (names.empty()) return "there are no variants";
    if (names.size() == 1) return cat({"expected ", quoted(names[0])});
    if (names.size() == 2) return cat({"expected ", quoted(names[0]), " or ", quoted(names[1])});
    std::string out = "expected one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i) out += ", ";
        out += quoted(names[i]);
    }
    return out;
}

}  // namespace

// Children that hold children of their own are moved to a list of this frame's and taken
// apart there, one level at a time: the stack stays flat however deep the tree. A tree of
// scalars (most of them) is freed as usual.
Node::~Node() {
    const auto deep = [](const Node& n) { return !n.items.empty() || !n.members.empty(); };
    const auto any_deep = [&](const Node& n) {
        for (const Node& item : n.items) {
            if (deep(item)) return true;
        }
        for (const auto& member : n.members) {
            if (deep(member.second)) return true;
        }
        return false;
    };
    if (!any_deep(*this)) return;
    std::vector<Node> pending;
    const auto detach = [&](Node& n) {
        for (Node& item : n.items) {
            if (deep(item)) pending.push_back(std::move(item));
        }
        for (auto& member : n.members) {
            if (deep(member.second)) pending.push_back(std::move(member.second));
        }
    };
    detach(*this);
    while (!pending.empty()) {
        Node n = std::move(pending.back());
        pending.pop_back();
        detach(n);
        n.items.clear();
        n.members.clear();
    }
}

const Node* Node::member(std::string_view key) const {
    for (const auto& [k, v] : members) {
        if (k == key) return &v;
    }
    return nullptr;
}

Node* Node::member(std::string_view key) {
    for (auto& [k, v] : members) {
        if (k == key) return &v;
    }
    return nullptr;
}

Result<Node> general_parse(std::string_view json) {
    TreeBuilder builder;
    bool ok = false;
    try {
        ok =
            NJson::sax_parse(json.begin(), json.end(), &builder, NJson::input_format_t::json, true);
    } catch (const std::exception& e) {
        return fail(parser_text(e));
    }
    if (!ok) return fail(builder.error.empty() ? "invalid JSON" : builder.error);
    return std::move(builder.root);
}

Result<Node> parse(std::string_view json) {
    FastReader reader(json.data(), json.data() + json.size(), false);
    Node root;
    if (reader.read(root)) return root;
    return general_parse(json);
}

Result<Node> parse_owned(std::string json) {
    FastReader reader(json.data(), json.data() + json.size(), true);
    Node root;
    if (!reader.read(root)) return general_parse(json);
    reader.place_long_strings(root, json);
    return root;
}

Status take(Node& node, std::string& out, const Rules& rules) {
    if (node.kind != Node::Kind::String) return read(node, out, rules);
    out = std::move(node.text);
    return {};
}

Status take(Node& node, std::optional<std::string>& out, const Rules& rules) {
    if (node.kind != Node::Kind::String) return read(node, out, rules);
    out = std::move(node.text);
    return {};
}

void Path::append_to(std::string& out) const {
    if (parent_ == nullptr) return;
    parent_->append_to(out);
    if (is_index_) {
        out += cat({"[", std::to_string(index_), "]"});
    } else {
        if (!out.empty()) out.push_back('.');
        out += key_;
    }
}

std::string Path::text() const {
    std::string out;
    if (shown_) append_to(out);
    return out;
}

std::string Path::suffix() const {
    const std::string t = text();
    return t.empty() ? "" : cat({" at `", t, "`"});
}

std::string describe(const Node& n) {
    switch (n.kind) {
        case Node::Kind::Null:
            return "null";
        case Node::Kind::Bool:
            return n.flag ? "boolean `true`" : "boolean `false`";
        case Node::Kind::Integer:
            return cat({"integer `", std::to_string(n.integer), "`"});
        case Node::Kind::Unsigned:
            return cat({"integer `", std::to_string(n.unsigned_value), "`"});
        case Node::Kind::Float:
            // The value as a double in its shortest form ("10.5", "1.0", "1e+300").
            return cat({"floating point `", NJson(n.number).dump(), "`"});
        case Node::Kind::String:
            return cat({"string ", json_string(n.text)});
        case Node::Kind::Array:
            return "sequence";
        case Node::Kind::Object:
            return "map";
    }
    return "value";
}

Status invalid_type(const Node& node, std::string_view expected, const Path& at) {
    return fail(cat({"invalid type: ", describe(node), ", expected ", expected, where(at)}));
}

Status invalid_value(const Node& node, std::string_view expected, const Path& at) {
    return fail(cat({"invalid value: ", describe(node), ", expected ", expected, where(at)}));
}

Status invalid_length(std::size_t length, std::string_view expected, const Path& at) {
    return fail(
        cat({"invalid length ", std::to_string(length), ", expected ", expected, where(at)}));
}

Status missing_field(std::string_view key, const Path& at) {
    return fail(cat({"missing field `", key, "`", where(at)}));
}

Status unknown_variant(std::string_view name, std::span<const std::string_view> names,
                       const Path& at) {
    return fail(cat({"unknown variant `", name, "`, ", one_of(names), where(at)}));
}

Status not_a_record(const Node& node, std::string_view name, const Path& at) {
    return invalid_type(node, cat({"struct ", name}), at);
}

Status wrong_field_count(std::size_t length, std::string_view name, std::size_t fields,
                         const Path& at) {
    return invalid_length(
        length, cat({"struct ", name, " with ", std::to_string(fields), " elements"}), at);
}

Status not_a_variant_name(const Node& node, const Path& at) {
    return invalid_type(node, "variant identifier", at);
}

std::optional<float> node_f32(const Node& n) {
    switch (n.kind) {
        case Node::Kind::Integer:
            return static_cast<float>(n.integer);
        case Node::Kind::Unsigned:
            return static_cast<float>(n.unsigned_value);
        case Node::Kind::Float: {
            // From the number's own text: going through double first can round twice.
            float v = 0;
            const char* first = n.text.data();
            const char* last = first + n.text.size();
            const auto r = std::from_chars(first, last, v, std::chars_format::general);
            if (r.ec == std::errc() && r.ptr == last) return v;
            return static_cast<float>(n.number);  // beyond single precision's range
        }
        default:
            return std::nullopt;
    }
}

}  // namespace vantrel::record_json

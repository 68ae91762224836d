#include "core/record_json.h"

#include <gtest/gtest.h>

#include "core/json.h"
#include "core/text.h"

#include <array>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace vantrel {
namespace {

using namespace record_json;

struct Empty {
    static constexpr std::string_view json_name = "Empty";
};
template <class R, class V>
requires std::same_as<std::remove_const_t<R>, Empty>
void for_each_field(R&, V&&) {}

struct Inner {
    static constexpr std::string_view json_name = "Inner";
    std::uint32_t n = 0;
    std::vector<float> xs;
    std::optional<std::string> note;
};
template <class R, class V>
requires std::same_as<std::remove_const_t<R>, Inner>
void for_each_field(R& r, V&& v) {
    v("n", r.n);
    v("xs", r.xs);
    v("note", r.note);
}

struct Outer {
    static constexpr std::string_view json_name = "Outer";
    std::int64_t b = 0;
    std::vector<std::optional<std::string>> a;
    Empty o;
    float f = 0;
    std::vector<Inner> inner;
    std::optional<Inner> maybe;
};
template <class R, class V>
requires std::same_as<std::remove_const_t<R>, Outer>
void for_each_field(R& r, V&& v) {
    v("b", r.b);
    v("a", r.a);
    v("o", r.o);
    v("f", r.f);
    v("inner", r.inner);
    v("maybe", r.maybe);
}

enum class Side { Left, Right };

struct Circle {
    static constexpr std::string_view json_name = "Circle";
    double r = 0;
    bool operator==(const Circle&) const = default;
};
struct Square {
    static constexpr std::string_view json_name = "Square";
    std::uint8_t side = 0;
    std::optional<Side> lean;
    bool operator==(const Square&) const = default;
};
struct Dot {
    static constexpr std::string_view json_name = "Dot";
    bool operator==(const Dot&) const = default;
};
template <class R, class V>
requires std::same_as<std::remove_const_t<R>, Circle>
void for_each_field(R& r, V&& v) {
    v("r", r.r);
}
template <class R, class V>
requires std::same_as<std::remove_const_t<R>, Square>
void for_each_field(R& r, V&& v) {
    v("side", r.side);
    v("lean", r.lean);
}
template <class R, class V>
requires std::same_as<std::remove_const_t<R>, Dot>
void for_each_field(R&, V&&) {}

using Shape = std::variant<Circle, Square, Dot>;

}  // namespace
}  // namespace vantrel

template <>
struct vantrel::record_json::EnumNames<vantrel::Side> {
    static constexpr std::array<std::string_view, 2> names = {"Left", "Right"};
};
template <>
struct vantrel::record_json::Tagged<vantrel::Shape> {
    static constexpr std::string_view tag = "shape";
    static constexpr std::string_view expected = "internally tagged enum Shape";
};

namespace vantrel {
namespace {

template <class T>
std::string error_of(std::string_view json, const Rules& rules = {}) {
    auto r = from_json<T>(json, rules);
    return r ? "<read>" : r.error();
}

TEST(RecordWriter, CompactWithKeysInFieldOrder) {
    Outer o;
    o.b = -1;
    o.a = {"x\"\\\n\x01\u00e9", std::nullopt};
    o.f = 2.0f;
    o.inner = {Inner{7, {0.1f, 16.0f}, std::nullopt}};
    EXPECT_EQ(to_json(o),
              "{\"b\":-1,\"a\":[\"x\\\"\\\\\\n\\u0001\u00e9\",null],\"o\":{},\"f\":2.0,"
              "\"inner\":[{\"n\":7,\"xs\":[0.1,16.0],\"note\":null}],\"maybe\":null}");
    EXPECT_EQ(
        to_json(std::vector<std::pair<std::string, std::uint64_t>>{{"k", 18446744073709551615u}}),
        "[[\"k\",18446744073709551615]]");
    EXPECT_EQ(to_json(std::string("\u00f1")), "\"\u00f1\"");
}

TEST(RecordWriter, NotFiniteFloatsAreNullOrZeroWhereRequired) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    Inner i{1, {nan, -inf, 1.5f}, std::nullopt};
    EXPECT_EQ(to_json(i), "{\"n\":1,\"xs\":[null,null,1.5],\"note\":null}");
    EXPECT_EQ(to_json(i, NotFinite::ZeroWhenRequired),
              "{\"n\":1,\"xs\":[0.0,0.0,1.5],\"note\":null}");
    EXPECT_EQ(to_json(std::optional<float>(nan), NotFinite::ZeroWhenRequired), "null");
    EXPECT_EQ(to_json(std::optional<double>(inf), NotFinite::ZeroWhenRequired), "null");
    EXPECT_EQ(to_json(std::numeric_limits<double>::quiet_NaN()), "null");
}

TEST(RecordWriter, TaggedUnionsAndNamedEnums) {
    EXPECT_EQ(to_json(Shape(Circle{1.5})), "{\"shape\":\"Circle\",\"r\":1.5}");
    EXPECT_EQ(to_json(Shape(Square{4, Side::Right})),
              "{\"shape\":\"Square\",\"side\":4,\"lean\":\"Right\"}");
    EXPECT_EQ(to_json(Shape(Dot{})), "{\"shape\":\"Dot\"}");
    for (const Shape& s : {Shape(Circle{0.25}), Shape(Square{255, std::nullopt}),
                           Shape(Square{0, Side::Left}), Shape(Dot{})}) {
        const auto back = from_json<Shape>(to_json(s));
        ASSERT_TRUE(back) << to_json(s) << ": " << back.error();
        EXPECT_EQ(*back, s) << to_json(s);
    }
}

TEST(JsonParser, RefusesDuplicateKeysAtAnyDepthAndTrailingText) {
    EXPECT_TRUE(parse(R"( {"a":1,"b":{"a":2}} )").ok());
    auto dup = parse(R"({"a":1,"a":2})");
    ASSERT_FALSE(dup.ok());
    EXPECT_EQ(dup.error(), "duplicate field `a`");
    EXPECT_EQ(parse(R"({"x":[{"k":1},{"k":1,"k":1}]})").error(), "duplicate field `k` at `x[1]`");
    EXPECT_EQ(parse(R"({"x":{"y":[[{"k":1,"k":1}]]}})").error(),
              "duplicate field `k` at `x.y[0][0]`");
    EXPECT_FALSE(parse(R"({"a":1} x)").ok());
    EXPECT_FALSE(parse("").ok());
    EXPECT_EQ(parse("{").error(),
              "parse error at line 1, column 2: syntax error while parsing object key - unexpected "
              "end of input; expected string literal");
    // The same key in sibling objects is fine.
    EXPECT_TRUE(parse(R"([{"k":1},{"k":2}])").ok());
}

// A tree written out with every kind, value and text, to compare two readers' trees.
void append_shape(std::string& out, const Node& n) {
    using K = Node::Kind;
    switch (n.kind) {
        case K::Null:
            out += "null";
            break;
        case K::Bool:
            out += n.flag ? "true" : "false";
            break;
        case K::Integer:
            out += "i" + std::to_string(n.integer);
            break;
        case K::Unsigned:
            out += "u" + std::to_string(n.unsigned_value);
            break;
        case K::Float: {
            std::uint64_t bits = 0;
            std::memcpy(&bits, &n.number, sizeof bits);
            out += "f" + std::to_string(bits) + ":" + n.text;
            break;
        }
        case K::String:
            out += "s" + std::to_string(n.text.size()) + ":" + n.text;
            break;
        case K::Array:
            out += "[";
            for (const Node& item : n.items) {
                append_shape(out, item);
                out += ",";
            }
            out += "]";
            break;
        case K::Object:
            out += "{";
            for (const auto& [key, value] : n.members) {
                out += std::to_string(key.size()) + ":" + key + "=";
                append_shape(out, value);
                out += ",";
            }
            out += "}";
            break;
    }
}

// What a reader made of a text: its tree, or its error.
std::string outcome(const Result<Node>& r) {
    if (!r) return "error: " + r.error();
    std::string out;
    append_shape(out, *r);
    return out;
}

// The fast reader takes only what the general parser takes and builds the same tree; what it
// does not take, the general parser decides, with its own error text.
TEST(JsonParser, ReadsAsTheGeneralParserDoes) {
    const std::string texts[] = {
        // literals and blanks
        "true",
        "false",
        "null",
        " \t\r\n null \n",
        "tru",
        "nul",
        "True",
        "nullx",
        "",
        "   ",
        "\x0c null",
        "1 2",
        "[1]x",
        "\xEF\xBB\xBF{}",
        // numbers of each kind
        "0",
        "-0",
        "1",
        "-1",
        "10",
        "1.5",
        "-1.5e3",
        "1E+2",
        "1e-2",
        "0.0",
        "2.5E-3",
        "18446744073709551615",
        "18446744073709551616",
        "-9223372036854775808",
        "-9223372036854775809",
        "123456789012345678901234567890",
        "1e308",
        "1e309",
        "-1e309",
        "1e-400",
        "4.9e-324",
        "01",
        "-01",
        "1.",
        ".5",
        "-",
        "+1",
        "1e",
        "1e+",
        "0x10",
        "1.5e3.2",
        "[1.0,-2.25e-7,3]",
        // strings: escapes, surrogates, UTF-8
        R"("")",
        R"("abc")",
        R"("\"\\\/\b\f\n\r\t")",
        R"("\u0041\u00e9\u20AC")",
        R"("\ud83d\ude00")",
        R"("\u0000x")",
        R"("\ud83d")",
        R"("\ude00")",
        R"("\ud83d\u0041")",
        R"("\ud83dx")",
        R"("\x")",
        R"("\u12")",
        R"("\u12G4")",
        R"("\)",
        "\"abc",
        "\"a\x01\"",
        "\"a\nb\"",
        "\"\x1f\"",
        "\"\x7f\"",
        "\"caf\xC3\xA9\"",
        "\"\xE2\x82\xAC\"",
        "\"\xF0\x9F\x98\x80\"",
        "\"\xC0\x80\"",
        "\"\xC1\xBF\"",
        "\"\xE0\x80\x80\"",
        "\"\xE0\x9F\xBF\"",
        "\"\xED\xA0\x80\"",
        "\"\xED\x9F\xBF\"",
        "\"\xF0\x8F\xBF\xBF\"",
        "\"\xF4\x90\x80\x80\"",
        "\"\xF4\x8F\xBF\xBF\"",
        "\"\xF5\x80\x80\x80\"",
        "\"\x80\"",
        "\"\xE2\x82\"",
        "\"\xC3\"",
        "\"\xC3",
        "\"0123456789abcdef0123456789abcdef\\n\"",
        "\"0123456789abcdef0123456789abc\xC3\xA9\"",
        // structure
        "[]",
        "{}",
        "[1,2]",
        R"({"a":1})",
        R"({"a":{"b":[1,{"c":null}]}})",
        "[1,]",
        R"({"a":1,})",
        R"({"a" 1})",
        R"({"a":1 "b":2})",
        "[1 2]",
        "]",
        "[",
        "{",
        R"({"a":)",
        R"({1:2})",
        R"({"a":1}})",
        "[[[[]]]]",
        R"( { "k" : [ 1 , "x" ] } )",
        // repeated keys
        R"({"a":1,"a":2})",
        R"({"x":[{"k":1},{"k":1,"k":1}]})",
        R"({"a":1,"b":{"a":2}})",
        R"({"\u0061":1,"a":2})",
        R"({"k0":0,"k1":1,"k2":2,"k3":3,"k4":4,"k5":5,"k6":6,"k7":7,"k8":8,"k9":9,"k10":10,)"
        R"("k11":11,"k12":12,"k13":13,"k14":14,"k15":15,"k16":16,"k17":17,"k18":18,"k3":3})",
        R"({"k0":0,"k1":1,"k2":2,"k3":3,"k4":4,"k5":5,"k6":6,"k7":7,"k8":8,"k9":9,"k10":10,)"
        R"("k11":11,"k12":12,"k13":13,"k14":14,"k15":15,"k16":16,"k17":17,"k18":18})",
        // deeper than the fast reader goes
        std::string(600, '[') + std::string(600, ']'),
        std::string(600, '[') + std::string(599, ']'),
    };
    for (const std::string& t : texts) {
        EXPECT_EQ(outcome(parse(t)), outcome(general_parse(t))) << t;
        EXPECT_EQ(outcome(parse_owned(t)), outcome(general_parse(t))) << t;
    }
}

// The same on texts damaged at random: a byte removed, doubled or replaced by one that matters
// to JSON, again and again.
TEST(JsonParser, DamagedTextsReadAsTheGeneralParserReadsThem) {
    const std::string seeds[] = {
        R"({"id":12,"csv":"Application,FrameTime\r\ncod.exe,16.5\r\n","opt":null,"x":[true,false]})",
        R"([{"a":"caf\u00e9 \ud83d\ude00","b":-0.5e-3},{"c":"\u20ac\/\\\"","d":18446744073709551615}])",
        "{\"k\":\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\",\"n\":[1,2.5,-3]}",
    };
    const char pieces[] = "{}[]:,\"\\ubfnrt0123456789.eE+-aA \t\n\x01\x7f\xC3\xA9\xED\xF0\x9F";
    std::uint64_t state = 0x2545F4914F6CDD1Dull;
    const auto next = [&state](std::size_t bound) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::size_t>((state >> 33) % bound);
    };
    int compared = 0;
    for (const std::string& seed : seeds) {
        for (int round = 0; round < 3000; ++round) {
            std::string t = seed;
            for (std::size_t edits = 1 + next(3); edits > 0 && !t.empty(); --edits) {
                const std::size_t at = next(t.size());
                switch (next(3)) {
                    case 0:
                        t.erase(at, 1);
                        break;
                    case 1:
                        t.insert(at, 1, t[at]);
                        break;
                    default:
                        t[at] = pieces[next(sizeof pieces - 1)];
                }
            }
            const std::string expected = outcome(general_parse(t));
            ASSERT_EQ(outcome(parse(t)), expected) << t;
            ASSERT_EQ(outcome(parse_owned(t)), expected) << t;
            ++compared;
        }
    }
    EXPECT_EQ(compared, 9000);
}

// A long string value read from a handed-over text: the same value as from a copy of the text,
// whichever of several long strings is the longest, and the same errors.
TEST(JsonParser, LongStringsOfAHandedOverText) {
    std::string log = "Application,FrameTime,Note\r\n";
    for (int i = 0; i < 20000; ++i) {
        log += "cod.exe," + std::to_string(i % 17) + ".25,caf\xC3\xA9 \"q\" \\ \t\r\n";
    }
    const std::string escaped = json_string(log);
    const std::string small = json_string(log.substr(0, 70000));
    const std::string texts[] = {
        R"({"id":1,"csv":)" + escaped + "}",
        "{\"csv\":" + escaped + ",\"id\":1,\"more\":[\"x\"," + small + "]}",
        "[" + small + "," + escaped + "," + small + "]",
        "[" + escaped + "," + escaped + "]",
        R"({"id":1,"csv":)" + escaped + R"(,"id":2})",
        R"({"id":1,"csv":)" + escaped + ",}",
        R"({"id":1,"csv":)" + escaped.substr(0, escaped.size() - 1) + "}",
        R"({"id":1,"csv":)" + escaped.substr(0, 90000) + "\x01" + escaped.substr(90000) + "}",
        R"({"id":1,"csv":)" + escaped.substr(0, 90000) + "\\q" + escaped.substr(90000) + "}",
    };
    for (const std::string& t : texts) {
        const auto copied = parse(t);
        const auto owned = parse_owned(t);
        EXPECT_EQ(outcome(owned), outcome(copied)) << t.substr(0, 80);
        EXPECT_EQ(outcome(owned), outcome(general_parse(t))) << t.substr(0, 80);
    }
    auto owned = parse_owned(texts[0]);
    ASSERT_TRUE(owned);
    std::string csv;
    ASSERT_TRUE(take(*owned->member("csv"), csv));
    EXPECT_EQ(csv, log);
    EXPECT_TRUE(owned->member("csv")->text.empty());  // moved out, not copied
    std::optional<std::string> none;
    EXPECT_EQ(take(*owned->member("id"), none).error(),
              "invalid type: integer `1`, expected a string");
}

// Nesting past the fixed depth is refused by every reader with the one text, however deep it
// goes; the depth itself reads. A tree deeper than any text may give goes without recursion.
TEST(JsonParser, NestingPastTheLimitIsRefused) {
    const auto nested = [](std::size_t depth, std::string_view open, std::string_view close) {
        std::string t;
        t.reserve(depth * (open.size() + close.size()));
        for (std::size_t i = 0; i < depth; ++i) t += open;
        for (std::size_t i = 0; i < depth && !close.empty(); ++i) t += close;
        return t;
    };
    const std::string too_deep = "recursion limit exceeded: more than 512 nested levels";
    const std::string cases[] = {
        nested(1000000, "[", ""), nested(1000000, "[", "]"),   nested(1000000, "{\"a\":", ""),
        nested(513, "[", "]"),    nested(600, "{\"a\":[", ""),
    };
    for (const std::string& t : cases) {
        EXPECT_EQ(outcome(general_parse(t)), "error: " + too_deep) << t.substr(0, 12);
        EXPECT_EQ(outcome(parse(t)), "error: " + too_deep) << t.substr(0, 12);
        EXPECT_EQ(outcome(parse_owned(t)), "error: " + too_deep) << t.substr(0, 12);
    }
    for (const std::string& t : {nested(512, "[", "]"), nested(256, "{\"a\":[", "]}")}) {
        auto fast = parse(t);
        ASSERT_TRUE(fast) << fast.error();
        EXPECT_EQ(outcome(general_parse(t)), outcome(fast));
    }

    Node root;
    Node* at = &root;
    for (int i = 0; i < 1000000; ++i) {
        at->kind = Node::Kind::Array;
        at = &at->items.emplace_back();
    }
    root = Node();  // the million levels go here
    EXPECT_TRUE(root.items.empty());
}

// The parser's own description of a text holds the text's bytes it read; an invalid UTF-8
// byte among them is replaced, so that the error text is itself valid UTF-8.
TEST(JsonParser, ErrorTextsAreValidUtf8) {
    for (const char* t : {"\"A\xff\"", "{\"k\xc3\":1}", "[\"\xed\xa0\x80\"]"}) {
        const auto r = parse(t);
        ASSERT_FALSE(r) << t;
        EXPECT_TRUE(text::is_valid_utf8(r.error())) << r.error();
        EXPECT_NE(r.error().find("\xEF\xBF\xBD"), std::string::npos) << r.error();
    }
}

// Every kind's refusals, in the one vocabulary, with the place of a nested value.
TEST(RecordReader, ErrorTexts) {
    struct Case {
        std::string (*read)(std::string_view, const Rules&);
        const char* json;
        const char* error;
    };
    const Case cases[] = {
        {error_of<std::uint32_t>, "-1", "invalid value: integer `-1`, expected u32"},
        {error_of<std::uint32_t>, "4294967296",
         "invalid value: integer `4294967296`, expected u32"},
        {error_of<std::uint32_t>, "10.5", "invalid type: floating point `10.5`, expected u32"},
        {error_of<std::uint32_t>, "1e2", "invalid type: floating point `100.0`, expected u32"},
        {error_of<std::uint8_t>, "256", "invalid value: integer `256`, expected u8"},
        {error_of<std::uint64_t>, "18446744073709551616",
         "invalid type: floating point `1.8446744073709552e+19`, expected u64"},
        {error_of<std::int64_t>, "9223372036854775808",
         "invalid value: integer `9223372036854775808`, expected i64"},
        {error_of<std::int64_t>, "\"1\"", "invalid type: string \"1\", expected i64"},
        {error_of<float>, "null", "invalid type: null, expected f32"},
        {error_of<double>, "true", "invalid type: boolean `true`, expected f64"},
        {error_of<std::string>, "[1]", "invalid type: sequence, expected a string"},
        {error_of<bool>, "{}", "invalid type: map, expected a boolean"},
        {error_of<std::vector<std::string>>, "\"a\"",
         "invalid type: string \"a\", expected a sequence"},
        {error_of<std::pair<std::string, std::string>>, "[\"a\"]",
         "invalid length 1, expected a tuple of size 2"},
        {error_of<std::pair<std::string, std::string>>, "\"ab\"",
         "invalid type: string \"ab\", expected a tuple of size 2"},
        {error_of<Side>, "\"left\"", "unknown variant `left`, expected `Left` or `Right`"},
        {error_of<Side>, "0", "invalid type: integer `0`, expected variant identifier"},
        {error_of<Inner>, "null", "invalid type: null, expected struct Inner"},
        {error_of<Inner>, "{\"xs\":[]}", "missing field `n`"},
        {error_of<Inner>, "{\"n\":1,\"xs\":[1,\"2\"]}",
         "invalid type: string \"2\", expected f32 at `xs[1]`"},
        {error_of<Outer>, "{\"b\":0,\"a\":[],\"o\":{},\"f\":0,\"inner\":[{\"n\":1,\"xs\":[]},{}]}",
         "missing field `n` at `inner[1]`"},
        {error_of<Outer>,
         "{\"b\":0,\"a\":[],\"o\":{},\"f\":0,\"inner\":[],\"maybe\":{\"n\":1,\"xs\":[],"
         "\"note\":5}}",
         "invalid type: integer `5`, expected a string at `maybe.note`"},
        {error_of<Outer>, "{\"b\":0,\"a\":[],\"o\":[],\"f\":0,\"inner\":[]}",
         "invalid type: sequence, expected struct Empty at `o`"},
        {error_of<Shape>, "[\"Dot\"]",
         "invalid type: sequence, expected internally tagged enum Shape"},
        {error_of<Shape>, "{\"r\":1}", "missing field `shape`"},
        {error_of<Shape>, "{\"shape\":1}",
         "invalid type: integer `1`, expected variant identifier at `shape`"},
        {error_of<Shape>, "{\"shape\":\"Cube\"}",
         "unknown variant `Cube`, expected one of `Circle`, `Square`, `Dot` at `shape`"},
        {error_of<Shape>, "{\"shape\":\"Square\",\"side\":1,\"lean\":\"Up\"}",
         "unknown variant `Up`, expected `Left` or `Right` at `lean`"},
        {error_of<Shape>, "{\"shape\":\"Circle\"}", "missing field `r`"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.read(c.json, {}), c.error) << c.json;

    // Without places: the same texts with no suffix.
    EXPECT_EQ(error_of<Inner>("{\"n\":1,\"xs\":[1,\"2\"]}", Rules{.paths = false}),
              "invalid type: string \"2\", expected f32");
    // What reads: "-0" is 0, any number is a float, keys in any order, unknown keys skipped.
    EXPECT_EQ(*from_json<std::uint32_t>("-0"), 0u);
    const auto inner =
        from_json<Inner>("{\"x\":{\"deep\":[null]},\"xs\":[1e2,-3],\"n\":4294967295}");
    ASSERT_TRUE(inner) << inner.error();
    EXPECT_EQ(inner->xs, (std::vector<float>{100.0f, -3.0f}));
    EXPECT_EQ(inner->n, 4294967295u);
    EXPECT_FALSE(inner->note);
}

TEST(RecordReader, RulesForMissingFieldsAndTheArrayForm) {
    struct Case {
        const char* json;
        Rules rules;
        const char* error;  // null: read
    };
    const Rules all{.arrays = ArrayForm::AllFields};
    const Rules leading{.missing_as_default = true, .arrays = ArrayForm::LeadingFields};
    const Case cases[] = {
        {"[1,[2],\"x\"]", {}, "invalid type: sequence, expected struct Inner"},
        {"[1,[2],\"x\"]", all, nullptr},
        {"[1,[2],null]", all, nullptr},
        {"[1,[2]]", all, "invalid length 2, expected struct Inner with 3 elements"},
        {"[1,[2]]", leading, nullptr},
        {"[]", leading, nullptr},
        {"[1,[2],null,4]", leading, "invalid length 4, expected struct Inner with 3 elements"},
        {"[1,[\"2\"]]", leading, "invalid type: string \"2\", expected f32 at `xs[0]`"},
        {"{}", {}, "missing field `n`"},
        {"{}", leading, nullptr},
        {"{\"n\":null}", leading, "invalid type: null, expected u32 at `n`"},
    };
    for (const Case& c : cases) {
        const auto r = from_json<Inner>(c.json, c.rules);
        if (c.error == nullptr) {
            EXPECT_TRUE(r) << c.json << ": " << r.error();
        } else {
            EXPECT_EQ(r ? "<read>" : r.error(), c.error) << c.json;
        }
    }
    const auto first = from_json<Inner>("[9]", leading);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->n, 9u);
    EXPECT_TRUE(first->xs.empty());
}

TEST(RecordReader, LenientKeepsWhatReads) {
    const Rules lenient{.mode = Mode::Lenient};
    const auto o = from_json<Outer>(
        "{\"b\":\"x\",\"a\":[\"s\",5,null],\"f\":1.5,\"inner\":[{\"n\":1,\"xs\":[]},{\"n\":-1}],"
        "\"maybe\":{\"n\":2,\"xs\":[true]}}",
        lenient);
    ASSERT_TRUE(o) << o.error();
    EXPECT_EQ(o->b, 0);  // unreadable: the default
    EXPECT_EQ(o->a, (std::vector<std::optional<std::string>>{"s", std::nullopt}));  // 5 left out
    EXPECT_EQ(o->f, 1.5f);
    ASSERT_EQ(o->inner.size(), 2u);  // an item whose members fail keeps what reads
    EXPECT_EQ(o->inner[1].n, 0u);
    EXPECT_FALSE(o->maybe);  // an optional record is taken whole or not at all
    // The strict reader stops at the first problem.
    EXPECT_EQ(error_of<Outer>("{\"b\":\"x\",\"a\":[5]}"),
              "invalid type: string \"x\", expected i64 at `b`");
}

}  // namespace
}  // namespace vantrel

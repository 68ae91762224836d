#include "core/record_json.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <concepts>
#include <cstdint>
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

    // Where a repeated key is allowed, its last value counts.
    auto last = parse(R"({"a":1,"b":2,"a":"x"})", Duplicates::LastCounts);
    ASSERT_TRUE(last.ok()) << last.error();
    ASSERT_NE(last->member("a"), nullptr);
    EXPECT_EQ(last->member("a")->text, "x");
    EXPECT_EQ(last->members.size(), 2u);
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

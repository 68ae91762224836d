// The JSON record layer: every record the engine reads or writes (stored rows, the output of
// scripts and programs, command arguments, replies) goes through this one reader and this one
// writer, both driven by one list of fields per record.
//
// A record declares its fields, in their JSON order, with an overload in its own namespace of
//     template <class R, class V> void for_each_field(R& record, V&& visit);
// that calls visit("key", record.member) for each member; keys are plain names, written as they
// are. A record that is read names itself for the error texts with
//     static constexpr std::string_view json_name = "CpuInfo";
// The member's C++ type gives its JSON kind:
//   std::string            a string
//   bool                   true or false
//   unsigned integers      an integer from 0 to the type's largest value
//   signed integers        an integer in the type's range
//   float, double          any number; a float is read to single precision from the number's
//                          own text
//   std::optional<T>       a T or null
//   std::vector<T>         an array
//   std::pair<A, B>        an array of two values
//   std::map<std::string, T>
//                          an object with any keys, written in ascending byte order of key; in
//                          lenient reading a value that cannot be read keeps T's default
//   an enum with EnumNames one of its names, as a string
//   a std::variant with Tagged
//                          a tagged union: an object with the tag key, whose value is the
//                          `json_name` of one alternative, and that alternative's fields
//   another record         an object
//
// Writing: compact, keys in field order, an absent optional value as null. A float or double
// that is not finite is null; where the field is not optional a stored form may ask for 0
// instead, so that whatever it writes reads back (`NotFinite`).
//
// Reading: one JSON value with blanks around it at most; a key given twice in one object is an
// error; keys in any order, unknown keys skipped with their values; an optional member may be
// missing or null; every other member must be present and of its kind. What differs between the
// records the engine reads (missing fields, the array form, lenient reading) is chosen with
// `Rules`. The first problem is the error, in one vocabulary ("invalid type: null, expected
// f32", "missing field `x`", ...), with the place of a nested value as " at `a.b[2]`".
#pragma once

#include <array>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace vantrel::record_json {

// ---------------------------------------------------------------------------------------------
// The parsed tree

// A parsed JSON value that keeps the text of every number with a fraction or an exponent.
// A tree of any depth is taken apart without recursion.
struct Node {
    enum class Kind { Null, Bool, Integer, Unsigned, Float, String, Array, Object };
    Node() = default;
    Node(const Node&) = default;
    Node(Node&&) noexcept = default;
    Node& operator=(const Node&) = default;
    Node& operator=(Node&&) noexcept = default;
    ~Node();

    Kind kind = Kind::Null;
    bool flag = false;
    std::int64_t integer = 0;          // an Integer: a number written with a minus sign
    std::uint64_t unsigned_value = 0;  // an Unsigned: any other integer within 64 bits
    double number = 0;                 // a Float's value as the parser took it
    std::string text;                  // a String's value, a Float's text
    std::vector<Node> items;
    std::vector<std::pair<std::string, Node>> members;

    // The value of `key` in an object; null when the object has no such key.
    const Node* member(std::string_view key) const;
    Node* member(std::string_view key);
};

// Arrays and objects nested deeper than this are refused by every reader.
inline constexpr std::size_t kMaxDepth = 512;

// Parses one JSON value (blanks around it at most); a key given twice in one object is an error,
// and so is nesting deeper than `kMaxDepth`.
// The text is read at memory speed; what that reading does not take (malformed text, a repeated
// key, a number beyond double's range) is read again by a general parser, whose error text is
// the one given.
Result<Node> parse(std::string_view json);

// The same for a text handed over to the reader. A long string value (a frame log given as a
// command argument) is unescaped inside the text's own buffer, which then becomes that value:
// reading it costs no second copy of it.
Result<Node> parse_owned(std::string json);

// The general parser alone, the one whose verdict `parse` follows: the tests compare the two
// readers with it.
Result<Node> general_parse(std::string_view json);

// ---------------------------------------------------------------------------------------------
// The error texts

// Where a value sits in what is read: a chain of keys and indexes kept on the reader's stack,
// turned into text only for an error.
class Path {
  public:
    // The top level; with `shown` false no error text names a place.
    explicit Path(bool shown = true) : shown_(shown) {}
    Path(const Path& parent, std::string_view key)
        : parent_(&parent), key_(key), shown_(parent.shown_) {}
    Path(const Path& parent, std::size_t index)
        : parent_(&parent), index_(index), is_index_(true), shown_(parent.shown_) {}

    std::string text() const;    // "frames.series[1]"; empty at the top level
    std::string suffix() const;  // " at `frames.series[1]`"; empty at the top level

  private:
    void append_to(std::string& out) const;
    const Path* parent_ = nullptr;
    std::string_view key_;
    std::size_t index_ = 0;
    bool is_index_ = false;
    bool shown_ = true;
};

// How a value the reader did not expect is named: "null", "boolean `true`", "integer `-1`",
// "floating point `10.5`", "string \"x\"", "sequence", "map".
std::string describe(const Node& node);

Status invalid_type(const Node& node, std::string_view expected, const Path& at);
Status invalid_value(const Node& node, std::string_view expected, const Path& at);
Status invalid_length(std::size_t length, std::string_view expected, const Path& at);
Status missing_field(std::string_view key, const Path& at);
Status unknown_variant(std::string_view name, std::span<const std::string_view> names,
                       const Path& at);
// A record given as something else, or as an array with more (or fewer) values than fields.
Status not_a_record(const Node& node, std::string_view name, const Path& at);
Status wrong_field_count(std::size_t length, std::string_view name, std::size_t fields,
                         const Path& at);
// The tag of a tagged union or the value of a named enum that is not a string.
Status not_a_variant_name(const Node& node, const Path& at);

// ---------------------------------------------------------------------------------------------
// Kinds

// The names of an enum's values, value i named names[i]:
//     template <> struct record_json::EnumNames<Hive> {
//         static constexpr std::array<std::string_view, 2> names = {"Hkcu", "Hklm"};
//     };
template <class E>
struct EnumNames;

// A std::variant read and written as a tagged union:
//     template <> struct record_json::Tagged<Backup> {
//         static constexpr std::string_view tag = "kind";
//         static constexpr std::string_view expected = "internally tagged enum Backup";
//     };
// Each alternative is a record whose `json_name` is the tag's value.
template <class U>
struct Tagged;

struct AnyField {
    template <class T>
    void operator()(std::string_view, T&) const {}
};

template <class T>
concept Record = requires(T& r) {
    for_each_field(r, AnyField{});
};
template <class T>
concept NamedEnum = std::is_enum_v<T> && requires {
    EnumNames<T>::names;
};
template <class T>
concept TaggedUnion = requires {
    Tagged<T>::tag;
    Tagged<T>::expected;
};

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_vector : std::false_type {};
template <class T>
struct is_vector<std::vector<T>> : std::true_type {};
template <class T>
struct is_string_map : std::false_type {};
template <class T>
struct is_string_map<std::map<std::string, T>> : std::true_type {};
template <class T>
struct is_pair : std::false_type {};
template <class A, class B>
struct is_pair<std::pair<A, B>> : std::true_type {};

template <class T>
concept UnsignedNumber = std::unsigned_integral<T> && !std::same_as<T, bool>;
template <class T>
concept SignedNumber = std::signed_integral<T>;

// What a value of a kind is called in "expected …".
template <class T>
constexpr std::string_view kind_name() {
    if constexpr (std::is_same_v<T, std::string>) {
        return "a string";
    } else if constexpr (std::is_same_v<T, bool>) {
        return "a boolean";
    } else if constexpr (std::is_same_v<T, float>) {
        return "f32";
    } else if constexpr (std::is_same_v<T, double>) {
        return "f64";
    } else if constexpr (UnsignedNumber<T>) {
        constexpr std::string_view names[] = {"u8", "u16", "u32", "u64"};
        return names[sizeof(T) == 1 ? 0 : sizeof(T) == 2 ? 1 : sizeof(T) == 4 ? 2 : 3];
    } else if constexpr (SignedNumber<T>) {
        constexpr std::string_view names[] = {"i8", "i16", "i32", "i64"};
        return names[sizeof(T) == 1 ? 0 : sizeof(T) == 2 ? 1 : sizeof(T) == 4 ? 2 : 3];
    } else if constexpr (is_vector<T>::value) {
        return "a sequence";
    } else if constexpr (is_pair<T>::value) {
        return "a tuple of size 2";
    } else if constexpr (is_string_map<T>::value) {
        return "a map";
    } else {
        static_assert(!sizeof(T), "a kind without a name");
    }
}

// ---------------------------------------------------------------------------------------------
// Writing

// What a float or double that is not finite becomes where its field is not optional: null, or
// 0 so that a stored form reads back. An optional one is null either way.
enum class NotFinite { Null, ZeroWhenRequired };

namespace detail {

template <class T>
void write_value(std::string& out, const T& v, NotFinite not_finite);

// `"key":`, after a comma unless it is the first member. A key given as a literal is laid out
// in one piece: this is the writer's hot path.
template <std::size_t N>
void write_key(std::string& out, const char (&key)[N], bool first) {
    char text[N + 3] = {',', '"'};
    for (std::size_t i = 0; i + 1 < N; ++i) text[2 + i] = key[i];
    text[N + 1] = '"';
    text[N + 2] = ':';
    out.append(first ? text + 1 : text, first ? N + 2 : N + 3);
}
inline void write_key(std::string& out, std::string_view key, bool first) {
    out.append(first ? "\"" : ",\"");
    out.append(key);
    out.append("\":", 2);
}

template <Record R>
void write_fields(std::string& out, const R& r, NotFinite not_finite, bool first) {
    for_each_field(r, [&](const auto& key, const auto& member) {
        write_key(out, key, first);
        first = false;
        write_value(out, member, not_finite);
    });
}

template <class T>
void write_value(std::string& out, const T& v, NotFinite not_finite) {
    if constexpr (std::is_same_v<T, std::string>) {
        append_json_string(out, v);
    } else if constexpr (std::is_same_v<T, bool>) {
        out += v ? "true" : "false";
    } else if constexpr (std::is_same_v<T, float>) {
        const bool zero = not_finite == NotFinite::ZeroWhenRequired && !std::isfinite(v);
        append_f32(out, zero ? 0.0f : v);
    } else if constexpr (std::is_same_v<T, double>) {
        const bool zero = not_finite == NotFinite::ZeroWhenRequired && !std::isfinite(v);
        append_f64(out, zero ? 0.0 : v);
    } else if constexpr (UnsignedNumber<T>) {
        append_u64(out, v);
    } else if constexpr (SignedNumber<T>) {
        append_i64(out, v);
    } else if constexpr (NamedEnum<T>) {
        append_json_string(out, EnumNames<T>::names[static_cast<std::size_t>(v)]);
    } else if constexpr (is_optional<T>::value) {
        using V = typename T::value_type;
        if (!v) {
            out += "null";
        } else if constexpr (std::is_same_v<V, float>) {
            append_f32(out, *v);  // not finite: null
        } else if constexpr (std::is_same_v<V, double>) {
            append_f64(out, *v);
        } else {
            write_value(out, *v, not_finite);
        }
    } else if constexpr (is_vector<T>::value) {
        out.push_back('[');
        for (std::size_t i = 0; i < v.size(); ++i) {
            if (i) out.push_back(',');
            write_value(out, v[i], not_finite);
        }
        out.push_back(']');
    } else if constexpr (is_string_map<T>::value) {
        out.push_back('{');
        bool first = true;
        for (const auto& [key, value] : v) {
            if (!first) out.push_back(',');
            first = false;
            append_json_string(out, key);
            out.push_back(':');
            write_value(out, value, not_finite);
        }
        out.push_back('}');
    } else if constexpr (is_pair<T>::value) {
        out.push_back('[');
        write_value(out, v.first, not_finite);
        out.push_back(',');
        write_value(out, v.second, not_finite);
        out.push_back(']');
    } else if constexpr (TaggedUnion<T>) {
        std::visit(
            [&](const auto& alternative) {
                out += "{\"";
                out += Tagged<T>::tag;
                out += "\":";
                append_json_string(out, alternative.json_name);
                write_fields(out, alternative, not_finite, false);
                out.push_back('}');
            },
            v);
    } else {
        static_assert(Record<T>, "a member type the record layer does not know");
        out.push_back('{');
        write_fields(out, v, not_finite, true);
        out.push_back('}');
    }
}

}  // namespace detail

// Appends the JSON text of a record, a list or a single value.
template <class T>
void append_json(std::string& out, const T& value, NotFinite not_finite = NotFinite::Null) {
    detail::write_value(out, value, not_finite);
}

template <class T>
std::string to_json(const T& value, NotFinite not_finite = NotFinite::Null) {
    std::string out;
    detail::write_value(out, value, not_finite);
    return out;
}

// ---------------------------------------------------------------------------------------------
// Reading

// Strict: the first problem is the error. Lenient: a member that cannot be read keeps its
// default value (an optional record that is not wholly readable is absent, an unreadable item
// of a list is left out) and reading goes on.
enum class Mode { Strict, Lenient };

// Whether a record may come as an array of its values in field order: not at all, with every
// field, or with the first ones (the others keep their defaults).
enum class ArrayForm { Refused, AllFields, LeadingFields };

struct Rules {
    Mode mode = Mode::Strict;
    bool missing_as_default = false;  // a missing field keeps its default instead of failing
    ArrayForm arrays = ArrayForm::Refused;
    bool paths = true;  // error texts name the place of a nested value
};

std::optional<float> node_f32(const Node& node);

namespace detail {

template <class T>
Status read_value(const Node& n, T& out, const Rules& rules, const Path& at);

template <Record R>
std::size_t field_count() {
    std::size_t n = 0;
    R probe{};
    for_each_field(probe, [&n](std::string_view, auto&) { ++n; });
    return n;
}

inline void keep_first(Status& status, Status s) {
    if (!s && status) status = std::move(s);
}

// The members of `object` that are fields of `out`.
template <Record R>
Status read_fields(const Node& object, R& out, const Rules& rules, const Path& at) {
    Status status;
    for_each_field(out, [&](std::string_view key, auto& member) {
        if (!status && rules.mode == Mode::Strict) return;
        using M = std::remove_reference_t<decltype(member)>;
        if (const Node* value = object.member(key)) {
            keep_first(status, read_value(*value, member, rules, Path(at, key)));
        } else if constexpr (is_optional<M>::value) {
            member.reset();
        } else if (!rules.missing_as_default) {
            keep_first(status, missing_field(key, at));
        }
    });
    return rules.mode == Mode::Strict ? status : Status{};
}

template <Record R>
Status read_record(const Node& n, R& out, const Rules& rules, const Path& at) {
    if (n.kind == Node::Kind::Object) return read_fields(n, out, rules, at);
    if (n.kind != Node::Kind::Array || rules.arrays == ArrayForm::Refused) {
        return not_a_record(n, R::json_name, at);
    }
    const std::size_t fields = field_count<R>();
    const std::size_t given = n.items.size();
    if (given > fields || (given < fields && rules.arrays == ArrayForm::AllFields)) {
        return wrong_field_count(given, R::json_name, fields, at);
    }
    Status status;
    std::size_t i = 0;
    for_each_field(out, [&](std::string_view key, auto& member) {
        if (i == given) return;
        const Node& item = n.items[i++];
        if (!status && rules.mode == Mode::Strict) return;
        keep_first(status, read_value(item, member, rules, Path(at, key)));
    });
    return rules.mode == Mode::Strict ? status : Status{};
}

template <class U, std::size_t... I>
constexpr std::array<std::string_view, sizeof...(I)> alternative_names(std::index_sequence<I...>) {
    return {std::variant_alternative_t<I, U>::json_name...};
}

template <TaggedUnion U>
Status read_tagged(const Node& n, U& out, const Rules& rules, const Path& at) {
    using T = Tagged<U>;
    if (n.kind != Node::Kind::Object) return invalid_type(n, T::expected, at);
    const Node* tag = n.member(T::tag);
    if (tag == nullptr) return missing_field(T::tag, at);
    const Path tag_at(at, T::tag);
    if (tag->kind != Node::Kind::String) return not_a_variant_name(*tag, tag_at);
    constexpr auto count = std::variant_size_v<U>;
    bool matched = false;
    Status status;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (
            [&] {
                using A = std::variant_alternative_t<I, U>;
                if (matched || tag->text != A::json_name) return;
                matched = true;
                A alternative{};
                status = read_fields(n, alternative, rules, at);
                if (status) out = std::move(alternative);
            }(),
            ...);
    }
    (std::make_index_sequence<count>{});
    if (!matched) {
        static constexpr auto names = alternative_names<U>(std::make_index_sequence<count>{});
        return unknown_variant(tag->text, names, tag_at);
    }
    return status;
}

template <class T>
Status read_value(const Node& n, T& out, const Rules& rules, const Path& at) {
    using K = Node::Kind;
    if constexpr (std::is_same_v<T, std::string>) {
        if (n.kind != K::String) return invalid_type(n, kind_name<T>(), at);
        out = n.text;
    } else if constexpr (std::is_same_v<T, bool>) {
        if (n.kind != K::Bool) return invalid_type(n, kind_name<T>(), at);
        out = n.flag;
    } else if constexpr (std::is_same_v<T, float>) {
        const auto v = node_f32(n);
        if (!v) return invalid_type(n, kind_name<T>(), at);
        out = *v;
    } else if constexpr (std::is_same_v<T, double>) {
        if (n.kind == K::Integer) {
            out = static_cast<double>(n.integer);
        } else if (n.kind == K::Unsigned) {
            out = static_cast<double>(n.unsigned_value);
        } else if (n.kind == K::Float) {
            out = n.number;
        } else {
            return invalid_type(n, kind_name<T>(), at);
        }
    } else if constexpr (UnsignedNumber<T>) {
        std::uint64_t v = 0;
        if (n.kind == K::Unsigned) {
            v = n.unsigned_value;
        } else if (n.kind == K::Integer && n.integer == 0) {
            v = 0;  // "-0"
        } else if (n.kind == K::Integer) {
            return invalid_value(n, kind_name<T>(), at);
        } else {
            return invalid_type(n, kind_name<T>(), at);
        }
        if constexpr (sizeof(T) < sizeof(std::uint64_t)) {
            if (v > std::numeric_limits<T>::max()) return invalid_value(n, kind_name<T>(), at);
        }
        out = static_cast<T>(v);
    } else if constexpr (SignedNumber<T>) {
        if (n.kind == K::Integer) {
            if constexpr (sizeof(T) < sizeof(std::int64_t)) {
                if (n.integer < std::numeric_limits<T>::min() ||
                    n.integer > std::numeric_limits<T>::max()) {
                    return invalid_value(n, kind_name<T>(), at);
                }
            }
            out = static_cast<T>(n.integer);
        } else if (n.kind == K::Unsigned) {
            if (n.unsigned_value > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
                return invalid_value(n, kind_name<T>(), at);
            }
            out = static_cast<T>(n.unsigned_value);
        } else {
            return invalid_type(n, kind_name<T>(), at);
        }
    } else if constexpr (NamedEnum<T>) {
        if (n.kind != K::String) return not_a_variant_name(n, at);
        constexpr auto& names = EnumNames<T>::names;
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (n.text == names[i]) {
                out = static_cast<T>(i);
                return {};
            }
        }
        return unknown_variant(n.text, names, at);
    } else if constexpr (is_optional<T>::value) {
        using V = typename T::value_type;
        if (n.kind == K::Null) {
            out.reset();
            return {};
        }
        V v{};
        Status s;
        if constexpr (Record<V> || TaggedUnion<V>) {
            // An optional record is taken whole or not at all.
            Rules whole = rules;
            whole.mode = Mode::Strict;
            s = read_value(n, v, whole, at);
        } else {
            s = read_value(n, v, rules, at);
        }
        if (s) {
            out = std::move(v);
        } else {
            out.reset();
        }
        return s;
    } else if constexpr (is_vector<T>::value) {
        if (n.kind != K::Array) return invalid_type(n, kind_name<T>(), at);
        T items;
        items.reserve(n.items.size());
        for (std::size_t i = 0; i < n.items.size(); ++i) {
            typename T::value_type v{};
            Status item = read_value(n.items[i], v, rules, Path(at, i));
            if (!item) {
                if (rules.mode == Mode::Strict) return item;
                continue;
            }
            items.push_back(std::move(v));
        }
        out = std::move(items);
    } else if constexpr (is_string_map<T>::value) {
        if (n.kind != K::Object) return invalid_type(n, kind_name<T>(), at);
        T members;
        for (const auto& [key, value] : n.members) {
            typename T::mapped_type v{};
            Status member = read_value(value, v, rules, Path(at, key));
            if (!member && rules.mode == Mode::Strict) return member;
            if (!member) v = typename T::mapped_type{};
            members.emplace(key, std::move(v));
        }
        out = std::move(members);
    } else if constexpr (is_pair<T>::value) {
        if (n.kind != K::Array) return invalid_type(n, kind_name<T>(), at);
        if (n.items.size() != 2) return invalid_length(n.items.size(), kind_name<T>(), at);
        T pair{};
        if (Status s = read_value(n.items[0], pair.first, rules, Path(at, std::size_t{0})); !s) {
            return s;
        }
        if (Status s = read_value(n.items[1], pair.second, rules, Path(at, std::size_t{1})); !s) {
            return s;
        }
        out = std::move(pair);
    } else if constexpr (TaggedUnion<T>) {
        return read_tagged(n, out, rules, at);
    } else {
        static_assert(Record<T>, "a member type the record layer does not know");
        return read_record(n, out, rules, at);
    }
    return {};
}

}  // namespace detail

// Reads a value of any kind above from a parsed tree, by `rules`.
template <class T>
Status read(const Node& node, T& out, const Rules& rules = {}) {
    return detail::read_value(node, out, rules, Path(rules.paths));
}

// As `read` for a string or an optional string, but the text is moved out of the tree instead
// of copied (a string value of many megabytes).
Status take(Node& node, std::string& out, const Rules& rules = {});
Status take(Node& node, std::optional<std::string>& out, const Rules& rules = {});

// Parses `json` and reads it: the value, or the parser's or the reader's error text.
template <class T>
Result<T> from_json(std::string_view json, const Rules& rules = {}) {
    auto tree = parse(json);
    if (!tree) return std::move(tree).take_error();
    T out{};
    if (Status s = read(*tree, out, rules); !s) return std::move(s).take_error();
    return out;
}

}  // namespace vantrel::record_json

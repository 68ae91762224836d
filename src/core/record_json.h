// The stored JSON form of the frame and run records, written and read from one list of
// fields per record.
//
// A record type declares its fields, in their JSON order, with an overload of
//     template <class R, class V> void for_each_field(R& record, V&& visit);
// that calls visit("key", record.member) for each member. The member's C++ type gives its
// JSON kind: std::string text, bool flag, float real, std::uint64_t / std::uint32_t unsigned
// integer, std::int64_t signed integer, std::vector list, another record an object, and
// std::optional a value that may be null.
//
// Writing: compact, keys in field order; an absent optional value is null, a real that is
// not finite is null where null is allowed and 0 where it is not, so that whatever is
// written reads back.
//
// Reading (strict): one JSON value with blanks around it at most; a key given twice in any
// object is an error; keys in any order, unknown keys skipped; an optional member may be
// missing or null; every other member must be present and of its kind (a real takes any
// number, read to single precision from its text; an unsigned integer takes no fraction or
// exponent). A record may also come as an array of all its values in field order.
#pragma once

#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace vantrel::record_json {

// A parsed JSON value that keeps the text of every number.
struct Node {
    enum class Kind { Null, Bool, Integer, Unsigned, Float, String, Array, Object };
    Kind kind = Kind::Null;
    bool flag = false;
    std::int64_t integer = 0;
    std::uint64_t unsigned_value = 0;
    double number = 0;  // a Float's value as the reader took it
    std::string text;   // a String's value, a Float's text
    std::vector<Node> items;
    std::vector<std::pair<std::string, Node>> members;
};

Result<Node> parse(std::string_view json);

// What a value of a node is, for error texts ("null", "string \"x\"", "floating point `1.5`").
std::string describe(const Node& node);
std::optional<float> node_f32(const Node& node);

struct AnyField {
    template <class T>
    void operator()(const char*, T&) const {}
};

template <class T>
concept Record = requires(T& r) {
    for_each_field(r, AnyField{});
};

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_vector : std::false_type {};
template <class T>
struct is_vector<std::vector<T>> : std::true_type {};

// ---------------------------------------------------------------------------------------------
// Writing

template <class T>
void write_value(JsonWriter& w, const T& v);

template <Record R>
void write_record(JsonWriter& w, const R& r) {
    w.begin_object();
    for_each_field(r, [&w](const char* key, const auto& member) {
        w.key(key);
        write_value(w, member);
    });
    w.end_object();
}

template <class T>
void write_value(JsonWriter& w, const T& v) {
    if constexpr (std::is_same_v<T, std::string>) {
        w.str(v);
    } else if constexpr (std::is_same_v<T, bool>) {
        w.boolean(v);
    } else if constexpr (std::is_same_v<T, float>) {
        w.f32(std::isfinite(v) ? v : 0.0f);  // never null where null is not allowed
    } else if constexpr (std::is_same_v<T, std::uint64_t> || std::is_same_v<T, std::uint32_t>) {
        w.u64(v);
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
        w.i64(v);
    } else if constexpr (is_optional<T>::value) {
        if (!v) {
            w.null();
        } else if constexpr (std::is_same_v<typename T::value_type, float>) {
            w.f32(*v);  // not finite: null
        } else {
            write_value(w, *v);
        }
    } else if constexpr (is_vector<T>::value) {
        w.begin_array();
        for (const auto& item : v) write_value(w, item);
        w.end_array();
    } else {
        static_assert(Record<T>, "a member type the stored form does not know");
        write_record(w, v);
    }
}

template <Record R>
std::string to_json(const R& r) {
    JsonWriter w;
    write_record(w, r);
    return w.take();
}

// ---------------------------------------------------------------------------------------------
// Reading

// Strict: the first problem is the error. Lenient: a member that cannot be read keeps its
// default value (an optional record one that is not wholly readable is absent) and reading
// goes on; it never fails.
enum class Mode { Strict, Lenient };

std::string at(std::string_view path, std::string_view key);
Status expected(const Node& node, std::string_view what, std::string_view path);

template <class T>
Status read_value(const Node& n, T& out, Mode mode, const std::string& path);

template <Record R>
std::size_t field_count() {
    std::size_t n = 0;
    R probe{};
    for_each_field(probe, [&n](const char*, auto&) { ++n; });
    return n;
}

template <Record R>
Status read_record(const Node& n, R& out, Mode mode, const std::string& path) {
    Status status;
    auto member_done = [&](Status s) {
        if (!s && status) status = std::move(s);
    };
    if (n.kind == Node::Kind::Object) {
        for_each_field(out, [&](const char* key, auto& member) {
            if (!status && mode == Mode::Strict) return;
            using M = std::remove_reference_t<decltype(member)>;
            const Node* found = nullptr;
            for (const auto& [k, v] : n.members) {
                if (k == key) {
                    found = &v;
                    break;
                }
            }
            if (found == nullptr) {
                if constexpr (is_optional<M>::value) {
                    member.reset();
                } else {
                    member_done(fail("missing field `" + at(path, key) + "`"));
                }
                return;
            }
            member_done(read_value(*found, member, mode, at(path, key)));
        });
    } else if (n.kind == Node::Kind::Array) {
        const std::size_t count = field_count<R>();
        if (n.items.size() != count) {
            const std::string where = path.empty() ? "" : " at `" + path + "`";
            return fail("invalid length " + std::to_string(n.items.size()) + ", expected " +
                        std::to_string(count) + " values" + where);
        }
        std::size_t i = 0;
        for_each_field(out, [&](const char* key, auto& member) {
            const Node& item = n.items[i++];
            if (!status && mode == Mode::Strict) return;
            member_done(read_value(item, member, mode, at(path, key)));
        });
    } else {
        return expected(n, "an object", path);
    }
    return mode == Mode::Strict ? status : Status{};
}

template <class T>
Status read_value(const Node& n, T& out, Mode mode, const std::string& path) {
    using K = Node::Kind;
    Status s;
    if constexpr (std::is_same_v<T, std::string>) {
        if (n.kind != K::String) return expected(n, "a string", path);
        out = n.text;
    } else if constexpr (std::is_same_v<T, bool>) {
        if (n.kind != K::Bool) return expected(n, "a boolean", path);
        out = n.flag;
    } else if constexpr (std::is_same_v<T, float>) {
        const auto v = node_f32(n);
        if (!v) return expected(n, "a number", path);
        out = *v;
    } else if constexpr (std::is_same_v<T, std::uint64_t> || std::is_same_v<T, std::uint32_t>) {
        std::uint64_t v = 0;
        if (n.kind == K::Unsigned) {
            v = n.unsigned_value;
        } else if (n.kind == K::Integer && n.integer >= 0) {
            v = static_cast<std::uint64_t>(n.integer);
        } else {
            return expected(
                n, sizeof(T) == 4 ? "an unsigned 32-bit integer" : "an unsigned 64-bit integer",
                path);
        }
        if constexpr (sizeof(T) == 4) {
            if (v > std::numeric_limits<T>::max()) {
                return expected(n, "an unsigned 32-bit integer", path);
            }
        }
        out = static_cast<T>(v);
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
        if (n.kind == K::Integer) {
            out = n.integer;
        } else if (n.kind == K::Unsigned &&
                   n.unsigned_value <=
                       static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            out = static_cast<std::int64_t>(n.unsigned_value);
        } else {
            return expected(n, "a signed 64-bit integer", path);
        }
    } else if constexpr (is_optional<T>::value) {
        using V = typename T::value_type;
        if (n.kind == K::Null) {
            out.reset();
            return s;
        }
        V v{};
        // An optional record is taken whole or not at all.
        const Mode inner = Record<V> ? Mode::Strict : mode;
        s = read_value(n, v, inner, path);
        if (s) {
            out = std::move(v);
        } else {
            out.reset();
        }
    } else if constexpr (is_vector<T>::value) {
        if (n.kind != K::Array) return expected(n, "an array", path);
        T items;
        items.reserve(n.items.size());
        for (std::size_t i = 0; i < n.items.size(); ++i) {
            typename T::value_type v{};
            Status item = read_value(n.items[i], v, mode, path + "[" + std::to_string(i) + "]");
            if (!item) {
                if (mode == Mode::Strict) return item;
                continue;  // lenient: an unreadable item is left out
            }
            items.push_back(std::move(v));
        }
        out = std::move(items);
    } else {
        static_assert(Record<T>, "a member type the stored form does not know");
        s = read_record(n, out, mode, path);
    }
    return s;
}

// The strict reader of one record from its JSON text.
template <Record R>
Result<R> from_json(std::string_view json) {
    auto tree = parse(json);
    if (!tree) return std::move(tree).take_error();
    R out{};
    Status s = read_record(*tree, out, Mode::Strict, "");
    if (!s) return std::move(s).take_error();
    return out;
}

// Whatever can be read of a record; members that cannot are left at their defaults.
template <Record R>
R from_json_lenient(std::string_view json) {
    R out{};
    auto tree = parse(json);
    if (tree) (void)read_record(*tree, out, Mode::Lenient, "");
    return out;
}

}  // namespace vantrel::record_json

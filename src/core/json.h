// JSON helpers: a compact writer with exact number text, and a strict reader.
//
// Output: compact (no white space), keys in the order they are written, strings with the
// standard escapes and non-ASCII characters as UTF-8. Floats are written in the shortest
// decimal form that reads back to the same value of their own width (a float is not widened
// first), an integral value keeps ".0", magnitudes below 1e-6 or of 1e13 and above use an
// exponent, and a value that is not finite is written as null.
//
// Input: `parse_strict` reads one JSON value with nothing but white space around it and
// refuses a key that occurs twice in one object.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace vantrel {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// A JSON text ready to be sent: the result of a command.
struct JsonText {
    std::string text;
};

// Shortest round-trip text of a number, in the layout above ("null" when not finite).
std::string format_f32(float v);
std::string format_f64(double v);
void append_i64(std::string& out, std::int64_t v);
void append_u64(std::string& out, std::uint64_t v);
void append_f32(std::string& out, float v);
void append_f64(std::string& out, double v);
void append_json_string(std::string& out, std::string_view s);
std::string json_string(std::string_view s);

class JsonWriter {
public:
    JsonWriter& begin_object();
    JsonWriter& end_object();
    JsonWriter& begin_array();
    JsonWriter& end_array();
    JsonWriter& key(std::string_view k);

    JsonWriter& str(std::string_view s);
    JsonWriter& i64(std::int64_t v);
    JsonWriter& u64(std::uint64_t v);
    JsonWriter& f32(float v);
    JsonWriter& f64(double v);
    JsonWriter& boolean(bool v);
    JsonWriter& null();
    // An already-written JSON value.
    JsonWriter& raw(std::string_view json);

    template <class T, class F>
    JsonWriter& opt(const std::optional<T>& v, F&& write) {
        if (v) {
            write(*this, *v);
        } else {
            null();
        }
        return *this;
    }
    JsonWriter& opt_str(const std::optional<std::string>& v) { return v ? str(*v) : null(); }
    JsonWriter& opt_f32(const std::optional<float>& v) { return v ? f32(*v) : null(); }
    JsonWriter& opt_f64(const std::optional<double>& v) { return v ? f64(*v) : null(); }
    JsonWriter& opt_u64(const std::optional<std::uint64_t>& v) { return v ? u64(*v) : null(); }
    JsonWriter& opt_i64(const std::optional<std::int64_t>& v) { return v ? i64(*v) : null(); }

    // Shorthands for one member.
    JsonWriter& field(std::string_view k, std::string_view v) { return key(k).str(v); }
    JsonWriter& field_f32(std::string_view k, float v) { return key(k).f32(v); }

    const std::string& text() const { return out_; }
    std::string take() { return std::move(out_); }
    void reserve(std::size_t n) { out_.reserve(n); }

private:
    void before_value();
    std::string out_;
    std::vector<bool> first_;  // per open container: no member written yet
    bool after_key_ = false;
};

// Reads one JSON value; a duplicate key in any object is an error naming the key. The error
// text is the reader's description of the problem.
Result<Json> parse_strict(std::string_view text);
Result<OrderedJson> parse_strict_ordered(std::string_view text);

// How a reader's error names a value it did not expect: "integer `-1`", "string \"x\"", "null".
std::string describe_json_value(const Json& v);

// The description of a nlohmann exception without its "[json.exception...]" prefix.
std::string json_error_text(const std::exception& e);

}  // namespace vantrel

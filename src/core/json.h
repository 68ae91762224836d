// The text of JSON values: strings with the standard escapes and non-ASCII characters as
// UTF-8; floats in the shortest decimal form that reads back to the same value of their own
// width (a float is not widened first), an integral value keeping ".0", magnitudes below 1e-6
// or of 1e13 and above with an exponent, and a value that is not finite as null. Records are
// read and written by the record layer (core/record_json.h) on top of these.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vantrel {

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

}  // namespace vantrel

// The command table: the 62 named commands the page can invoke, with their argument keys and
// types, and how a JSON arguments object is read for them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/result.h"

namespace vantrel {

enum class ArgType { Text, TextList, TextPairs, U32, I64, Bool, OptText };

struct ArgSpec {
    std::string_view key;
    ArgType type;
};

struct CommandSpec {
    std::string_view name;
    std::vector<ArgSpec> args;  // read in this order
};

// The table, in its documented order.
std::span<const CommandSpec> command_table();
// Exact, case-sensitive match of the whole name; null for an unknown name.
const CommandSpec* find_command(std::string_view name);

using TextPairs = std::vector<std::pair<std::string, std::string>>;
using ArgValue = std::variant<std::string, std::vector<std::string>, TextPairs, std::uint32_t,
                              std::int64_t, bool, std::optional<std::string>>;

// The decoded arguments of one invocation.
class Args {
  public:
    Args() = default;
    Args(const CommandSpec* spec, std::vector<ArgValue> values)
        : spec_(spec), values_(std::move(values)) {}

    const std::string& text(std::string_view key) const { return get<std::string>(key); }
    const std::vector<std::string>& texts(std::string_view key) const {
        return get<std::vector<std::string>>(key);
    }
    const TextPairs& pairs(std::string_view key) const { return get<TextPairs>(key); }
    std::uint32_t u32(std::string_view key) const { return get<std::uint32_t>(key); }
    std::int64_t i64(std::string_view key) const { return get<std::int64_t>(key); }
    bool boolean(std::string_view key) const { return get<bool>(key); }
    const std::optional<std::string>& opt_text(std::string_view key) const {
        return get<std::optional<std::string>>(key);
    }

  private:
    template <class T>
    const T& get(std::string_view key) const {
        if (spec_) {
            for (std::size_t i = 0; i < spec_->args.size(); ++i) {
                if (spec_->args[i].key == key) {
                    if (const T* v = std::get_if<T>(&values_[i])) return *v;
                }
            }
        }
        fatal("argument `" + std::string(key) +
              "` read with a type the command table does not give it");
    }
    const CommandSpec* spec_ = nullptr;
    std::vector<ArgValue> values_;
};

// The arguments of one invocation as they arrive: the text of their JSON object and, from the
// native window, long text arguments (a frame log) given apart as their UTF-8 bytes, each with
// its key, which the object does not hold. A text alone converts to it, the common case.
struct ArgsText {
    ArgsText() = default;
    ArgsText(std::string json) : json(std::move(json)) {}  // NOLINT(google-explicit-constructor)
    ArgsText(const char* json) : json(json) {}             // NOLINT(google-explicit-constructor)
    std::string json;
    std::vector<std::pair<std::string, std::string>> texts;
};

// Reads the arguments of `spec` from the text of a JSON object, in table order: an empty text,
// or a value that is not an object, counts as an object with no keys; a key given twice is
// refused, as everywhere the strict reader reads. The texts given apart are members of that
// object. The error is the text the page receives. The text is handed over: a long text
// argument (a frame log) is unescaped in its buffer, or taken as given apart, and becomes that
// argument without being copied.
Result<Args> decode_args(const CommandSpec& spec, ArgsText args_text);

}  // namespace vantrel

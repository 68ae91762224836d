// A script text the simulated machine recognises: fixed text with named slots for the values a
// caller splices in. A script matches only when it is the whole text, character for character,
// with each slot holding one value of its kind.
//
// A slot is written «kind:name» in the template text:
//   literal  a single-quoted literal as `ps_quote` writes it (the value is its unquoted text)
//   number   a decimal integer
//   bytes    decimal bytes joined by commas, possibly none ("3,0,0", "")
//   guid     a GUID without braces
//   sid      a security identifier spliced unquoted
//   script   a whole script of its own that the machine recognises (the body of a wrapper)
// A name used twice must hold the same value both times.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantrel::simwin {

enum class SlotKind { Literal, Number, Bytes, Guid, Sid, Script };

// The slot values of one matched script, by name.
class Slots {
  public:
    // The value of a slot of the template; asking for a name the template lacks is a fault of
    // the machine and ends the process.
    const std::string& operator[](std::string_view name) const;
    bool has(std::string_view name) const;
    // Adds a value; false when the name holds a different value already.
    bool bind(std::string_view name, std::string value);

  private:
    std::vector<std::pair<std::string, std::string>> values_;
};

// How far a script agreed with a template: the first byte that differs, and when that byte
// lies in a nested script, the name of the script it came closest to there.
struct MatchProgress {
    std::size_t reached = 0;
    std::string within;
};

// Whether `text` is a script the machine recognises (for a script slot); when it is not,
// `progress` tells how far into `text` the closest one matched.
using NestedScript = std::function<bool(std::string_view text, MatchProgress& progress)>;

class Template {
  public:
    // A malformed template (an unknown kind, an unclosed marker, two slots side by side, a
    // script slot not followed by fixed text or the end, a literal slot followed by a quote)
    // ends the process: the texts are the machine's own.
    explicit Template(std::string_view text);

    // The slot values when `script` is exactly this template; none otherwise. `progress`
    // grows to the furthest point of `script` that agreed with the template.
    std::optional<Slots> match(std::string_view script, const NestedScript& nested,
                               MatchProgress& progress) const;

  private:
    struct Segment {
        std::optional<SlotKind> kind;  // none: fixed text
        std::string text;              // the fixed text, or the slot's name
    };
    bool match_from(std::size_t segment, std::string_view s, std::size_t pos, Slots& slots,
                    const NestedScript& nested, MatchProgress& progress) const;

    std::vector<Segment> segments_;
};

}  // namespace vantrel::simwin

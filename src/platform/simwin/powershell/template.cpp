/*
 * Parses template texts into alternating runs of fixed text and typed slots, then matches whole
 * scripts against them. The constructor does the parsing and aborts on a malformed text, so
 * matching can rely on the shape of the segments. `match` walks the segments from left to right,
 * binding slot values as it goes, and backtracks only over where a nested script ends. Along the
 * way the progress record keeps the furthest byte that agreed, also when the match fails.
 */
#include "platform/simwin/powershell/template.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/simwin/powershell/syntax.h"

namespace vantrel::simwin {

namespace {

constexpr std::string_view kOpen = "\u00ab";   // «
constexpr std::string_view kClose = "\u00bb";  // »

// The `%.*s` form is needed because a string_view need not end in a null; the quoted text is cut
// to 200 bytes.
[[noreturn]] void bad_template(std::string_view why, std::string_view text) {
    std::fprintf(stderr, "simwin: plantilla de guion mal formada (%.*s): %.*s\n",
                 static_cast<int>(why.size()), why.data(),
                 static_cast<int>(std::min<std::size_t>(text.size(), 200)), text.data());
    std::abort();
}

std::optional<SlotKind> kind_named(std::string_view k) {
    if (k == "literal") return SlotKind::Literal;
    if (k == "number") return SlotKind::Number;
    if (k == "bytes") return SlotKind::Bytes;
    if (k == "guid") return SlotKind::Guid;
    if (k == "sid") return SlotKind::Sid;
    if (k == "script") return SlotKind::Script;
    return std::nullopt;
}

std::optional<std::string> read_value(SlotKind kind, std::string_view s, std::size_t& pos) {
    switch (kind) {
        case SlotKind::Literal:
            return read_ps_literal(s, pos);
        case SlotKind::Number:
            return read_ps_number(s, pos);
        case SlotKind::Bytes:
            return read_ps_byte_list(s, pos);
        case SlotKind::Guid:
            return read_guid(s, pos);
        case SlotKind::Sid:
            return read_sid(s, pos);
        // `match_from` handles script slots itself, since their end depends on the text that
        // follows and on the nested recogniser.
        case SlotKind::Script:
            break;
    }
    return std::nullopt;
}

// Progress only moves forward. `within` describes the old furthest point, so it is dropped once a
// later byte is reached, but kept on a tie.
void advance(MatchProgress& progress, std::size_t pos) {
    if (pos > progress.reached) {
        progress.reached = pos;
        progress.within.clear();
    }
}

bool starts_with_quote(std::string_view s) {
    return s.starts_with('\'') || s.starts_with("\u2018") || s.starts_with("\u2019") ||
           s.starts_with("\u201a") || s.starts_with("\u201b");
}

}  // namespace

// The reference points into the vector, so a later `bind` that adds a value may invalidate it.
const std::string& Slots::operator[](std::string_view name) const {
    for (const auto& [n, v] : values_) {
        if (n == name) return v;
    }
    std::fprintf(stderr, "simwin: el guion no tiene la casilla %.*s\n",
                 static_cast<int>(name.size()), name.data());
    std::abort();
}

bool Slots::has(std::string_view name) const {
    return std::any_of(values_.begin(), values_.end(),
                       [&](const auto& p) { return p.first == name; });
}

// The first use of a name stores the value; later uses only compare, and a conflict leaves the
// stored value as it was.
bool Slots::bind(std::string_view name, std::string value) {
    for (const auto& [n, v] : values_) {
        if (n == name) return v == value;
    }
    values_.emplace_back(std::string(name), std::move(value));
    return true;
}

Template::Template(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto open = text.find(kOpen, pos);
        // Fixed text runs up to the next marker or the end, so two fixed segments are never
        // adjacent and none is empty. "a«number:n»b" becomes "a", the slot n, then "b".
        if (open != pos) {
            const auto end = open == std::string_view::npos ? text.size() : open;
            segments_.push_back({std::nullopt, std::string(text.substr(pos, end - pos))});
            pos = end;
            continue;
        }
        const auto close = text.find(kClose, open);
        if (close == std::string_view::npos) bad_template("marcador sin cerrar", text);
        const std::string_view marker =
            text.substr(open + kOpen.size(), close - open - kOpen.size());
        const auto colon = marker.find(':');
        const auto kind = kind_named(marker.substr(0, colon));
        // Without a colon `substr` yields the whole marker, which could still spell a valid kind,
        // so the missing colon is tested separately. An empty name is refused as well.
        if (colon == std::string_view::npos || !kind || colon + 1 == marker.size()) {
            bad_template("marcador desconocido", marker);
        }
        // Fixed text must separate slots: `match_from` looks for the text after a script slot to
        // find where its body ends.
        if (!segments_.empty() && segments_.back().kind) {
            bad_template("dos casillas seguidas", text);
        }
        segments_.push_back({kind, std::string(marker.substr(colon + 1))});
        pos = close + kClose.size();
    }
    // A reader would take the closing apostrophe and an apostrophe after it as a doubled quote and
    // run on past the literal. All five quote characters are refused in that place.
    for (std::size_t i = 0; i + 1 < segments_.size(); ++i) {
        if (segments_[i].kind == SlotKind::Literal && starts_with_quote(segments_[i + 1].text)) {
            bad_template("una comilla tras un literal", text);
        }
    }
}

std::optional<Slots> Template::match(std::string_view script, const NestedScript& nested,
                                     MatchProgress& progress) const {
    Slots slots;
    if (!match_from(0, script, 0, slots, nested, progress)) return std::nullopt;
    return slots;
}

// Matches from `segment` at byte `pos` to the end of both. On failure `slots` may hold some
// bindings already, so callers discard it or pass a copy.
bool Template::match_from(std::size_t segment, std::string_view s, std::size_t pos, Slots& slots,
                          const NestedScript& nested, MatchProgress& progress) const {
    for (; segment < segments_.size(); ++segment) {
        const Segment& g = segments_[segment];
        advance(progress, pos);
        if (!g.kind) {
            const std::string_view rest = s.substr(pos);
            // The four-iterator form stops at the shorter side, so a script that ends early is
            // safe. Fixed text "abc" against "abd" at 10 gives `same` 2 and progress 12.
            const auto differs =
                std::mismatch(g.text.begin(), g.text.end(), rest.begin(), rest.end());
            const auto same = static_cast<std::size_t>(differs.first - g.text.begin());
            advance(progress, pos + same);
            if (same != g.text.size()) return false;
            pos += same;
            continue;
        }
        if (*g.kind == SlotKind::Script) {
            // The body runs to the end, or to a place where the fixed text after it follows;
            // each such place is tried until the body and the rest both match.
            const bool last = segment + 1 == segments_.size();
            // The shortest candidate body is tried first; a script slot in last place has a single
            // candidate, all the rest.
            std::size_t end = last ? s.size() : s.find(segments_[segment + 1].text, pos);
            while (end != std::string_view::npos) {
                const std::string_view body = s.substr(pos, end - pos);
                MatchProgress inner;
                if (nested(body, inner)) {
                    // Bindings go into a copy, so a body that fits while the rest fails leaves no
                    // values behind for the next candidate.
                    Slots trial = slots;
                    if (trial.bind(g.text, std::string(body)) &&
                        match_from(segment + 1, s, end, trial, nested, progress)) {
                        slots = std::move(trial);
                        return true;
                    }
                } else if (pos + inner.reached > progress.reached) {
                    // `inner.reached` counts from the start of the body, so `pos` is added to make
                    // it an offset in `s`.
                    progress.reached = pos + inner.reached;
                    progress.within = std::move(inner.within);
                }
                // Searching from `end + 1` also finds occurrences that overlap the previous one.
                end = last ? std::string_view::npos : s.find(segments_[segment + 1].text, end + 1);
            }
            return false;
        }
        // These kinds have one reading at a given place, so there is nothing to retry. On a bad or
        // conflicting value, progress is not advanced past the start of the slot.
        auto value = read_value(*g.kind, s, pos);
        if (!value || !slots.bind(g.text, std::move(*value))) return false;
    }
    // Text left over after the last segment fails the match, with progress at its first byte.
    advance(progress, pos);
    return pos == s.size();
}

}  // namespace vantrel::simwin

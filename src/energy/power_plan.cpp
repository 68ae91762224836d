#include "energy/power_plan.h"

#include "core/lines.h"
#include "core/programs.h"
#include "core/text.h"

namespace vantrel {

bool is_guid(std::string_view s) {
    if (s.size() != 36) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}

namespace {

// Length of the white-space character at s[i] (Unicode White_Space), 0 when there is none.
std::size_t space_at(std::string_view s, std::size_t i) {
    for (std::size_t n = 1; n <= 3 && i + n <= s.size(); ++n) {
        const std::string_view c = s.substr(i, n);
        if (text::trim(c).empty()) return n;
    }
    return 0;
}

}  // namespace

std::optional<PowerPlan> parse_powercfg_line(std::string_view line) {
    std::optional<std::string> guid;
    std::size_t start = 0;
    auto token_end = [&](std::size_t end) {
        if (!guid && end > start && is_guid(line.substr(start, end - start))) {
            guid = text::ascii_lower(line.substr(start, end - start));
        }
    };
    for (std::size_t i = 0; i < line.size();) {
        if (line[i] == '(' || line[i] == ')') {
            token_end(i);
            start = ++i;
            continue;
        }
        if (const std::size_t n = space_at(line, i)) {
            token_end(i);
            i += n;
            start = i;
            continue;
        }
        ++i;
    }
    token_end(line.size());
    if (!guid) return std::nullopt;

    PowerPlan plan;
    plan.guid = std::move(*guid);
    const std::size_t open = line.find('(');
    const std::size_t close = line.rfind(')');
    if (open != std::string_view::npos && close != std::string_view::npos && close > open) {
        plan.name = std::string(text::trim(line.substr(open + 1, close - open - 1)));
    }
    plan.active = text::trim(line).ends_with('*');
    return plan;
}

Result<PowerPlan> active_power_plan(platform::Platform& os) {
    auto out = run_hidden(os, "powercfg", {"/getactivescheme"});
    if (!out) return std::move(out).take_error();
    LineReader lines(*out);
    while (auto line = lines.next()) {
        if (auto plan = parse_powercfg_line(*line)) return std::move(*plan);
    }
    return fail("No se pudo leer el plan activo");
}

}  // namespace vantrel

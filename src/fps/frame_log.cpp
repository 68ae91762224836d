#include "fps/frame_log.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <unordered_map>

#include "core/parallel.h"
#include "core/text.h"
#include "game/game.h"

namespace vantrel {

namespace {

bool is_ascii_space(unsigned char c) {
    return c == ' ' || (c >= 0x09 && c <= 0x0D);
}

bool iequals_word(std::string_view s, std::string_view lower_word) {
    return text::iequals_ascii(s, lower_word);
}

// Digits and the point of a mantissa, the exponent's digits: enough to tell an overflow from
// an underflow when the conversion reports the value out of range.
bool huge_magnitude(std::string_view digits_part, long long exponent) {
    long long int_digits = 0;     // significant digits before the point
    long long leading_zeros = 0;  // zeros right after the point, before the first significant
    bool seen_point = false, seen_sig = false;
    for (char c : digits_part) {
        if (c == '.') {
            seen_point = true;
            continue;
        }
        if (!seen_point) {
            if (c != '0' || seen_sig) {
                seen_sig = true;
                ++int_digits;
            }
        } else if (!seen_sig) {
            if (c == '0') {
                ++leading_zeros;
            } else {
                seen_sig = true;
            }
        }
    }
    if (!seen_sig) return false;  // zero
    const long long magnitude =
        int_digits > 0 ? int_digits - 1 + exponent : exponent - leading_zeros - 1;
    return magnitude > 0;
}

}  // namespace

std::string_view clean_cell(std::string_view cell) {
    std::string_view s = cell;
    while (!s.empty() && is_ascii_space(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && is_ascii_space(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    // Other white space is never ASCII: only then the Unicode-aware trim is needed.
    if (!s.empty() && (static_cast<unsigned char>(s.front()) >= 0x80 ||
                       static_cast<unsigned char>(s.back()) >= 0x80)) {
        s = text::trim(cell);
    }
    while (!s.empty() && s.front() == '"') s.remove_prefix(1);
    while (!s.empty() && s.back() == '"') s.remove_suffix(1);
    return s;
}

std::optional<float> parse_log_number(std::string_view cell) {
    if (cell.empty()) return std::nullopt;
    std::size_t i = 0;
    bool negative = false;
    if (cell[0] == '+' || cell[0] == '-') {
        negative = cell[0] == '-';
        i = 1;
    }
    const std::string_view body = cell.substr(i);
    // The common cell, a plain decimal of a few digits ("16.6667"): a mantissa below 2^24 and a
    // power of ten are both exact in a float, so their quotient rounds once, to the very value
    // from_chars gives.
    {
        static constexpr float kPow10[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f};
        std::uint32_t m = 0;
        std::size_t k = 0, digits = 0, fraction = 0;
        const auto digit = [&] { return k < body.size() && body[k] >= '0' && body[k] <= '9'; };
        for (; digit() && digits < 8; ++k, ++digits) m = m * 10 + std::uint32_t(body[k] - '0');
        if (k < body.size() && body[k] == '.') {
            for (++k; digit() && digits < 8; ++k, ++digits, ++fraction) {
                m = m * 10 + std::uint32_t(body[k] - '0');
            }
        }
        if (k == body.size() && digits > 0 && digits <= 7) {
            const float v = static_cast<float>(m) / kPow10[fraction];
            return negative ? -v : v;
        }
    }
    if (iequals_word(body, "inf") || iequals_word(body, "infinity")) {
        return negative ? -std::numeric_limits<float>::infinity()
                        : std::numeric_limits<float>::infinity();
    }
    if (iequals_word(body, "nan")) return std::numeric_limits<float>::quiet_NaN();

    // digits [. digits] [(e|E) [sign] digits], at least one mantissa digit.
    std::size_t k = 0, mantissa_digits = 0;
    while (k < body.size() && body[k] >= '0' && body[k] <= '9') ++k, ++mantissa_digits;
    if (k < body.size() && body[k] == '.') {
        ++k;
        while (k < body.size() && body[k] >= '0' && body[k] <= '9') ++k, ++mantissa_digits;
    }
    if (mantissa_digits == 0) return std::nullopt;
    const std::size_t mantissa_end = k;
    long long exponent = 0;
    if (k < body.size() && (body[k] == 'e' || body[k] == 'E')) {
        ++k;
        bool exp_negative = false;
        if (k < body.size() && (body[k] == '+' || body[k] == '-')) {
            exp_negative = body[k] == '-';
            ++k;
        }
        const std::size_t exp_start = k;
        while (k < body.size() && body[k] >= '0' && body[k] <= '9') {
            if (exponent < 100000) exponent = exponent * 10 + (body[k] - '0');
            ++k;
        }
        if (k == exp_start) return std::nullopt;
        if (exp_negative) exponent = -exponent;
    }
    if (k != body.size()) return std::nullopt;

    // from_chars takes a minus sign but not a plus sign.
    const char* first = negative ? cell.data() : body.data();
    const char* last = cell.data() + cell.size();
    float value = 0;
    const auto r = std::from_chars(first, last, value, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) {
        value = huge_magnitude(body.substr(0, mantissa_end), exponent)
                    ? std::numeric_limits<float>::infinity()
                    : 0.0f;
        return negative ? -value : value;
    }
    if (r.ec != std::errc() || r.ptr != last) return std::nullopt;
    return value;
}

std::optional<FrameColumns> parse_frame_header(std::string_view line) {
    std::vector<std::string> cells;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = line.find(',', start);
        const std::string_view raw = line.substr(
            start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        cells.push_back(text::to_lower(clean_cell(raw)));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    // The first candidate found anywhere wins; for it, the leftmost equal cell.
    auto find =
        [&](std::initializer_list<std::string_view> candidates) -> std::optional<std::size_t> {
        for (std::string_view name : candidates) {
            for (std::size_t i = 0; i < cells.size(); ++i) {
                if (cells[i] == name) return i;
            }
        }
        return std::nullopt;
    };
    const auto frame = find({"msbetweenpresents", "frametime"});
    if (!frame) return std::nullopt;
    FrameColumns columns;
    columns.frame_ms = *frame;
    columns.latency_ms =
        find({"mspclatency", "msallinputtophotonlatency", "displaylatency", "msuntildisplayed"});
    columns.cpu_busy_ms = find({"mscpubusy", "cpubusy"});
    columns.gpu_busy_ms = find({"msgpubusy", "gpubusy"});
    columns.sync_interval = find({"syncinterval"});
    columns.present_mode = find({"presentmode"});
    // A byte-order mark stays part of the first name for the columns above; PresentMon's own
    // files begin with one, just before "Application", so here it is passed over.
    for (std::string_view name : {"application", "processname"}) {
        for (std::size_t i = 0; i < cells.size() && !columns.application; ++i) {
            std::string_view cell = cells[i];
            if (cell.starts_with("\xEF\xBB\xBF")) cell.remove_prefix(3);
            if (cell == name) columns.application = i;
        }
        if (columns.application) break;
    }
    return columns;
}

namespace {

constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

// The raw cells of one row that the columns name, found in one pass over the line.
struct RowCells {
    enum Slot { Frame, Latency, Cpu, Gpu, Sync, Mode, Application, Count };
    std::array<std::optional<std::string_view>, Count> cell;
};

// The slots a row's cells go to, in the order of their columns (made once for all rows): the
// walk along a row stops at the last column asked for, and compares each cell with the next
// wanted column only.
struct CellPlan {
    std::array<std::pair<std::size_t, std::size_t>, RowCells::Count> wanted;  // column, slot
    std::size_t count = 0;
};

void cut_row(std::string_view line, const CellPlan& plan, RowCells& row) {
    const char* p = line.data();
    const char* end = p + line.size();
    std::size_t next = 0;
    for (std::size_t index = 0; next < plan.count; ++index) {
        // Cells are a few bytes long: a plain scan beats a call per cell.
        const char* cell_end = p;
        while (cell_end != end && *cell_end != ',') ++cell_end;
        while (next < plan.count && plan.wanted[next].first == index) {
            row.cell[plan.wanted[next++].second] =
                std::string_view(p, static_cast<std::size_t>(cell_end - p));
        }
        if (cell_end == end) break;
        p = cell_end + 1;
    }
}

std::optional<float> ranged(const std::optional<std::string_view>& cell, float below) {
    if (!cell) return std::nullopt;
    const auto v = parse_log_number(clean_cell(*cell));
    if (!v || !(*v > 0.0f && *v < below)) return std::nullopt;
    return v;
}

bool starts_composed(std::string_view mode) {
    constexpr std::string_view word = "composed";
    if (mode.size() >= word.size()) {
        bool ascii = true;
        for (std::size_t i = 0; i < word.size(); ++i) {
            if (static_cast<unsigned char>(mode[i]) >= 0x80) ascii = false;
        }
        if (ascii) return text::iequals_ascii(mode.substr(0, word.size()), word);
    }
    return text::to_lower(mode).starts_with(word);
}

// The plan of the cells of each row; the application's name only when it is asked for.
CellPlan plan_cells(const FrameColumns& columns, bool application) {
    const std::array<std::size_t, RowCells::Count> pos = {
        columns.frame_ms,
        columns.latency_ms.value_or(kNone),
        columns.cpu_busy_ms.value_or(kNone),
        columns.gpu_busy_ms.value_or(kNone),
        columns.sync_interval.value_or(kNone),
        columns.present_mode.value_or(kNone),
        application ? columns.application.value_or(kNone) : kNone};
    CellPlan plan;
    for (std::size_t slot = 0; slot < pos.size(); ++slot) {
        if (pos[slot] == kNone) continue;
        // Kept in column order as they are added (seven at most).
        std::size_t at = plan.count++;
        for (; at > 0 && plan.wanted[at - 1].first > pos[slot]; --at) {
            plan.wanted[at] = plan.wanted[at - 1];
        }
        plan.wanted[at] = {pos[slot], slot};
    }
    return plan;
}

std::optional<ParsedFrame> frame_of(const RowCells& row) {
    const auto frame_ms = ranged(row.cell[RowCells::Frame], 5000.0f);
    if (!frame_ms) return std::nullopt;
    ParsedFrame parsed;
    parsed.frame.frame_ms = *frame_ms;
    parsed.latency_ms = ranged(row.cell[RowCells::Latency], 2000.0f);
    parsed.frame.cpu_busy_ms = ranged(row.cell[RowCells::Cpu], 5000.0f);
    parsed.frame.gpu_busy_ms = ranged(row.cell[RowCells::Gpu], 5000.0f);
    if (const auto& sync = row.cell[RowCells::Sync]) {
        if (const auto v = parse_log_number(clean_cell(*sync))) parsed.frame.vsync = *v > 0.0f;
    }
    if (const auto& mode_cell = row.cell[RowCells::Mode]) {
        const std::string_view mode = clean_cell(*mode_cell);
        // Only the desktop compositor's own modes ("Composed: Flip", "Composed: Copy with
        // GPU GDI", ...) count; "Hardware Composed: Independent Flip" is scanned out on an
        // overlay plane and bypasses the compositor.
        if (!mode.empty() && mode != "NA") parsed.frame.composed = starts_composed(mode);
    }
    return parsed;
}

// The accepted rows of a part of a text and, when asked, the process of each. Its frames are
// written in the one vector of all parts, from its offset on (room for each of its lines).
struct RowsPart {
    std::size_t offset = 0;
    std::size_t count = 0;                // frames read
    std::vector<std::uint32_t> process;   // per frame: its place in `names`
    std::vector<std::string_view> names;  // as they first appear; "" for a row without one
};

void read_part(const FrameColumns& columns, std::string_view text, std::size_t lines,
               bool by_process, FrameSample* frames, RowsPart& out) {
    if (by_process) out.process.reserve(lines);
    std::unordered_map<std::string_view, std::uint32_t> known;
    std::string_view last_name;
    std::uint32_t last = 0;
    const CellPlan plan = plan_cells(columns, by_process);
    LineReader reader(text);
    while (auto line = reader.next()) {
        if (out.count == lines) break;  // never past its room (count_lines counts these lines)
        RowCells row;
        cut_row(*line, plan, row);
        const auto parsed = frame_of(row);
        if (!parsed) continue;
        frames[out.count++] = parsed->frame;
        if (!by_process) continue;
        const auto& cell = row.cell[RowCells::Application];
        const std::string_view name = cell ? clean_cell(*cell) : std::string_view();
        // Rows of one process mostly come in runs: the last name is checked first.
        if (out.names.empty() || name != last_name) {
            const auto [it, added] =
                known.try_emplace(name, static_cast<std::uint32_t>(out.names.size()));
            if (added) out.names.push_back(name);
            last_name = name;
            last = it->second;
        }
        out.process.push_back(last);
    }
}

// The text cut into about `parts` pieces of whole lines, in order.
std::vector<std::string_view> split_at_lines(std::string_view text, std::size_t parts) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (std::size_t k = 1; k < parts; ++k) {
        const std::size_t from = std::max(start, text.size() / parts * k);
        if (from >= text.size()) break;
        const void* lf = std::memchr(text.data() + from, '\n', text.size() - from);
        if (lf == nullptr) break;
        const auto next = static_cast<std::size_t>(static_cast<const char*>(lf) - text.data()) + 1;
        out.push_back(text.substr(start, next - start));
        start = next;
    }
    out.push_back(text.substr(start));
    return out;
}

// A part per few megabytes of text, read at once on as many cores.
constexpr std::size_t kBytesPerPart = std::size_t(4) << 20;

// The rows of all parts: one vector for the frames of every part, so that joining them moves
// only what rejected rows left apart.
struct Rows {
    std::vector<FrameSample> frames;
    std::vector<RowsPart> parts;
};

Rows read_parts(const FrameColumns& columns, std::string_view text, bool by_process) {
    const auto pieces = split_at_lines(text, parallel_parts(text.size(), kBytesPerPart));
    Rows rows;
    rows.parts.resize(pieces.size());
    std::vector<std::size_t> lines(pieces.size());
    run_parts(pieces.size(), [&](std::size_t i) { lines[i] = count_lines(pieces[i]); });
    std::size_t total = 0;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        rows.parts[i].offset = total;
        total += lines[i];
    }
    rows.frames.resize(total);
    run_parts(pieces.size(), [&](std::size_t i) {
        read_part(columns, pieces[i], lines[i], by_process,
                  rows.frames.data() + rows.parts[i].offset, rows.parts[i]);
    });
    return rows;
}

std::vector<FrameSample> joined(Rows& rows) {
    std::size_t at = 0;
    for (const RowsPart& p : rows.parts) {
        const auto from = rows.frames.begin() + static_cast<std::ptrdiff_t>(p.offset);
        if (p.offset != at) {
            std::copy(from, from + static_cast<std::ptrdiff_t>(p.count),
                      rows.frames.begin() + static_cast<std::ptrdiff_t>(at));
        }
        at += p.count;
    }
    rows.frames.resize(at);
    return std::move(rows.frames);
}

bool is_compositor(std::string_view name) {
    return text::iequals_ascii(name, "dwm.exe");
}

bool is_capture_tool(std::string_view name) {
    constexpr std::string_view tool = "presentmon";
    return name.size() >= tool.size() && text::iequals_ascii(name.substr(0, tool.size()), tool);
}

}  // namespace

std::optional<ParsedFrame> parse_frame_row(const FrameColumns& columns, std::string_view line) {
    RowCells row;
    cut_row(line, plan_cells(columns, false), row);
    return frame_of(row);
}

std::vector<FrameSample> parse_frame_rows(const FrameColumns& columns,
                                          std::span<const std::string_view> lines) {
    std::vector<FrameSample> frames;
    frames.reserve(lines.size());
    for (std::string_view line : lines) {
        if (auto row = parse_frame_row(columns, line)) frames.push_back(row->frame);
    }
    return frames;
}

std::vector<FrameSample> parse_frame_rows(const FrameColumns& columns, std::string_view text) {
    auto rows = read_parts(columns, text, false);
    return joined(rows);
}

ApplicationFrames parse_application_rows(const FrameColumns& columns, std::string_view text) {
    const bool by_process = columns.application.has_value();
    auto rows = read_parts(columns, text, by_process);
    const std::vector<RowsPart>& parts = rows.parts;
    ApplicationFrames out;
    if (!by_process) {
        out.frames = joined(rows);
        return out;
    }
    // The processes of the whole text in order of appearance; rows without a name belong to
    // none.
    std::vector<ApplicationRows> processes;
    std::unordered_map<std::string_view, std::uint32_t> known;
    std::vector<std::vector<std::uint32_t>> global(parts.size());
    constexpr std::uint32_t kNoProcess = std::numeric_limits<std::uint32_t>::max();
    for (std::size_t i = 0; i < parts.size(); ++i) {
        for (std::string_view name : parts[i].names) {
            if (name.empty()) {
                global[i].push_back(kNoProcess);
                continue;
            }
            const auto [it, added] =
                known.try_emplace(name, static_cast<std::uint32_t>(processes.size()));
            if (added) processes.push_back({name, 0});
            global[i].push_back(it->second);
        }
        for (std::uint32_t p : parts[i].process) {
            if (global[i][p] != kNoProcess) ++processes[global[i][p]].rows;
        }
    }
    if (processes.size() <= 1) {
        out.frames = joined(rows);
        return out;
    }
    const std::size_t kept = pick_application(processes);
    out.application = std::string(processes[kept].name);
    std::size_t total = processes[kept].rows;
    out.frames.reserve(total);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const RowsPart& part = parts[i];
        for (std::size_t f = 0; f < part.count; ++f) {
            if (global[i][part.process[f]] == kept) {
                out.frames.push_back(rows.frames[part.offset + f]);
            }
        }
    }
    return out;
}

std::size_t pick_application(std::span<const ApplicationRows> processes) {
    const auto most = [&](auto&& eligible) -> std::optional<std::size_t> {
        std::optional<std::size_t> best;
        for (std::size_t i = 0; i < processes.size(); ++i) {
            if (!eligible(processes[i].name)) continue;
            if (!best || processes[i].rows > processes[*best].rows) best = i;
        }
        return best;
    };
    if (const auto game = most([](std::string_view n) { return is_cod_exe(n); })) return *game;
    if (const auto other =
            most([](std::string_view n) { return !is_compositor(n) && !is_capture_tool(n); })) {
        return *other;
    }
    return most([](std::string_view) { return true; }).value_or(0);
}

std::vector<float> frame_times(std::span<const FrameSample> frames) {
    std::vector<float> times;
    times.reserve(frames.size());
    for (const FrameSample& f : frames) times.push_back(f.frame_ms);
    return times;
}

}  // namespace vantrel

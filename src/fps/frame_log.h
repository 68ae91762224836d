// The frame log: the comma-separated text PresentMon and CapFrameX write, one header line
// naming the columns, then one line per presented frame.
//
// Lines are cut at each line feed (a carriage return before it goes with it); cells at every
// comma (quotes give no protection), then trimmed of Unicode white space and of leading and
// trailing double quotes. Header cells are lower-cased before they are matched.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/lines.h"
#include "state/frame_sample.h"

namespace vantrel {

// Zero-based cell positions of the columns the reader uses; only the frame time is required.
struct FrameColumns {
    std::size_t frame_ms = 0;
    std::optional<std::size_t> latency_ms;
    std::optional<std::size_t> cpu_busy_ms;
    std::optional<std::size_t> gpu_busy_ms;
    std::optional<std::size_t> sync_interval;
    std::optional<std::size_t> present_mode;
    // The process that presented the frame: "application" (PresentMon), "processname" (the
    // frame-analysis tool's files). A byte-order mark before it is passed over.
    std::optional<std::size_t> application;
};

// One accepted row: the frame and, when the log carries one, its latency.
struct ParsedFrame {
    FrameSample frame;
    std::optional<float> latency_ms;
};

// One cell as the rules above cut it (case kept).
std::string_view clean_cell(std::string_view cell);

// Reads a cell as a decimal number: optional sign, digits with an optional fraction, an
// optional exponent, or the words inf, infinity and nan in any case. Independent of the
// locale; hexadecimal forms, inner or outer blanks and empty cells do not parse.
std::optional<float> parse_log_number(std::string_view cell);

// None when the line names no frame-time column.
std::optional<FrameColumns> parse_frame_header(std::string_view line);
// None when the row is rejected (no readable frame time in (0, 5000) ms).
std::optional<ParsedFrame> parse_frame_row(const FrameColumns& columns, std::string_view line);
// Every line through `parse_frame_row`, rejected rows skipped, latency dropped.
std::vector<FrameSample> parse_frame_rows(const FrameColumns& columns,
                                          std::span<const std::string_view> lines);
// The same over all lines of a text (the text after the header), without splitting it first.
std::vector<FrameSample> parse_frame_rows(const FrameColumns& columns, std::string_view text);

// What an import keeps of a log: PresentMon logs every process that presents (the game, the
// desktop compositor, a terminal, ...), and an import keeps the frames of one of them.
struct ApplicationFrames {
    std::vector<FrameSample> frames;
    // The process whose rows were kept; none when the accepted rows name at most one process
    // (or the log has no application column) and every accepted row was kept.
    std::optional<std::string> application;
};

// Every line of a text (the text after the header) through `parse_frame_row`, as
// `parse_frame_rows` reads it; when the accepted rows name more than one process in the
// application column, only those of the process `pick_application` chooses are kept (rows
// without a name are then left out). A large text is read on several cores, with the same
// result.
ApplicationFrames parse_application_rows(const FrameColumns& columns, std::string_view text);

// One process of a log and how many of its rows were accepted.
struct ApplicationRows {
    std::string_view name;
    std::size_t rows = 0;
};

// Which process an import keeps, from the log's processes in the order they first appear: a
// game the engine recognises; else the one with the most rows, leaving out the desktop
// compositor (dwm.exe) and the capture tool itself (PresentMon's own process); else the one
// with the most rows. Among equals the first. `processes` is not empty.
std::size_t pick_application(std::span<const ApplicationRows> processes);

std::vector<float> frame_times(std::span<const FrameSample> frames);

}  // namespace vantrel

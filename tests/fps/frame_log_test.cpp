#include "fps/frame_log.h"

#include <gtest/gtest.h>
#include <bit>
#include <charconv>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "analysis/frame_stats.h"
#include "core/lines.h"
#include "support/frame_logs.h"
#include "support/needs.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

TEST(LogNumber, AcceptsTheUsualDecimalFormsOnly) {
    struct Case {
        const char* text;
        std::optional<float> value;
    };
    const Case cases[] = {
        {"16.6667", 16.6667f},
        {"+5", 5.0f},
        {"5.", 5.0f},
        {".5", 0.5f},
        {"-.5", -0.5f},
        {"1e3", 1000.0f},
        {"2.5E-1", 0.25f},
        {"-0", -0.0f},
        {"007", 7.0f},
        {"1e+2", 100.0f},
        {"0x10", {}},
        {"5 6", {}},
        {"", {}},
        {"1,5", {}},
        {".", {}},
        {"e5", {}},
        {"1e", {}},
        {"1e+", {}},
        {"+-5", {}},
        {" 5", {}},
        {"5 ", {}},
        {"nan(1)", {}},
        {"infinit", {}},
        {"NA", {}},
        {"1.5f", {}},
        {"١", {}},
    };
    for (const Case& c : cases) {
        const auto v = parse_log_number(c.text);
        ASSERT_EQ(v.has_value(), c.value.has_value()) << c.text;
        if (v) {
            EXPECT_EQ(*v, *c.value) << c.text;
        }
    }
}

// Plain decimals, the bulk of a frame log, read to the float that from_chars gives: of up to 7
// digits (the short road) and of 8 or more, the point anywhere, with a sign or none.
TEST(LogNumber, PlainDecimalsAreTheValuesFromCharsReads) {
    std::uint64_t state = 42;
    const auto next = [&state](std::uint64_t below) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return (state >> 33) % below;
    };
    for (int i = 0; i < 300000; ++i) {
        const std::size_t digits = 1 + next(9);
        std::string text;
        for (std::size_t d = 0; d < digits; ++d) text.push_back(static_cast<char>('0' + next(10)));
        const std::size_t point = next(digits + 2);  // past the end: no point
        if (point <= digits) text.insert(point, ".");
        if (text == ".") continue;
        const char* signs[] = {"", "-", "+"};
        const std::string cell = signs[next(3)] + text;
        float want = 0;
        const std::string plain = cell[0] == '+' ? cell.substr(1) : cell;
        std::from_chars(plain.data(), plain.data() + plain.size(), want);
        const auto got = parse_log_number(cell);
        ASSERT_TRUE(got) << cell;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(*got), std::bit_cast<std::uint32_t>(want)) << cell;
    }
}

TEST(LogNumber, WordsAndValuesBeyondSinglePrecision) {
    for (const char* s : {"inf", "INF", "+Infinity", "infinity"}) {
        EXPECT_EQ(parse_log_number(s), std::numeric_limits<float>::infinity()) << s;
    }
    EXPECT_EQ(parse_log_number("-inf"), -std::numeric_limits<float>::infinity());
    for (const char* s : {"nan", "NaN", "-nan", "+NAN"}) {
        const auto v = parse_log_number(s);
        ASSERT_TRUE(v) << s;
        EXPECT_TRUE(std::isnan(*v)) << s;
    }
    EXPECT_EQ(parse_log_number("1e50"), std::numeric_limits<float>::infinity());
    EXPECT_EQ(parse_log_number("-1e50"), -std::numeric_limits<float>::infinity());
    EXPECT_EQ(parse_log_number("0.0001e-60"), 0.0f);
    EXPECT_EQ(parse_log_number("123456e-70"), 0.0f);
    EXPECT_EQ(parse_log_number("0.00000000000000000000000000000000000000000000000000001e100"),
              std::numeric_limits<float>::infinity());
    // Correctly rounded, not through double.
    EXPECT_EQ(parse_log_number("7.038531e-26"), 7.038531e-26f);
}

TEST(LogNumber, DoesNotDependOnTheLocale) {
    struct Restore {
        std::string saved;
        ~Restore() { std::setlocale(LC_NUMERIC, saved.c_str()); }
    };
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    const Restore restore{previous ? previous : "C"};
    bool found = false;
    for (const char* name : {"es_ES.UTF-8", "es_ES.utf8", "de_DE.UTF-8", "fr_FR.UTF-8"}) {
        if (std::setlocale(LC_NUMERIC, name)) {
            found = true;
            break;
        }
    }
    VANTREL_NEEDS(found,
                  "no locale with a decimal comma on this machine (./scripts/setup.sh "
                  "generates es_ES.UTF-8)");
    // The C library now reads and writes a comma; the log reader must not follow it.
    EXPECT_STREQ(std::localeconv()->decimal_point, ",");
    EXPECT_EQ(std::strtof("16,5", nullptr), 16.5f);
    EXPECT_EQ(parse_log_number("16.5"), 16.5f);
    EXPECT_EQ(parse_log_number("2.5E-1"), 0.25f);
    EXPECT_EQ(parse_log_number("16,5"), std::nullopt);
    const auto row = parse_frame_row(*parse_frame_header("FrameTime,CPUBusy"), "16.5,4.25");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->frame.frame_ms, 16.5f);
    EXPECT_EQ(row->frame.cpu_busy_ms, 4.25f);
}

TEST(Cells, TrimWhiteSpaceThenQuotes) {
    EXPECT_EQ(clean_cell("  \"MsBetweenPresents\" "), "MsBetweenPresents");
    EXPECT_EQ(clean_cell("\t\"\"x\"\"\r"), "x");
    EXPECT_EQ(clean_cell("\" x \""), " x ");  // blanks inside the quotes stay
    EXPECT_EQ(clean_cell("\xC2\xA0"
                         "5\xE2\x80\x83"),
              "5");  // no-break space, em space
    EXPECT_EQ(clean_cell("\xC3\xA9"), "\xC3\xA9");
    EXPECT_EQ(clean_cell(""), "");
}

TEST(Header, FirstCandidateFoundAnywhereWinsAtItsLeftmostCell) {
    // FrameTime stands in the third cell and MsBetweenPresents in the tenth: the tenth.
    auto c = parse_frame_header("a,b,FrameTime,d,e,f,g,h,i,MsBetweenPresents,cpubusy,MsCPUBusy");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->frame_ms, 9u);
    EXPECT_EQ(c->cpu_busy_ms, 11u);
    EXPECT_FALSE(c->gpu_busy_ms);
    EXPECT_FALSE(c->latency_ms);

    c = parse_frame_header(" \"MsBetweenPresents\" ,frametime,MSBETWEENPRESENTS,GPUBusy");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->frame_ms, 0u);
    EXPECT_EQ(c->gpu_busy_ms, 3u);

    c = parse_frame_header("MsUntilDisplayed,DisplayLatency,FrameTime,SyncInterval,PresentMode");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->latency_ms, 1u);  // "displaylatency" comes before "msuntildisplayed"
    EXPECT_EQ(c->sync_interval, 3u);
    EXPECT_EQ(c->present_mode, 4u);
}

TEST(Header, TheApplicationColumn) {
    struct Case {
        const char* header;
        std::optional<std::size_t> application;
    };
    const Case cases[] = {
        {"Application,ProcessID,MsBetweenPresents", 0},
        {"FrameTime,ProcessName,MsCPUBusy", 1},
        {" \"ProcessName\" ,FrameTime", 0},
        // "application" is looked for first, then "processname"; for each the leftmost cell.
        {"ProcessName,FrameTime,Application,application", 2},
        // PresentMon's files begin with a byte-order mark just before "Application".
        {"\xEF\xBB\xBF"
         "Application,MsBetweenPresents",
         0},
        {"\xEF\xBB\xBF"
         "ProcessName,FrameTime",
         0},
        {"FrameTime,ProcessID,Process Name,App", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto columns = parse_frame_header(c.header);
        ASSERT_TRUE(columns) << c.header;
        EXPECT_EQ(columns->application, c.application) << c.header;
    }
}

TEST(Header, LinesThatAreNoHeader) {
    EXPECT_FALSE(parse_frame_header("Application,ProcessID,MsCPUBusy,MsGPUBusy,PresentMode"));
    EXPECT_FALSE(parse_frame_header(""));
    EXPECT_FALSE(parse_frame_header("//GameName=Call of Duty"));
    EXPECT_FALSE(parse_frame_header("Ms Between Presents"));
    // A byte-order mark stays part of the first name.
    EXPECT_FALSE(parse_frame_header("\xEF\xBB\xBFMsBetweenPresents,MsGPUBusy"));
    EXPECT_TRUE(
        parse_frame_header("\xEF\xBB\xBF"
                           "Application,MsBetweenPresents"));
}

FrameColumns all_columns() {
    return *parse_frame_header("FrameTime,DisplayLatency,CPUBusy,GPUBusy,SyncInterval,PresentMode");
}

TEST(Row, RangesOfEachValue) {
    const FrameColumns c = all_columns();
    struct Case {
        const char* line;
        bool accepted;
        std::optional<float> latency, cpu, gpu;
    };
    const Case cases[] = {
        {"16.5,20,4,12,0,x", true, 20.0f, 4.0f, 12.0f},
        {"0,20,4,12,0,x", false, {}, {}, {}},
        {"5000,20,4,12,0,x", false, {}, {}, {}},
        {"-3,20,4,12,0,x", false, {}, {}, {}},
        {"inf,20,4,12,0,x", false, {}, {}, {}},
        {"nan,20,4,12,0,x", false, {}, {}, {}},
        {"NA,20,4,12,0,x", false, {}, {}, {}},
        {"4999.9,2000,5000,0,0,x", true, {}, {}, {}},
        {"10,1999.9,4999.9,0.0001,0,x", true, 1999.9f, 4999.9f, 0.0001f},
        {"10,NA,NA,NA,NA,NA", true, {}, {}, {}},
        {"10,,,,,", true, {}, {}, {}},
        {"10,-1,nan,inf,1,x", true, {}, {}, {}},
        {"10", true, {}, {}, {}},
        {"\"10\" , \"20\"", true, 20.0f, {}, {}},
    };
    for (const Case& k : cases) {
        const auto row = parse_frame_row(c, k.line);
        ASSERT_EQ(row.has_value(), k.accepted) << k.line;
        if (!row) continue;
        EXPECT_EQ(row->latency_ms, k.latency) << k.line;
        EXPECT_EQ(row->frame.cpu_busy_ms, k.cpu) << k.line;
        EXPECT_EQ(row->frame.gpu_busy_ms, k.gpu) << k.line;
    }
    EXPECT_EQ(parse_frame_row(c, "4999.9")->frame.frame_ms, 4999.9f);
}

TEST(Row, ShortRowsAndCellsMovedByQuotedCommas) {
    const auto c = *parse_frame_header("Application,MsGPUBusy,MsBetweenPresents,PresentMode");
    EXPECT_FALSE(parse_frame_row(c, "cod.exe,8"));
    const auto short_row = parse_frame_row(c, "cod.exe,8,16.5");
    ASSERT_TRUE(short_row);
    EXPECT_EQ(short_row->frame.gpu_busy_ms, 8.0f);
    EXPECT_FALSE(short_row->frame.composed);
    // Quotes do not protect the comma: every later cell moves one place to the right.
    const auto moved = parse_frame_row(c, "\"Call of Duty, HQ\",8,16.5,Composed: Flip");
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->frame.gpu_busy_ms, std::nullopt);  // " HQ\""
    EXPECT_EQ(moved->frame.frame_ms, 8.0f);             // the GPU busy time's cell
    EXPECT_EQ(moved->frame.composed, false);            // "16.5"
    // A second header line among the rows is rejected as a row.
    EXPECT_FALSE(parse_frame_row(c, "Application,MsGPUBusy,MsBetweenPresents,PresentMode"));
}

TEST(Row, SyncIntervalGivesVsync) {
    const FrameColumns c = all_columns();
    struct Case {
        const char* sync;
        std::optional<bool> vsync;
    };
    const Case cases[] = {{"1", true},   {"2", true}, {"0", false}, {"-1", false}, {"nan", false},
                          {"inf", true}, {"NA", {}},  {"", {}},     {"x", {}}};
    for (const Case& k : cases) {
        const std::string line = std::string("10,1,1,1,") + k.sync + ",Composed: Flip";
        EXPECT_EQ(parse_frame_row(c, line)->frame.vsync, k.vsync) << k.sync;
    }
    const auto no_sync = *parse_frame_header("FrameTime");
    EXPECT_EQ(parse_frame_row(no_sync, "10")->frame.vsync, std::nullopt);
}

TEST(Row, OnlyTheCompositorsOwnModesAreComposed) {
    const FrameColumns c = all_columns();
    struct Case {
        const char* mode;
        std::optional<bool> composed;
    };
    const Case cases[] = {
        {"Composed: Flip", true},
        {"Composed: Copy with GPU GDI", true},
        {"Composed: Copy with CPU GDI", true},
        {"COMPOSED: Composition Atlas", true},
        {" \"composed: flip\" ", true},
        // A hardware overlay plane: scanned out without the compositor.
        {"Hardware Composed: Independent Flip", false},
        {"Hardware: Independent Flip", false},
        {"Hardware: Legacy Flip", false},
        {"Other", false},
        {"Unknown", false},
        {"na", false},
        {"NA", {}},
        {"", {}},
        {"\xC3\x89quipo composed", false},
    };
    for (const Case& k : cases) {
        const std::string line = std::string("10,1,1,1,1,") + k.mode;
        EXPECT_EQ(parse_frame_row(c, line)->frame.composed, k.composed) << k.mode;
    }
    const auto no_mode = *parse_frame_header("FrameTime,SyncInterval");
    EXPECT_EQ(parse_frame_row(no_mode, "10,1")->frame.composed, std::nullopt);
}

TEST(Rows, BothColumnSetsAndBothLineEndingsReadTheSame) {
    std::vector<testing::LogRow> rows(40);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        rows[i].frame_ms = 6.9444f + static_cast<float>(i % 7) * 0.125f;
        rows[i].cpu_busy_ms = 3.25f;
        rows[i].gpu_busy_ms = i % 5 == 0 ? std::nullopt : std::optional<float>(6.0f);
        rows[i].sync_interval = static_cast<int>(i % 2);
        rows[i].present_mode =
            i % 3 == 0 ? "Composed: Flip" : "Hardware Composed: Independent Flip";
    }
    auto read = [](const std::string& log) {
        LineReader lines(log);
        const auto columns = parse_frame_header(*lines.next());
        EXPECT_TRUE(columns);
        return parse_frame_rows(*columns, lines.rest());
    };
    const auto v2 = read(testing::presentmon_v2_log(rows));
    const auto v2_crlf = read(testing::presentmon_v2_log(rows, "\r\n"));
    const auto cfx = read(testing::capframex_log(rows));
    ASSERT_EQ(v2.size(), rows.size());
    ASSERT_EQ(cfx.size(), rows.size());
    ASSERT_EQ(v2_crlf.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        for (const auto* f : {&v2[i], &v2_crlf[i], &cfx[i]}) {
            EXPECT_EQ(f->frame_ms, *parse_log_number(testing::cell(rows[i].frame_ms)));
            EXPECT_EQ(f->cpu_busy_ms, 3.25f);
            EXPECT_EQ(f->gpu_busy_ms, rows[i].gpu_busy_ms);
            EXPECT_EQ(f->vsync, i % 2 == 1);
            EXPECT_EQ(f->composed, i % 3 == 0);
        }
    }
    // The split and the unsplit readers agree.
    const std::string log = testing::presentmon_v2_log(rows);
    const auto lines = split_lines(log);
    const auto columns = *parse_frame_header(lines[0]);
    const auto from_lines =
        parse_frame_rows(columns, std::span<const std::string_view>(lines).subspan(1));
    ASSERT_EQ(from_lines.size(), v2.size());
    for (std::size_t i = 0; i < v2.size(); ++i) EXPECT_EQ(from_lines[i].frame_ms, v2[i].frame_ms);
}

TEST(Rows, FixtureWithNaCellsAndRejectedRows) {
    const std::string log =
        testing::read_file(fs::path(VANTREL_SOURCE_DIR) / "tests/fps/fixtures/na_cells.csv");
    ASSERT_FALSE(log.empty());
    LineReader lines(log);
    const auto columns = parse_frame_header(*lines.next());
    ASSERT_TRUE(columns);
    const auto frames = parse_frame_rows(*columns, lines.rest());
    // Rows 3 (frame time NA), 5 (frame time 0) and 7 (a repeated header) are dropped.
    ASSERT_EQ(frames.size(), 5u);
    EXPECT_EQ(frames[0].frame_ms, 16.7f);
    EXPECT_EQ(frames[0].gpu_busy_ms, 15.0f);
    EXPECT_EQ(frames[1].gpu_busy_ms, std::nullopt);  // NA
    EXPECT_EQ(frames[1].cpu_busy_ms, 9.5f);
    EXPECT_EQ(frames[2].composed, std::nullopt);  // NA
    EXPECT_EQ(frames[2].vsync, std::nullopt);     // NA
    EXPECT_EQ(frames[3].composed, false);         // Hardware Composed: Independent Flip
    EXPECT_EQ(frames[4].frame_ms, 33.4f);
    EXPECT_EQ(frame_times(frames), (std::vector<float>{16.7f, 16.6f, 16.8f, 16.7f, 33.4f}));
}

// The gold logs of PresentMon's own test suite: three column sets, a byte-order mark, NA cells
// and several processes in one log.
TEST(Rows, RealPresentMonLogs) {
    const fs::path dir = fs::path(VANTREL_SHARED_DATA_DIR) / "presentmon";
    VANTREL_NEEDS(fs::is_directory(dir), "no shared PresentMon logs in " + dir.string());
    int files = 0;
    bool saw_hardware_composed = false;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().extension() != ".csv") continue;
        ++files;
        const std::string log = testing::read_file(entry.path());
        const auto lines = split_lines(log);
        const auto columns = parse_frame_header(lines.at(0));
        ASSERT_TRUE(columns) << entry.path();

        // The columns each dialect names.
        std::vector<std::string> names;
        {
            std::string h(lines[0]);
            std::stringstream cells(h);
            for (std::string c; std::getline(cells, c, ',');) names.push_back(c);
        }
        const std::string stem = entry.path().stem().string();
        auto name_at = [&](std::optional<std::size_t> p) { return p ? names.at(*p) : "-"; };
        if (stem.ends_with("_v1")) {
            EXPECT_EQ(name_at(columns->frame_ms), "msBetweenPresents");
            EXPECT_EQ(name_at(columns->latency_ms), "msUntilDisplayed");
            EXPECT_EQ(name_at(columns->gpu_busy_ms), "-");
        } else if (stem.ends_with("_v2")) {
            EXPECT_EQ(name_at(columns->frame_ms), "FrameTime");
            EXPECT_EQ(name_at(columns->cpu_busy_ms), "CPUBusy");
            EXPECT_EQ(name_at(columns->gpu_busy_ms), "GPUBusy");
            EXPECT_EQ(name_at(columns->latency_ms), "DisplayLatency");
        } else {
            EXPECT_EQ(name_at(columns->frame_ms), "MsBetweenPresents");
            EXPECT_EQ(name_at(columns->cpu_busy_ms), "MsCPUBusy");
            EXPECT_EQ(name_at(columns->gpu_busy_ms), "MsGPUBusy");
            EXPECT_EQ(name_at(columns->latency_ms), "MsPCLatency");
        }
        EXPECT_EQ(name_at(columns->present_mode), "PresentMode");
        EXPECT_EQ(name_at(columns->sync_interval), "SyncInterval");

        // Each row against a plain reading of the same cells.
        std::size_t accepted = 0;
        for (std::size_t i = 1; i < lines.size(); ++i) {
            std::vector<std::string> cells;
            std::stringstream row{std::string(lines[i])};
            for (std::string c; std::getline(row, c, ',');) cells.push_back(c);
            const auto parsed = parse_frame_row(*columns, lines[i]);
            const std::string& ft = cells.at(columns->frame_ms);
            if (ft == "NA") {
                EXPECT_FALSE(parsed);
                continue;
            }
            const float expected = std::strtof(ft.c_str(), nullptr);
            ASSERT_EQ(parsed.has_value(), expected > 0 && expected < 5000) << lines[i];
            if (!parsed) continue;
            ++accepted;
            EXPECT_EQ(parsed->frame.frame_ms, expected);
            const std::string& mode = cells.at(*columns->present_mode);
            EXPECT_EQ(parsed->frame.composed, mode.rfind("Composed", 0) == 0) << mode;
            saw_hardware_composed |= mode == "Hardware Composed: Independent Flip";
            const std::string& sync = cells.at(*columns->sync_interval);
            EXPECT_EQ(parsed->frame.vsync, std::strtol(sync.c_str(), nullptr, 10) > 0);
        }
        EXPECT_EQ(
            parse_frame_rows(*columns, std::span<const std::string_view>(lines).subspan(1)).size(),
            accepted);
    }
    EXPECT_EQ(files, 18);
    EXPECT_TRUE(saw_hardware_composed);
}

// Figures of a few gold logs worked out apart from this code, by a short Python pass over the
// files: split each line at every comma, drop the frame-time cells that read "NA" or fall
// outside (0, 5000) ms once read as the nearest 32-bit float (an exact decimal-to-binary
// rounding), count the rest ("kept", all processes), and take the application's rows in file
// order for the statistics: their frame times summed in double and rounded to single
// precision, every other step in single precision (avg_fps = n / (total / 1000), avg_ft_ms =
// total / n, p99 at position floor(n * 0.01) of the descending sort, the 1 % low over
// ceil(n * 0.01) longest frames), each written with nine significant digits.
TEST(Rows, RealPresentMonLogsGiveTheFiguresWorkedOutApart) {
    const fs::path dir = fs::path(VANTREL_SHARED_DATA_DIR) / "presentmon";
    VANTREL_NEEDS(fs::is_directory(dir), "no shared PresentMon logs in " + dir.string());
    struct Case {
        const char* file;
        const char* application;
        std::size_t kept;
        std::uint64_t frames;
        float avg_fps, low1_fps, avg_ft_ms, p99_ft_ms, max_ft_ms;
    };
    const Case cases[] = {
        {"test_case_0.csv", "Presenter.exe", 357, 160, 62.0220871f, 13.1241693f, 16.1232891f,
         71.8756027f, 80.5149994f},
        {"test_case_0_v1.csv", "Presenter.exe", 368, 169, 62.0559082f, 13.1241693f, 16.114502f,
         71.8756027f, 80.5149994f},
        {"test_case_4_v2.csv", "Presenter.exe", 186, 72, 61.555603f, 34.4594688f, 16.2454758f,
         29.0195999f, 29.0195999f},
        {"test_case_5.csv", "PresentBench.exe", 647, 265, 88.9220047f, 82.399704f, 11.2458096f,
         12.1317997f, 12.1421003f},
        {"test_case_5_v2.csv", "PresentBench.exe", 647, 265, 88.9222183f, 82.5307236f, 11.2457829f,
         12.0915003f, 12.1647997f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string log = testing::read_file(dir / c.file);
        const auto lines = split_lines(log);
        ASSERT_FALSE(lines.empty());
        const auto columns = parse_frame_header(lines[0]);
        ASSERT_TRUE(columns);
        const auto rows = std::span<const std::string_view>(lines).subspan(1);
        EXPECT_EQ(parse_frame_rows(*columns, rows).size(), c.kept);

        std::vector<std::string_view> own;
        for (std::string_view line : rows) {
            if (line.starts_with(std::string(c.application) + ",")) own.push_back(line);
        }
        // The application's rows taken apart here, and as an import reads the whole log.
        LineReader after_header(log);
        after_header.next();
        const auto imported = parse_application_rows(*columns, after_header.rest());
        EXPECT_EQ(imported.application, c.application);
        for (const auto& frames : {parse_frame_rows(*columns, own), imported.frames}) {
            const auto stats = compute_frame_stats(frame_times(frames));
            ASSERT_TRUE(stats);
            EXPECT_EQ(stats->frames, c.frames);
            EXPECT_EQ(stats->avg_fps, c.avg_fps);
            EXPECT_EQ(stats->low1_fps, c.low1_fps);
            EXPECT_EQ(stats->avg_ft_ms, c.avg_ft_ms);
            EXPECT_EQ(stats->p99_ft_ms, c.p99_ft_ms);
            EXPECT_EQ(stats->max_ft_ms, c.max_ft_ms);
            EXPECT_FALSE(stats->low01_fps);  // fewer than 1000 frames
        }
    }
}

// Which process an import keeps of each gold log, and how many of its rows. Worked out apart
// by a short Python pass: the file read as UTF-8 with its byte-order mark, each line split at
// every comma, a row kept when its frame-time cell reads as a 32-bit float in (0, 5000), and
// the kept rows counted by their first cell ("Application"). The compositor has the most rows
// in every one of them.
TEST(Rows, ImportsOfTheGoldLogsKeepTheApplication) {
    const fs::path dir = fs::path(VANTREL_SHARED_DATA_DIR) / "presentmon";
    VANTREL_NEEDS(fs::is_directory(dir), "no shared PresentMon logs in " + dir.string());
    struct Case {
        const char* file;
        const char* application;
        std::size_t frames;
        std::size_t compositor;  // dwm.exe's rows
        std::size_t others;      // the rows of every other process
    };
    const Case cases[] = {
        {"test_case_0.csv", "Presenter.exe", 160, 197, 0},
        {"test_case_0_v1.csv", "Presenter.exe", 169, 199, 0},
        {"test_case_0_v2.csv", "Presenter.exe", 160, 197, 0},
        {"test_case_1.csv", "Presenter.exe", 7, 40, 3},     // devenv.exe
        {"test_case_1_v1.csv", "Presenter.exe", 8, 43, 5},  // devenv.exe, chrome.exe
        {"test_case_1_v2.csv", "Presenter.exe", 7, 40, 3},
        {"test_case_2.csv", "Presenter.exe", 37, 56, 0},
        {"test_case_2_v1.csv", "Presenter.exe", 40, 57, 0},
        {"test_case_2_v2.csv", "Presenter.exe", 37, 56, 0},
        {"test_case_3.csv", "Presenter.exe", 54, 61, 0},
        {"test_case_3_v1.csv", "Presenter.exe", 57, 62, 0},
        {"test_case_3_v2.csv", "Presenter.exe", 54, 61, 0},
        {"test_case_4.csv", "Presenter.exe", 72, 114, 0},
        {"test_case_4_v1.csv", "Presenter.exe", 76, 116, 0},
        {"test_case_4_v2.csv", "Presenter.exe", 72, 114, 0},
        {"test_case_5.csv", "PresentBench.exe", 265, 358, 24},  // steamwebhelper.exe
        {"test_case_5_v1.csv", "PresentBench.exe", 267, 362, 25},
        {"test_case_5_v2.csv", "PresentBench.exe", 265, 358, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string log = testing::read_file(dir / c.file);
        LineReader lines(log);
        const auto columns = parse_frame_header(*lines.next());
        ASSERT_TRUE(columns);
        EXPECT_EQ(columns->application, 0u);
        const auto imported = parse_application_rows(*columns, lines.rest());
        EXPECT_EQ(imported.application, c.application);
        EXPECT_EQ(imported.frames.size(), c.frames);
        EXPECT_EQ(parse_frame_rows(*columns, lines.rest()).size(),
                  c.frames + c.compositor + c.others);
    }
}

TEST(Rows, WhichProcessAnImportKeeps) {
    struct Case {
        const char* name;
        std::vector<ApplicationRows> processes;
        std::size_t kept;
    };
    const Case cases[] = {
        {"the game, even with fewer rows", {{"dwm.exe", 900}, {"cod.exe", 10}, {"x.exe", 50}}, 1},
        {"a later release of the game", {{"dwm.exe", 9}, {"cod24-cod.exe", 5}}, 1},
        {"among two games, the one with more rows",
         {{"cod.exe", 5}, {"x.exe", 50}, {"cod24-cod.exe", 6}},
         2},
        {"no game: the most rows but the compositor's",
         {{"dwm.exe", 900}, {"WindowsTerminal.exe", 12}, {"Presenter.exe", 30}},
         2},
        {"the capture tool itself left out too",
         {{"PresentMon-2.3.0-x64.exe", 500}, {"DWM.EXE", 400}, {"game.exe", 3}},
         2},
        {"equal rows: the first", {{"dwm.exe", 9}, {"a.exe", 4}, {"b.exe", 4}}, 1},
        {"only the compositor and the tool: the most rows",
         {{"PresentMon.exe", 3}, {"dwm.exe", 7}},
         1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pick_application(c.processes), c.kept) << c.name;
    }
}

// A log of several processes read as an import reads it, against a reading of each line on its
// own: rows of the compositor and of a terminal between the game's, rows without a name, rows
// that are rejected, both line ends and a last line without one; long enough to be read in
// several parts, whose borders fall anywhere in it.
TEST(Rows, ALargeLogOfSeveralProcessesReadsAsLineByLine) {
    std::string log;
    std::uint64_t state = 12345;
    const auto next = [&state](std::uint32_t bound) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::uint32_t>(state >> 33) % bound;
    };
    const char* processes[] = {"cod.exe", "dwm.exe", "WindowsTerminal.exe", ""};
    for (std::size_t i = 0; log.size() < (std::size_t(24) << 20); ++i) {
        const std::uint32_t who = next(10);
        const char* name = processes[who < 6 ? 0 : who < 8 ? 1 : who < 9 ? 2 : 3];
        const std::uint32_t ft = next(1000);
        log += std::string(name) + ",4242,0x1,DXGI,1,0,1,Composed: Flip,1.0," +
               (ft == 0 ? std::string("NA")
                        : std::to_string(ft % 400) + "." + std::to_string(ft % 97)) +
               "," + std::to_string(next(20)) + ".5,0.5,1,1," + std::to_string(next(30)) +
               ".25,1,NA,1,NA,1,NA,NA" + (next(2) ? "\r\n" : "\n");
    }
    log += "cod.exe,1,0x1,DXGI,0,0,1,Hardware: Independent Flip,1,12.5,1,1,1,1,3,1,1,1,1,1,1,1";
    const auto columns = *parse_frame_header(
        "Application,ProcessID,SwapChainAddress,PresentRuntime,SyncInterval,PresentFlags,"
        "AllowsTearing,PresentMode,CPUStartTime,FrameTime,CPUBusy,CPUWait,GPULatency,GPUTime,"
        "GPUBusy,GPUWait,DisplayLatency,DisplayedTime,AnimationError,AnimationTime,"
        "AllInputToPhotonLatency,ClickToPhotonLatency");

    std::vector<FrameSample> all, game;
    for (std::string_view line : split_lines(log)) {
        const auto row = parse_frame_row(columns, line);
        if (!row) continue;
        all.push_back(row->frame);
        if (line.starts_with("cod.exe,")) game.push_back(row->frame);
    }
    const auto same = [](const std::vector<FrameSample>& a, const std::vector<FrameSample>& b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (a[i].frame_ms != b[i].frame_ms || a[i].cpu_busy_ms != b[i].cpu_busy_ms ||
                a[i].gpu_busy_ms != b[i].gpu_busy_ms || a[i].vsync != b[i].vsync ||
                a[i].composed != b[i].composed) {
                return false;
            }
        }
        return true;
    };
    ASSERT_GT(game.size(), 100000u);
    EXPECT_TRUE(same(parse_frame_rows(columns, log), all));
    const auto imported = parse_application_rows(columns, log);
    EXPECT_EQ(imported.application, "cod.exe");
    EXPECT_TRUE(same(imported.frames, game));
    // Without its application column the same log is one process: every row.
    FrameColumns unnamed = columns;
    unnamed.application.reset();
    const auto whole = parse_application_rows(unnamed, log);
    EXPECT_FALSE(whole.application);
    EXPECT_TRUE(same(whole.frames, all));
}

}  // namespace
}  // namespace vantrel

/*
 * Tests a benchmark run from measured session to stored JSON and back. The StoredRun tests take
 * the hand-filled small_run and small_analysis, compare the written text exactly, then alter it to
 * see what the strict reader accepts, how it words a refusal and what the lenient reader rescues.
 * The Condense tests build samples and frames and check averages, frame-count thresholds and the
 * conversion of a snapshot into one sample. Many edits search for literal pieces of the text
 * small_run produces, so its values and those pieces must change together.
 */
#include "benchmark/run.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

#include "core/record_json.h"
#include "fps/frame_log.h"
#include "state/snapshot.h"
#include "support/frame_logs.h"

namespace vantrel {
namespace {

BenchRun small_run() {
    BenchRun r;
    r.id = 7;
    r.label = "Prueba \"1\"";
    r.started_at = "2026-03-01T14:05:09+01:00";
    r.duration_s = 62;
    r.plan = "Equilibrado";
    r.samples = 60;
    r.cpu_avg = 41.5f;
    r.gpu_avg = 97.25f;
    r.gpu_temp_avg = 71.0f;
    r.ram_avg_pct = 48.2f;
    FrameStats s;
    s.frames = 30;
    s.avg_fps = 62.5f;
    s.low1_fps = 62.5f;
    s.avg_ft_ms = 16.0f;
    s.p99_ft_ms = 16.0f;
    s.max_ft_ms = 16.0f;
    // 0.1f has no exact binary form. Widened to double it would print as 0.10000000149011612, so
    // the expected 0.1 shows that floats are written with the shortest digits that give the same
    // float back.
    s.series = {16.0f, 0.1f};
    r.frames = s;
    return r;
}

// The rate fits the count: one stutter in 4.8 s is 60 / 4.8 = 12.5 per minute. The nested records
// are filled by position, so swapping two members of the same type in their structs would move
// values here without a compile error.
Analysis small_analysis() {
    Analysis a;
    a.frames = 300;
    a.duration_s = 4.8f;
    a.limiter = {"cap", "L", "D", std::nullopt, 12.5f};
    a.cap = FpsCap{144.0f, "vsync", "x", true};
    a.stutter_count = 1;
    a.stutters_per_min = 12.5f;
    a.by_cause.gpu = 1;
    a.worst.push_back({1.2f, 40.0f, 16.7f, "gpu", {"VRAM llena"}});
    a.findings.push_back({"ok", "Detectado", "t", "d", ""});
    return a;
}

// Compares whole strings, so a renamed key, another order, an added space or a dropped null fails.
// Whole-numbered floats keep a fraction (71.0) while integers have none (62), and an unset
// optional is written as null instead of being left out.
TEST(StoredRun, WrittenCompactInKeyOrder) {
    EXPECT_EQ(
        write_bench_run(small_run()),
        "{\"id\":7,\"label\":\"Prueba \\\"1\\\"\",\"started_at\":\"2026-03-01T14:05:09+01:00\","
        "\"duration_s\":62,\"plan\":\"Equilibrado\",\"samples\":60,\"cpu_avg\":41.5,"
        "\"gpu_avg\":97.25,\"cpu_temp_avg\":null,\"gpu_temp_avg\":71.0,"
        "\"gpu_power_avg\":null,\"cpu_power_avg\":null,\"ram_avg_pct\":48.2,"
        "\"frames\":{\"frames\":30,\"avg_fps\":62.5,\"low1_fps\":62.5,\"low01_fps\":null,"
        "\"avg_ft_ms\":16.0,\"p99_ft_ms\":16.0,\"max_ft_ms\":16.0,\"series\":[16.0,0.1]},"
        "\"analysis\":null}");
    // Causes with a count of zero are written too. has_busy is not set by small_analysis and comes
    // out as its default, false.
    EXPECT_EQ(record_json::to_json(small_analysis()),
              "{\"frames\":300,\"duration_s\":4.8,\"has_busy\":false,\"limiter\":{\"kind\":\"cap\","
              "\"label\":\"L\",\"detail\":\"D\",\"gpu_busy_pct\":null,\"cpu_busy_pct\":12.5},"
              "\"cap\":{\"fps\":144.0,\"source\":\"vsync\",\"label\":\"x\",\"headroom\":true},"
              "\"stutter_count\":1,\"stutters_per_min\":12.5,\"by_cause\":{\"gpu\":1,\"cpu\":0,"
              "\"wait\":0,\"unknown\":0},\"worst\":[{\"t_s\":1.2,\"ms\":40.0,\"expected_ms\":16.7,"
              "\"cause\":\"gpu\",\"context\":[\"VRAM llena\"]}],\"findings\":[{\"level\":\"ok\","
              "\"certainty\":\"Detectado\",\"title\":\"t\",\"detail\":\"d\",\"action\":\"\"}]}");
    LiveDiagnosis d{"cap", "Tope de FPS · 144", "x", 144.0f, 2, "GPU", false};
    EXPECT_EQ(record_json::to_json(d),
              "{\"limiter_kind\":\"cap\",\"limiter_label\":\"Tope de FPS · 144\","
              "\"limiter_detail\":\"x\",\"cap_fps\":144.0,\"stutters\":2,\"last_cause\":\"GPU\","
              "\"composed\":false}");
}

// Works on computed records instead of hand-filled ones, so the floats are whatever the arithmetic
// yields and the text has to carry them without loss.
TEST(StoredRun, ReadsBackWhatItWrites) {
    BenchRun r = small_run();
    std::vector<BenchSample> samples(30);
    samples[3].vram_pct = 99.0f;
    auto frames = testing::steady_frames(2000, 7.0f);
    // Indices 0, 97, 194 up to 1940 make 21 slow frames among the 7 ms ones, more than the 12
    // entries expected in worst below.
    for (std::size_t i = 0; i < frames.size(); i += 97) frames[i].frame_ms = 31.3f;
    for (auto& f : frames) f.gpu_busy_ms = 3.3f, f.vsync = true;
    r.analysis = analyze_frames(frames, samples, 144.0f);
    r.frames = compute_frame_stats(frame_times(frames));
    ASSERT_TRUE(r.analysis);
    const std::string json = write_bench_run(r);
    const auto back = read_bench_run(json);
    ASSERT_TRUE(back) << back.error();
    // Comparing the second writing with the first covers every written field without needing an
    // equality operator on BenchRun. A field missing from the text would go unnoticed here; the
    // exact strings of the test above cover that.
    EXPECT_EQ(write_bench_run(*back), json);
    EXPECT_EQ(back->analysis->worst.size(), 12u);
    EXPECT_EQ(back->frames->low01_fps, r.frames->low01_fps);
}

// A valid stored run with the value of `key` replaced by the JSON text `raw` (or the member
// added at the end).
std::string with(const std::string& key, const std::string& raw) {
    // ordered_json keeps the members in the order they were written; the default json type would
    // sort them by name.
    const auto j = nlohmann::ordered_json::parse(write_bench_run(small_run()));
    std::string out = "{";
    bool found = false;
    for (const auto& [k, v] : j.items()) {
        // Length 1 means the opening brace alone, so the first member gets no comma.
        if (out.size() > 1) out += ",";
        out += json_string(k) + ":";
        if (k == key) {
            found = true;
            // Pasted as text and not parsed, which lets a case hold what a parsed value would lose
            // or change: a repeated key, 1e2, or 18446744073709551616, which is one more than 64
            // bits can hold.
            out += raw;
        } else {
            out += v.dump();
        }
    }
    if (!found) out += "," + json_string(key) + ":" + raw;
    return out + "}";
}

// Runs a table of whole documents through the strict reader, many of them small_run with one value
// swapped by with(), and then cuts keys out of the text to tell optional fields from required
// ones.
TEST(StoredRun, StrictReader) {
    struct Case {
        std::string json;
        const char* error;  // part of the error text; null: readable
    };
    const std::string base = write_bench_run(small_run());
    // Numbers are judged by form as well as range. A float field takes 41, but samples refuses
    // 60.0 and 1e2 although both are whole. duration_s takes 18446744073709551615, the largest
    // u64, and refuses one more; id is signed, takes -5 and refuses 9223372036854775808, one past
    // the largest i64. Unknown keys are skipped whatever they hold. In the array form a null must
    // keep its place: frames without its fourth element has length 7 and is refused, though the
    // same field may be absent from an object.
    const Case cases[] = {
        {base, nullptr},
        {"  \n" + base + " \t", nullptr},
        {base + "x", "syntax error"},
        {base + "{}", "syntax error"},
        {"\"run\"", "expected struct BenchRun"},
        {"{\"label\":\"a\"," + base.substr(1), "duplicate field `label`"},
        {with("cpu_avg", "null"), "invalid type: null, expected f32 at `cpu_avg`"},
        {with("cpu_avg", "\"41\""), "expected f32 at `cpu_avg`"},
        {with("cpu_avg", "41"), nullptr},
        {with("label", "7"), "expected a string at `label`"},
        {with("samples", "60.0"), "invalid type: floating point `60.0`"},
        {with("samples", "1e2"), "expected u64 at `samples`"},
        {with("samples", "-1"), "expected u64 at `samples`"},
        {with("duration_s", "18446744073709551615"), nullptr},
        {with("duration_s", "18446744073709551616"), "expected u64"},
        {with("id", "-5"), nullptr},
        {with("id", "1.5"), "expected i64 at `id`"},
        {with("id", "9223372036854775808"), "expected i64 at `id`"},
        {with("gpu_avg", "null"), nullptr},
        {with("gpu_avg", "true"), "expected f32 at `gpu_avg`"},
        {with("frames", "null"), nullptr},
        {with("extra", "{\"anything\":[1,{\"x\":null}]}"), nullptr},
        {with("frames", "{\"frames\":30,\"frames\":31}"), "duplicate field `frames`"},
        {with("frames", "[30,62.5,62.5,null,16,16,16,[16]]"), nullptr},
        {with("frames", "[30,62.5,62.5,16,16,16,[16]]"),
         "invalid length 7, expected struct FrameStats with 8 elements at `frames`"},
        {with("frames",
              "{\"frames\":30,\"avg_fps\":1,\"low1_fps\":1,\"avg_ft_ms\":1,"
              "\"p99_ft_ms\":1,\"max_ft_ms\":1,\"series\":[1,null]}"),
         "expected f32 at `frames.series[1]`"},
        {with("frames",
              "{\"frames\":30,\"avg_fps\":1,\"low1_fps\":1,\"avg_ft_ms\":1,"
              "\"p99_ft_ms\":1,\"series\":[]}"),
         "missing field `max_ft_ms` at `frames`"},
        {with("plan", "[]"), "expected a string at `plan`"},
        // The array form: every value in key order, none missing, none more.
        {"[7,\"x\",\"s\",1,\"p\",3,1.5,null,null,null,null,null,2,null,null]", nullptr},
        {"[7,\"x\",\"s\",1,\"p\",3,1.5,null,null,null,null,2,null,null]",
         "invalid length 14, expected struct BenchRun with 15 elements"},
        {"[7,\"x\",\"s\",1,\"p\",3,1.5,null,null,null,null,null,2,null,null,null]",
         "invalid length 16, expected struct BenchRun with 15 elements"},
    };
    for (const Case& c : cases) {
        const auto r = read_bench_run(c.json);
        if (c.error == nullptr) {
            EXPECT_TRUE(r) << c.json << "\n" << (r ? "" : r.error());
        } else {
            ASSERT_FALSE(r) << c.json;
            EXPECT_NE(r.error().find(c.error), std::string::npos) << r.error();
        }
    }
    // Missing keys that may be null read as absent.
    std::string json = base;
    for (const char* key : {"\"gpu_avg\":97.25,", "\"frames\":{", "\"gpu_temp_avg\":71.0,"}) {
        const auto at = json.find(key);
        if (std::string_view(key) == "\"frames\":{") {
            // The frames object contains no other object, so the first "}," after its start is its
            // end; adding 2 removes the brace and the comma with it.
            json.erase(at, json.find("},", at) + 2 - at);
        } else {
            // The searched text includes the comma, so what remains is still valid JSON.
            json.erase(at, std::string_view(key).size());
        }
    }
    const auto r = read_bench_run(json);
    ASSERT_TRUE(r) << json;
    EXPECT_FALSE(r->gpu_avg);
    EXPECT_FALSE(r->frames);
    EXPECT_FALSE(r->gpu_temp_avg);
    EXPECT_EQ(r->cpu_avg, 41.5f);
    // Missing required: not readable.
    json = base;
    // 15 is the length of the searched text with its comma. The full message is compared next: a
    // field missing at the top level has no "at" part.
    json.erase(json.find("\"cpu_avg\":41.5,"), 15);
    EXPECT_EQ(read_bench_run(json).error(), "missing field `cpu_avg`");
}

// Edits one place at a time in a run that has an analysis, to show that the rules for types,
// ranges, duplicates and missing optionals hold at depth and that errors give the path, with array
// positions counted from 0.
TEST(StoredRun, NestedRecordsAreAsStrict) {
    BenchRun run = small_run();
    run.analysis = small_analysis();
    const std::string json = write_bench_run(run);
    struct Case {
        std::string from, to;
        const char* error;
    };
    // stutter_count is 32 bits wide: 4294967295 is read and 4294967296 refused. by_cause may also
    // come as an array of its four counts, but an empty object does not pass for the findings
    // list, nor 1 for a boolean.
    const Case cases[] = {
        {"\"kind\":\"cap\"", "\"kind\":null", "expected a string at `analysis.limiter.kind`"},
        {"\"gpu_busy_pct\":null,", "", nullptr},
        {"\"cap\":{\"fps\":144.0,\"source\":\"vsync\",\"label\":\"x\",\"headroom\":true}",
         "\"cap\":null", nullptr},
        {"\"headroom\":true", "\"headroom\":1", "expected a boolean at `analysis.cap.headroom`"},
        {"\"stutter_count\":1", "\"stutter_count\":4294967296",
         "expected u32 at `analysis.stutter_count`"},
        {"\"stutter_count\":1", "\"stutter_count\":4294967295", nullptr},
        {"\"by_cause\":{\"gpu\":1,\"cpu\":0,\"wait\":0,\"unknown\":0}", "\"by_cause\":[1,0,0,0]",
         nullptr},
        {"\"context\":[\"VRAM llena\"]", "\"context\":[1]",
         "expected a string at `analysis.worst[0].context[0]`"},
        {"\"action\":\"\"", "\"action\":\"\",\"action\":\"\"", "duplicate field `action`"},
        {"\"findings\":[{\"level\":\"ok\",\"certainty\":\"Detectado\",\"title\":\"t\","
         "\"detail\":\"d\",\"action\":\"\"}]",
         "\"findings\":{}", "expected a sequence at `analysis.findings`"},
    };
    for (const Case& c : cases) {
        std::string edited = json;
        const auto at = edited.find(c.from);
        // Without this check a change in the writer's format would leave the text unedited, and
        // the cases that expect a readable run would pass without testing anything.
        ASSERT_NE(at, std::string::npos) << c.from;
        edited.replace(at, c.from.size(), c.to);
        const auto r = read_bench_run(edited);
        if (c.error == nullptr) {
            EXPECT_TRUE(r) << edited << "\n" << (r ? "" : r.error());
        } else {
            ASSERT_FALSE(r) << edited;
            EXPECT_NE(r.error().find(c.error), std::string::npos) << r.error();
        }
    }
}

TEST(StoredRun, RealsAreReadFromTheirText) {
    // Through double this number would round twice and land on the neighbouring float.
    const auto r = read_bench_run(
        std::string(R"({"id":1,"label":"","started_at":"","duration_s":0,"plan":"","samples":3,)") +
        R"("cpu_avg":7.038531e-26,"ram_avg_pct":1e39})");
    ASSERT_TRUE(r) << r.error();
    // The expected literal is rounded to float directly from its decimal digits, so exact equality
    // demands that the reader do the same.
    EXPECT_EQ(r->cpu_avg, 7.038531e-26f);
    // 1e39 lies above the largest float, about 3.4e38. It becomes infinity and the run stays
    // readable.
    EXPECT_EQ(r->ram_avg_pct, std::numeric_limits<float>::infinity());
}

// JSON has no form for NaN or infinity, so the writer must substitute. A required float becomes
// 0.0, because the strict reader refuses null there, while an optional one becomes null and reads
// back as absent.
TEST(StoredRun, NotFiniteValuesNeverMakeARunUnreadable) {
    BenchRun r = small_run();
    r.cpu_avg = std::numeric_limits<float>::quiet_NaN();
    r.ram_avg_pct = std::numeric_limits<float>::infinity();
    r.gpu_avg = std::numeric_limits<float>::quiet_NaN();
    // Series elements may not be null either, as StrictReader shows, so the successful read below
    // also proves that a number was written here.
    r.frames->series[1] = -std::numeric_limits<float>::infinity();
    const std::string json = write_bench_run(r);
    EXPECT_NE(json.find("\"cpu_avg\":0.0,"), std::string::npos) << json;
    EXPECT_NE(json.find("\"gpu_avg\":null,"), std::string::npos) << json;
    const auto back = read_bench_run(json);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->cpu_avg, 0.0f);
    EXPECT_EQ(back->ram_avg_pct, 0.0f);
    EXPECT_FALSE(back->gpu_avg);
}

TEST(StoredRun, DamagedRunKeepsWhatCanBeRead) {
    std::string json = write_bench_run(small_run());
    // 14 is the length of the text being replaced, without the comma, so the neighbouring members
    // are untouched.
    json.replace(json.find("\"cpu_avg\":41.5"), 14, "\"cpu_avg\":null");
    const auto strict = read_bench_run(json);
    ASSERT_FALSE(strict);
    // The caller hands over the strict reader's message, which ends up in parentheses behind the
    // label. The unreadable field falls back to 0 and the others keep their stored values, the
    // nested frames included.
    const BenchRun r = read_damaged_bench_run(json, strict.error());
    EXPECT_EQ(r.label,
              "Prueba \"1\" (datos ilegibles: invalid type: null, expected f32 at `cpu_avg`)");
    EXPECT_EQ(r.cpu_avg, 0.0f);
    EXPECT_EQ(r.samples, 60u);
    EXPECT_EQ(r.gpu_avg, 97.25f);
    ASSERT_TRUE(r.frames);
    EXPECT_EQ(r.frames->series.size(), 2u);
    // A rescued run must pass the strict reader once it is written again, so the damage does not
    // outlive a save.
    EXPECT_TRUE(read_bench_run(write_bench_run(r)));

    // With nothing to rescue, the label becomes a plain "Prueba" followed by the reason.
    const BenchRun garbage = read_damaged_bench_run("not json", "syntax error");
    EXPECT_EQ(garbage.label, "Prueba (datos ilegibles: syntax error)");
}

// The arguments are cpu, ram, gpu, gpu_temp, in that order. The last two may be left out and are
// then absent, which is different from a reading of 0.
BenchSample sample(float cpu, float ram, std::optional<float> gpu = {},
                   std::optional<float> gpu_temp = {}) {
    BenchSample s;
    s.cpu_usage = cpu;
    s.ram_pct = ram;
    s.gpu_usage = gpu;
    s.gpu_temp = gpu_temp;
    return s;
}

// An average counts just the samples that have the value. cpu is (10 + 20 + 30) / 3 = 20 and ram
// (40 + 50 + 60) / 3 = 50, while gpu_temp is (60 + 70) / 2 = 65 because the third sample has none.
TEST(Condense, HardwareAverages) {
    BenchSession session;
    session.label = "escena";
    session.started_at = "2026-03-01T14:05:09+01:00";
    session.plan = "Equilibrado";
    session.samples = {sample(10, 40, 90, 60), sample(20, 50, std::nullopt, 70), sample(30, 60)};
    session.samples[0].cpu_temp = 65;
    session.samples[1].cpu_power_w = 80;
    // The duration is the 5 passed in; it is not derived from the number of samples.
    BenchRun r = condense_session(session, 5, std::nullopt);
    EXPECT_EQ(r.id, 0);
    EXPECT_EQ(r.label, "escena");
    EXPECT_EQ(r.plan, "Equilibrado");
    EXPECT_EQ(r.duration_s, 5u);
    EXPECT_EQ(r.samples, 3u);
    EXPECT_EQ(r.cpu_avg, 20.0f);
    EXPECT_EQ(r.ram_avg_pct, 50.0f);
    EXPECT_EQ(r.gpu_avg, 90.0f);       // the one sample with a usage
    EXPECT_EQ(r.gpu_temp_avg, 65.0f);  // a temperature without usage still counts
    EXPECT_EQ(r.cpu_temp_avg, 65.0f);
    EXPECT_EQ(r.cpu_power_avg, 80.0f);
    EXPECT_FALSE(r.gpu_power_avg);
    EXPECT_FALSE(r.frames);
    EXPECT_FALSE(r.analysis);

    // A broken reading is left out instead of spoiling the mean (and the stored run).
    session.samples[1].cpu_usage = std::numeric_limits<float>::quiet_NaN();
    session.samples[2].gpu_usage = std::numeric_limits<float>::infinity();
    // The middle cpu sample is gone, yet (10 + 30) / 2 is 20 again. Counting it as 0 would give
    // 13.3. The infinite gpu usage leaves 90 as the one value.
    r = condense_session(session, 5, std::nullopt);
    EXPECT_EQ(r.cpu_avg, 20.0f);
    EXPECT_EQ(r.gpu_avg, 90.0f);
    for (auto& s : session.samples) s.cpu_usage = std::numeric_limits<float>::quiet_NaN();
    // With no usable reading left the divisor would be 0; the required average must come out as 0,
    // not NaN.
    EXPECT_EQ(condense_session(session, 5, std::nullopt).cpu_avg, 0.0f);
}

// Tests both sides of each limit: statistics begin at 30 frames and the analysis at 300, so a run
// of 30 to 299 frames has the first without the second.
TEST(Condense, FrameThresholds) {
    BenchSession session;
    session.samples = {sample(1, 1), sample(1, 1), sample(1, 1)};
    struct Case {
        std::size_t frames;
        bool stats, analysis;
    };
    for (const Case& c : {Case{29, false, false}, Case{30, true, false}, Case{299, true, false},
                          Case{300, true, true}}) {
        session.frames = testing::steady_frames(c.frames, 10.0f);
        const BenchRun r = condense_session(session, 3, 60.0f);
        EXPECT_EQ(r.frames.has_value(), c.stats) << c.frames;
        EXPECT_EQ(r.analysis.has_value(), c.analysis) << c.frames;
    }
}

// Memory is turned into a percentage, 8192 / 32768 = 25, and a snapshot without a gpu leaves its
// four readings absent.
TEST(Condense, SampleOfATelemetryTick) {
    Snapshot snap;
    snap.cpu_usage = 55.5f;
    snap.cpu_temp = 70.0f;
    snap.ram_total_mb = 32768;
    snap.ram_used_mb = 8192;
    BenchSample s = bench_sample_from_snapshot(snap);
    EXPECT_EQ(s.cpu_usage, 55.5f);
    EXPECT_EQ(s.cpu_temp, 70.0f);
    EXPECT_EQ(s.ram_pct, 25.0f);
    EXPECT_FALSE(s.gpu_usage || s.gpu_temp || s.gpu_power_w || s.vram_pct);
    EXPECT_FALSE(s.throttled);

    // A total of 0 must not be divided by. ram_pct is required and becomes 0, whereas vram_pct is
    // optional and stays absent until a total is known; then 6144 / 8192 gives 75.
    snap.ram_total_mb = 0;
    GpuSnapshot gpu;
    gpu.usage = 97.0f;
    gpu.power_w = 250.0f;
    gpu.vram_used_mb = 6144;
    gpu.vram_total_mb = 0;
    gpu.power_throttle = true;
    snap.gpu = gpu;
    s = bench_sample_from_snapshot(snap);
    EXPECT_EQ(s.ram_pct, 0.0f);
    EXPECT_EQ(s.gpu_usage, 97.0f);
    EXPECT_EQ(s.gpu_power_w, 250.0f);
    EXPECT_FALSE(s.gpu_temp);
    EXPECT_FALSE(s.vram_pct);
    EXPECT_TRUE(s.throttled);
    snap.gpu->vram_total_mb = 8192;
    EXPECT_EQ(bench_sample_from_snapshot(snap).vram_pct, 75.0f);
}

}  // namespace
}  // namespace vantrel

// The live capture's pieces that need no running PresentMon: the status JSON, the end of a
// capture and its generations, the integrity check, the command-line texts and the ring.
#include <gtest/gtest.h>

#include <deque>
#include <limits>
#include <random>

#include "core/changelog.h"
#include "core/record_json.h"
#include "core/sha256.h"
#include "core/store.h"
#include "core/text.h"
#include "fps/capture.h"
#include "fps/live_capture.h"
#include "fps/live_ring.h"
#include "fps/presentmon.h"
#include "fps/presentmon_digest.h"
#include "fps/readers.h"
#include "platform/simwin/machine.h"
#include "platform/simwin/presentmon.h"
#include "platform/simwin/store.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

TEST(FpsStatusJson, KeysInOrderAndNonFiniteAsNull) {
    struct Case {
        const char* name;
        FpsLiveStatus status;
        const char* json;
    };
    FpsLiveStatus running;
    running.active = true;
    running.target = "cod.exe";
    running.mode = "elevado (UAC)";
    running.fps = 143.5f;
    running.frametime_ms = std::numeric_limits<float>::infinity();
    running.low1_fps = std::numeric_limits<float>::quiet_NaN();
    running.latency_ms = 0.1f;
    running.frames_total = 18446744073709551615ull;
    running.diag = LiveDiagnosis{"gpu", "GPU", "detalle", std::nullopt, 2, "GPU", true};
    FpsLiveStatus failed;
    failed.error = "Permiso de administrador cancelado o denegado";
    const Case cases[] = {
        {"inactive", FpsLiveStatus{},
         R"j({"active":false,"target":"","mode":"","fps":null,"frametime_ms":null,)j"
         R"j("low1_fps":null,"latency_ms":null,"frames_total":0,"error":null,"diag":null})j"},
        {"running", running,
         R"j({"active":true,"target":"cod.exe","mode":"elevado (UAC)","fps":143.5,)j"
         R"j("frametime_ms":null,"low1_fps":null,"latency_ms":0.1,)j"
         R"j("frames_total":18446744073709551615,"error":null,"diag":{"limiter_kind":"gpu",)j"
         R"j("limiter_label":"GPU","limiter_detail":"detalle","cap_fps":null,"stutters":2,)j"
         R"j("last_cause":"GPU","composed":true}})j"},
        {"failed", failed,
         R"j({"active":false,"target":"","mode":"","fps":null,"frametime_ms":null,)j"
         R"j("low1_fps":null,"latency_ms":null,"frames_total":0,)j"
         R"j("error":"Permiso de administrador cancelado o denegado","diag":null})j"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(record_json::to_json(c.status), c.json) << c.name;
    }
    FpsStatus reply;
    reply.game = "cod.exe";
    EXPECT_EQ(record_json::to_json(reply).substr(record_json::to_json(reply).find("},") + 1),
              R"j(,"direct_available":false,"presentmon_found":false,"game":"cod.exe"})j");
}

TEST(CaptureFinished, KeepsWhatTheEndLeavesAndIgnoresAnOlderLaunch) {
    struct Case {
        const char* name;
        std::optional<std::string> error;
        std::uint64_t finishing;  // the generation that ends; the capture's is 2
        bool ends;
        std::optional<std::string> error_after;
    };
    const Case cases[] = {
        {"own, no error", std::nullopt, 2, true, "antes"},
        {"own, with error", "Permiso de administrador cancelado o denegado", 2, true,
         "Permiso de administrador cancelado o denegado"},
        {"older launch", "otro", 1, false, "antes"},
    };
    for (const auto& c : cases) {
        CaptureShared cap;
        cap.generation = 2;
        cap.status.active = true;
        cap.status.target = "cod.exe";
        cap.status.mode = "directo";
        cap.status.fps = 140;
        cap.status.frametime_ms = 7;
        cap.status.low1_fps = 90;
        cap.status.latency_ms = 12;
        cap.status.frames_total = 500;
        cap.status.error = "antes";
        cap.status.diag = LiveDiagnosis{};
        struct Marker : platform::Child {
            bool* killed;
            explicit Marker(bool* k) : killed(k) {}
            std::string read_some(std::size_t) override { return {}; }
            bool kill() override { return *killed = true; }
            std::optional<std::uint32_t> wait() override { return 0; }
            std::uint32_t pid() const override { return 1; }
        };
        bool killed = false;
        cap.child = std::make_unique<Marker>(&killed);

        capture_finished(cap, c.finishing, c.error);

        EXPECT_EQ(cap.status.active, !c.ends) << c.name;
        EXPECT_EQ(cap.status.fps.has_value(), !c.ends) << c.name;
        EXPECT_EQ(cap.status.frametime_ms.has_value(), !c.ends) << c.name;
        EXPECT_EQ(cap.status.diag.has_value(), !c.ends) << c.name;
        EXPECT_EQ(cap.child != nullptr, !c.ends) << c.name;
        EXPECT_FALSE(killed) << c.name << ": the process is left to run";
        EXPECT_EQ(cap.status.low1_fps, 90.0f) << c.name;
        EXPECT_EQ(cap.status.latency_ms, 12.0f) << c.name;
        EXPECT_EQ(cap.status.frames_total, 500u) << c.name;
        EXPECT_EQ(cap.status.target, "cod.exe") << c.name;
        EXPECT_EQ(cap.status.error, c.error_after) << c.name;
    }
}

TEST(StopCapture, NeverStartedOnlySetsTheStopFlag) {
    CaptureShared cap;
    stop_capture(cap);
    EXPECT_TRUE(cap.stop.load());
    EXPECT_EQ(record_json::to_json(cap.status), record_json::to_json(FpsLiveStatus{}));
}

// ---- the integrity check ----

// A file's digest as the check reads it: through a pin of the file.
std::string pinned_digest(platform::Platform& os, const fs::path& p) {
    std::string error;
    auto pin = os.pin_file(p, error);
    EXPECT_NE(pin, nullptr) << error;
    if (!pin) return "";
    return sha256_hex(*pin).value();
}

class VerifyPresentmon : public ::testing::Test {
  protected:
    testing::TempDir tmp;
    simwin::SimMachine os{tmp.path() / "sim"};
    fs::path working = tmp.path() / "runtime" / "PresentMon.exe";
    fs::path shipped = tmp.path() / "resources" / "PresentMon.exe";
    const std::string good = "presentmon build";
    std::string digest = pinned_digest(os, write(tmp.path() / "probe", good));

    fs::path write(const fs::path& p, const std::string& bytes) {
        testing::write_file(p, bytes);
        return p;
    }
};

TEST_F(VerifyPresentmon, ChoosesRepairsOrRefuses) {
    struct Case {
        const char* name;
        std::optional<std::string> working, shipped;  // none: no file
        bool copy_blocked;                            // the working copy cannot be overwritten
        std::string want;                             // "working", "shipped" or the error
        std::optional<std::string> working_after;
    };
    const std::string bad = "presentmon altered";
    const Case cases[] = {
        {"intact working copy", good, good, false, "working", good},
        {"intact working copy, altered shipped", good, bad, false, "working", good},
        {"altered working copy is repaired", bad, good, false, "working", good},
        {"repair blocked: the shipped copy runs", bad, good, true, "shipped", bad},
        {"both altered", bad, bad, false, std::string(kPresentmonAltered), bad},
        {"altered working copy, nothing shipped", bad, std::nullopt, false,
         std::string(kPresentmonAltered), bad},
        {"no working copy", std::nullopt, good, false, std::string(kPresentmonMissing),
         std::nullopt},
    };
    for (const auto& c : cases) {
        fs::remove_all(tmp.path() / "runtime");
        fs::remove_all(tmp.path() / "resources");
        if (c.working) write(working, *c.working);
        if (c.shipped) write(shipped, *c.shipped);
        os.set_file_fault(simwin::FileFault::CopyToFails, working, c.copy_blocked);
        const auto r = verify_presentmon_against(os, digest, working,
                                                 c.shipped ? std::optional(shipped) : std::nullopt);
        if (c.want == "working" || c.want == "shipped") {
            ASSERT_TRUE(r) << c.name << ": " << r.error();
            EXPECT_EQ(r->path, c.want == "working" ? working : shipped) << c.name;
            EXPECT_NE(r->pin, nullptr) << c.name;
            EXPECT_TRUE(os.is_pinned(r->path)) << c.name << ": the copy that runs is pinned";
            EXPECT_FALSE(os.is_pinned(c.want == "working" ? shipped : working)) << c.name;
        } else {
            ASSERT_FALSE(r) << c.name;
            EXPECT_EQ(r.error(), c.want) << c.name;
        }
        if (c.working_after) {
            EXPECT_EQ(testing::read_file(working), *c.working_after) << c.name;
        }
    }
}

TEST_F(VerifyPresentmon, UnreadableOrUnsetCountsAsMismatchOrMissing) {
    EXPECT_EQ(verify_presentmon_against(os, digest, std::nullopt, shipped).error(),
              kPresentmonMissing);
    EXPECT_EQ(verify_presentmon_against(os, digest, fs::path(), shipped).error(),
              kPresentmonMissing);
    write(working, good);
    // A digest that differs in case alone is not the digest.
    std::string upper = digest;
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(verify_presentmon_against(os, upper, working, std::nullopt).error(),
              kPresentmonAltered);
    EXPECT_EQ(pinned_digest(os, write(tmp.path() / "empty", "")),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(PresentmonDigest, IsTheDigestOfTheShippedStandIn) {
    const std::string_view d = presentmon_sha256;
    ASSERT_EQ(d.size(), 64u);
    EXPECT_EQ(d.find_first_not_of("0123456789abcdef"), std::string_view::npos);
    platform::HostPlatform os;
    EXPECT_EQ(pinned_digest(
                  os, fs::path(VANTREL_BINARY_DIR) / "resources" / "presentmon" / "PresentMon.exe"),
              std::string(d));
}

TEST(ProcessIdText, OnlyAPlainUnsigned32BitNumber) {
    const std::pair<const char*, std::uint32_t> cases[] = {
        {"4242", 4242},    {" 4242\r\n", 4242},
        {"+17", 17},       {"4294967295", 4294967295u},
        {"4294967296", 0}, {"", 0},
        {"-5", 0},         {"12a", 0},
        {"1 2", 0},        {"++1", 0},
        {"+", 0},          {"0x10", 0},
        {"\r\n", 0},       {"007", 7},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(parse_process_id(text), want) << text;
}

// What the elevated PresentMon receives: the engine's one argument text, joined by
// Start-Process and split again by Windows' rules.
TEST(ArgumentQuoting, SurvivesTheWindowsSplitWhole) {
    const std::vector<std::vector<std::string>> cases = {
        {"--process_name", "cod.exe", "--output_file", "C:\\Users\\Ana María\\AppData\\x.csv"},
        {"--process_name", "cod.exe --output_file x.csv"},
        {"--process_name", "a\"b", "trailing\\", "two\\\\", "\\\"", ""},
        {"--process_name", "  spaced  ", "tab\there"},
    };
    for (const auto& args : cases) {
        const std::string line = windows_command_line(args);
        EXPECT_EQ(simwin::split_windows_command_line(line), args) << line;
    }
}

TEST(ArgumentQuoting, LaunchScriptHasAbsolutePathsAndOneArgumentText) {
    const auto script = elevated_launch_script("rel/PresentMon.exe", "rel dir/presentmon-live.csv",
                                               "cod.exe --output_file x");
    const std::string abs = platform::path_utf8(fs::absolute("rel dir/presentmon-live.csv"));
    const std::string head =
        "$p=Start-Process -FilePath powershell -ArgumentList "
        "'-NoProfile','-NonInteractive','-ExecutionPolicy','Bypass','-EncodedCommand','";
    const std::string tail =
        "' -Verb RunAs -WindowStyle Hidden -PassThru; if($null -eq $p){exit 1}; $p.Id";
    ASSERT_TRUE(script.starts_with(head)) << script;
    ASSERT_TRUE(script.ends_with(tail)) << script;
    // The elevated script goes whole, as UTF-16 in base64.
    const auto encoded = script.substr(head.size(), script.size() - head.size() - tail.size());
    const auto bytes = text::base64_decode(encoded);
    ASSERT_TRUE(bytes) << encoded;
    const std::string inner = text::utf16le_to_utf8(*bytes);
    EXPECT_EQ(inner, elevated_capture_script("rel/PresentMon.exe", "rel dir/presentmon-live.csv",
                                             "cod.exe --output_file x"));
    EXPECT_TRUE(inner.starts_with("$f=[IO.File]::Open('" + abs +
                                  "','Create','Write','ReadWrite, Delete'); "))
        << inner;
    EXPECT_NE(inner.find("& '" + platform::path_utf8(fs::absolute("rel/PresentMon.exe")) +
                         "' '--process_name' 'cod.exe --output_file x' '--session_name'"),
              std::string::npos)
        << inner;
    EXPECT_NE(inner.find("'--output_stdout' | ForEach-Object { $w.WriteLine($_); $w.Flush() }"),
              std::string::npos)
        << inner;
}

// ---- the ring ----

TEST(LiveRing, FiguresAreBitForBitThoseOfASortPerUpdate) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> ms(1.0f, 40.0f);
    std::bernoulli_distribution spike(0.02), latency(0.7);
    for (const double rate_scale : {1.0, 0.05}) {  // a ring that trims, and one that does not
        LiveRing ring;
        std::deque<LiveFrame> plain;
        auto t = std::chrono::steady_clock::time_point{};
        for (int i = 0; i < 12000; ++i) {
            LiveFrame f;
            f.frame.frame_ms = spike(rng) ? ms(rng) * 10 : ms(rng);
            if (i % 50 == 0) f.frame.frame_ms = 16.0f;  // ties
            if (latency(rng)) f.latency_ms = ms(rng);
            t += std::chrono::microseconds(
                static_cast<long long>(f.frame.frame_ms * 1000 * rate_scale));
            if (i % 997 == 0) t += std::chrono::seconds(30);  // a pause: most of the ring goes
            f.arrived = t;
            ring.push(f);
            plain.push_back(f);
            while (plain.size() > 1 && f.arrived - plain.front().arrived > std::chrono::seconds(30))
                plain.pop_front();
            ASSERT_EQ(ring.size(), plain.size());
            if (i % 37 != 0) continue;
            const LiveStats a = ring.stats(), b = live_stats(plain);
            ASSERT_EQ(a.fps, b.fps) << i;
            ASSERT_EQ(a.frametime_ms, b.frametime_ms) << i;
            ASSERT_EQ(a.low1_fps, b.low1_fps) << i;
            ASSERT_EQ(a.latency_ms, b.latency_ms) << i;
        }
    }
}

TEST(LiveRing, ExactlyThirtySecondsStaysAndTheNewFrameNeverGoes) {
    LiveRing ring;
    const auto t0 = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    const auto frame = [](float ms, auto at) {
        LiveFrame f;
        f.frame.frame_ms = ms;
        f.arrived = at;
        return f;
    };
    ring.push(frame(10.0f, t0));
    ring.push(frame(11.0f, t0 + std::chrono::seconds(30)));
    EXPECT_EQ(ring.size(), 2u);
    ring.push(frame(12.0f, t0 + std::chrono::seconds(30) + std::chrono::nanoseconds(1)));
    EXPECT_EQ(ring.size(), 2u);
    ring.push(frame(13.0f, t0 + std::chrono::hours(2)));
    EXPECT_EQ(ring.size(), 1u);
    EXPECT_EQ(ring.stats().frametime_ms, 13.0f);
}

// ---- lines ----

TEST(CutLines, OnBytesWithTheUnfinishedRestKept) {
    std::string buffer = "a,b\r\nc \n\xff\xfe,1\n\npartial\r";
    std::vector<std::string> lines;
    cut_lines(buffer, [&](std::string_view l) { lines.emplace_back(l); });
    EXPECT_EQ(lines, (std::vector<std::string>{"a,b", "c", "\xff\xfe,1", ""}));
    EXPECT_EQ(buffer, "partial\r");
    buffer += "\n";
    cut_lines(buffer, [&](std::string_view l) { lines.emplace_back(l); });
    EXPECT_EQ(lines.back(), "partial");
    EXPECT_EQ(buffer, "");
}

TEST(LineFeed, HeaderRowsAndBytesThatAreNoText) {
    LiveState live;
    live.capture->generation = 1;
    live.capture->status.active = true;
    LineFeed feed(live, 1, 144.0f, std::chrono::steady_clock::now());
    const char* lines[] = {
        "warning: lead-in",  // before the header: ignored
        "1.0,2.0",           // no header yet: ignored
        "Application,FrameTime,CPUBusy,GPUBusy,DisplayLatency",
        "cod.exe,6.9,3.0,6.5,11.0",      // a frame
        "cod\xff.exe,6.9,3.0,6.5,11.0",  // not UTF-8: skipped, the next ones still count
        "Application,FrameTime,CPUBusy,GPUBusy,DisplayLatency",  // a repeated header: rejected
        "cod.exe,NA,3.0,6.5,11.0",                               // rejected row
        "cod.exe,7.1,3.0,6.5,NA",                                // a frame
    };
    for (const char* l : lines) ASSERT_TRUE(feed.handle(l)) << l;
    EXPECT_EQ(live.capture->status.frames_total, 2u);
    EXPECT_EQ(feed.ring().size(), 2u);
}

TEST(LineFeed, FiguresFollowTheirCadencesFromTheThreadsStart) {
    using namespace std::chrono_literals;
    struct Case {
        const char* name;
        std::chrono::milliseconds started_ago;
        bool stats, diag;
    };
    const Case cases[] = {
        {"a burst at once: counted, nothing measured", 0ms, false, false},
        {"after 250 ms: the figures", 300ms, true, false},
        {"after 1 s: the diagnosis too", 1100ms, true, true},
    };
    for (const auto& c : cases) {
        LiveState live;
        live.capture->generation = 1;
        LiveDiagnosis marker;
        marker.limiter_kind = "antes";
        live.capture->status.diag = marker;
        LineFeed feed(live, 1, 144.0f, std::chrono::steady_clock::now() - c.started_ago);
        ASSERT_TRUE(feed.handle("FrameTime,DisplayLatency"));
        for (int i = 0; i < 10; ++i) ASSERT_TRUE(feed.handle("10.0,5.0"));
        const auto& s = live.capture->status;
        EXPECT_EQ(s.frames_total, 10u) << c.name;
        EXPECT_EQ(s.fps.has_value(), c.stats) << c.name;
        if (c.stats) {
            // Measured once, at the first frame: one frame of 10 ms.
            EXPECT_EQ(*s.fps, 100.0f) << c.name;
            EXPECT_EQ(s.latency_ms, 5.0f) << c.name;
            EXPECT_FALSE(s.low1_fps) << c.name << ": fewer than 100 frames";
        }
        // Below 60 frames the diagnosis is none: it was worked out only when it replaced the
        // marker.
        EXPECT_EQ(!s.diag.has_value(), c.diag) << c.name;
    }
}

TEST(LineFeed, AnOlderLaunchOrAStopWritesNothing) {
    for (const bool by_stop : {false, true}) {
        LiveState live;
        live.capture->generation = 1;
        live.bench_session.emplace();
        LineFeed feed(live, 1, std::nullopt, std::chrono::steady_clock::now());
        ASSERT_TRUE(feed.handle("FrameTime"));
        ASSERT_TRUE(feed.handle("7.0"));
        if (by_stop) {
            live.capture->stop = true;
        } else {
            live.capture->generation = 2;  // a new launch began
        }
        EXPECT_FALSE(feed.handle("7.0"));
        EXPECT_EQ(live.capture->status.frames_total, 1u);
        EXPECT_EQ(live.bench_session->frames.size(), 1u);
    }
}

// ---- the account ----

TEST(AlreadyMember, OnlyWindowsOwnMessageForThisAccount) {
    const std::string member = "desktop-vantrel\\maya espinoza";
    const std::pair<const char*, bool> cases[] = {
        {"DESKTOP-VANTREL\\maya espinoza is already a member of group Performance Log Users.",
         true},
        {"DESKTOP-VANTREL\\maya espinoza ya es miembro del grupo Usuarios del registro de "
         "rendimiento.",
         true},
        {"desktop-vantrel\\maya espinoza is already a member of group X.", true},
        {"No se encontro la entidad de seguridad desktop-vantrel\\maya espinoza.", false},
        {"El recurso ya esta en uso.", false},
        {"La operacion ya es imposible.", false},
        {"OTHER\\someone is already a member of group Performance Log Users.", false},
        {"Access is already denied.", false},
        {"DESKTOP-VANTREL\\maya espinoza is already a member of group .", false},
        {"powershell (codigo Some(1)): Add-LocalGroupMember : DESKTOP-VANTREL\\Maya Espinoza is "
         "already a member of group Performance Log Users.\r\n    + CategoryInfo : x",
         true},
        {"powershell (codigo Some(1)): Add-LocalGroupMember : No se encontro maya espinoza ya "
         "es miembro del grupo X.",
         false},
    };
    for (const auto& [message, want] : cases) {
        EXPECT_EQ(is_already_member_message(message, member), want) << message;
    }
    // whoami prints the account in lower case, letters beyond ASCII included; Windows' message
    // names it as it was created.
    const std::pair<const char*, bool> accented[] = {
        {"DESKTOP-VANTREL\\Ángel is already a member of group Performance Log Users.", true},
        {"DESKTOP-VANTREL\\ÁNGEL ya es miembro del grupo Usuarios del registro de rendimiento.",
         true},
        {"DESKTOP-VANTREL\\Angel is already a member of group Performance Log Users.", false},
        {"DESKTOP-VANTREL\\Ángela is already a member of group Performance Log Users.", false},
    };
    for (const auto& [message, want] : accented) {
        EXPECT_EQ(is_already_member_message(message, "desktop-vantrel\\ángel"), want) << message;
    }
}

TEST(AlreadyMember, AnAccountWithAnAccentedCapitalIsAlreadyInTheGroup) {
    testing::TempDir dir;
    testing::write_file(dir.path() / "machine.json",
                        nlohmann::json{{"user", "Ángel"}, {"language", "en"}}.dump());
    simwin::update_json(dir.path() / "groups.json",
                        [](nlohmann::json& g) { g["members"] = {"S-1-5-32-559"}; });
    simwin::SimMachine m(dir.path());
    Database db(open_database(dir.path()).value());
    Elevation elevation;
    const auto r = fps_enable_direct(m, elevation, db);
    ASSERT_TRUE(r.ok()) << r.error();
    auto conn = db.lock();
    EXPECT_TRUE(find_open_change(*conn, "fps:perf_group"));
}

TEST(AccountName, LettersDigitsAndAFewMarks) {
    const std::pair<const char*, bool> cases[] = {
        {"DESKTOP-1\\jugador", true},
        {"DOMINIO\\José_Núñez.2", true},
        {"", true},
        {"o'brien", false},
        {"a;b", false},
        {"a$(x)", false},
        {"a\xe2\x80\x99"
         "b",
         false},
        {"\xff", false},
    };
    for (const auto& [name, want] : cases) EXPECT_EQ(is_valid_account_name(name), want) << name;
}

}  // namespace
}  // namespace vantrel

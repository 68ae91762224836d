#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <latch>
#include <mutex>
#include <thread>

#include "benchmark/commands.h"
#include "benchmark/run.h"
#include "benchmark/runs.h"
#include "benchmark/session.h"
#include "core/lines.h"
#include "core/store.h"
#include "fps/readers.h"
#include "platform/simwin/machine.h"
#include "support/engine.h"
#include "support/frame_logs.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

using Json = nlohmann::json;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The simulated machine with its clock stopped at 2026-03-01T14:05:09+01:00.
class StoppedClockMachine : public simwin::SimMachine {
  public:
    using SimMachine::SimMachine;
    std::chrono::system_clock::time_point now() override {
        using namespace std::chrono;
        return sys_days(year(2026) / 3 / 1) + 13h + 5min + 9s;
    }
    std::chrono::seconds utc_offset(std::chrono::system_clock::time_point) override {
        return std::chrono::hours(1);
    }
};

class BenchCommands : public ::testing::Test {
  protected:
    void SetUp() override {
        auto db = open_database(dir_.path());
        ASSERT_TRUE(db) << db.error();
        state_ = std::make_unique<AppState>(std::make_shared<LiveState>(), std::move(*db),
                                            "competitive", false);
        // powercfg names the active plan `plan_`, or fails when it is empty.
        machine_.add_program("powercfg",
                             [this](simwin::SimMachine&, const std::vector<std::string>&) {
                                 if (on_plan_read_) on_plan_read_();
                                 platform::ProgramExit r;
                                 r.exit_code = plan_.empty() ? 1 : 0;
                                 r.out = plan_.empty() ? "error"
                                                       : "GUID del plan de energia: "
                                                         "381b4222-f694-41f0-9685-ff5bb260df2e  (" +
                                                             plan_ + ")\r\n";
                                 return platform::RunOutcome(r);
                             });
    }
    void TearDown() override { state_.reset(); }

    // The inventory's cache, filled on first use with GPUs at `refresh_`.
    HardwareCache& hardware() {
        if (!hardware_) {
            hardware_ = std::make_unique<HardwareCache>();
            HardwareInfo info;
            for (const std::uint32_t hz : refresh_) {
                GpuInfo gpu;
                gpu.refresh = hz;
                info.gpus.push_back(gpu);
            }
            hardware_->offer(info);
        }
        return *hardware_;
    }

    Result<JsonText> start(const std::string& label) {
        return bench_start(*state_->live, machine_, label, now_);
    }
    Json status() { return Json::parse(bench_status(*state_->live, now_)->text); }
    Result<JsonText> stop() {
        return bench_stop(*state_->live, state_->db, machine_, hardware(), now_);
    }
    Json list() {
        auto r = bench_list(state_->db);
        EXPECT_TRUE(r) << (r ? "" : r.error());
        return Json::parse(r->text);
    }
    Result<JsonText> import(std::int64_t id, const std::string& csv) {
        return bench_import(state_->db, machine_, hardware(), id, csv);
    }
    void samples(int n, float cpu = 40.0f) {
        for (int i = 0; i < n; ++i) {
            BenchSample s;
            s.cpu_usage = cpu;
            s.ram_pct = 50.0f;
            s.gpu_usage = 98.0f;
            add_bench_sample(*state_->live, s);
        }
    }
    // Frames as a running capture's reader takes them, row by row of PresentMon's log.
    void frames(std::size_t n, float ms = 10.0f) {
        CaptureShared& capture = *state_->live->capture;
        capture.generation = 1;
        capture.status.active = true;
        LineFeed feed(*state_->live, 1, std::nullopt, std::chrono::steady_clock::now());
        const std::string log = testing::presentmon_v2_log(testing::steady_rows(n, ms));
        for (std::string_view line : split_lines(log)) ASSERT_TRUE(feed.handle(line));
    }
    // Stores a run through a whole session and answers its id.
    std::int64_t stored_run(const std::string& label = "escena") {
        EXPECT_TRUE(start(label));
        samples(3);
        auto r = stop();
        EXPECT_TRUE(r) << (r ? "" : r.error());
        return Json::parse(r->text)["id"].get<std::int64_t>();
    }
    void exec(const std::string& sql) {
        auto db = state_->db.lock();
        ASSERT_TRUE(db->exec(sql));
    }
    std::string stored_data(std::int64_t id) {
        auto db = state_->db.lock();
        auto stmt = db->prepare("SELECT data FROM runs WHERE id=?1");
        EXPECT_TRUE(stmt->bind_i64(1, id));
        EXPECT_TRUE(*stmt->step());
        return *stmt->column_text(0);
    }
    void insert_raw(const std::string& data) {
        auto db = state_->db.lock();
        auto stmt = db->prepare("INSERT INTO runs(started_at,data) VALUES('x',?1)");
        ASSERT_TRUE(stmt->bind_text(1, data));
        ASSERT_TRUE(stmt->execute());
    }

    testing::TempDir dir_;
    StoppedClockMachine machine_{dir_.path() / "sim"};
    std::unique_ptr<AppState> state_;
    std::unique_ptr<HardwareCache> hardware_;
    std::function<void()> on_plan_read_;
    std::vector<std::uint32_t> refresh_ = {60, 144};
    std::string plan_ = "Equilibrado";
    std::chrono::steady_clock::time_point now_ = std::chrono::steady_clock::time_point{} + 1000s;
};

TEST_F(BenchCommands, SessionFromStartToStoredRun) {
    EXPECT_EQ(status(), Json::parse(R"({"running":false,"label":"","elapsed_s":0,"samples":0})"));
    ASSERT_EQ(start(" escena 1 ")->text, "null");
    EXPECT_EQ(start("otra").error(), "Ya hay una captura en curso");
    samples(5);
    frames(2000, 1000.0f / 144.0f);
    now_ += 59900ms;
    EXPECT_EQ(status(),
              Json::parse(R"({"running":true,"label":" escena 1 ","elapsed_s":59,"samples":5})"));
    now_ += 1100ms;
    const auto r = stop();
    ASSERT_TRUE(r) << r.error();
    const Json run = Json::parse(r->text);
    EXPECT_EQ(run["id"], 1);
    EXPECT_EQ(run["label"], " escena 1 ");
    EXPECT_EQ(run["started_at"], "2026-03-01T14:05:09+01:00");
    EXPECT_EQ(run["duration_s"], 61);
    EXPECT_EQ(run["plan"], "Equilibrado");
    EXPECT_EQ(run["samples"], 5);
    EXPECT_EQ(run["cpu_avg"], 40.0);
    EXPECT_EQ(run["gpu_avg"], 98.0);
    EXPECT_TRUE(run["cpu_temp_avg"].is_null());
    EXPECT_EQ(run["frames"]["frames"], 2000);
    EXPECT_EQ(run["analysis"]["cap"]["source"], "refresh");  // 144 Hz, the larger refresh rate
    EXPECT_EQ(stored_data(1), r->text);                      // the stored record is the reply
    EXPECT_EQ(status()["running"], false);
    EXPECT_EQ(list(), Json::array({run}));
}

TEST_F(BenchCommands, LabelsAreCutToSixtyCharacters) {
    struct Case {
        std::string given, kept;
    };
    std::string enie60;
    for (int i = 0; i < 60; ++i) enie60 += "\xC3\xB1";
    const Case cases[] = {
        {std::string(61, 'a'), std::string(60, 'a')},
        {enie60, enie60},
        {enie60 + "\xC3\xB1", enie60},
        {"", ""},
        {"  x  ", "  x  "},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(start(c.given));
        EXPECT_EQ(status()["label"], c.kept);
        EXPECT_EQ(stop().error(), "Muy pocas muestras (captura al menos unos segundos)");
    }
}

TEST_F(BenchCommands, StopRefusals) {
    EXPECT_EQ(stop().error(), "No hay captura en curso");
    ASSERT_TRUE(start("corta"));
    samples(2);
    frames(500);
    EXPECT_EQ(stop().error(), "Muy pocas muestras (captura al menos unos segundos)");
    EXPECT_EQ(stop().error(), "No hay captura en curso");
    EXPECT_EQ(list(), Json::array());
    // Samples and frames without a session are kept nowhere.
    samples(3);
    frames(10);
    ASSERT_TRUE(start("nueva"));
    EXPECT_EQ(status()["samples"], 0);
}

TEST_F(BenchCommands, ThreeSamplesAndNoFramesNoPlanNoRefreshRate) {
    plan_.clear();
    refresh_ = {0, 0};
    ASSERT_TRUE(start("sin frames"));
    samples(3);
    const Json run = Json::parse(stop()->text);
    EXPECT_EQ(run["plan"], "");
    EXPECT_TRUE(run["frames"].is_null());
    EXPECT_TRUE(run["analysis"].is_null());
}

TEST_F(BenchCommands, StartHoldsTheSlotWhileItReadsThePlan) {
    std::thread sampler;
    bool slot_free_meanwhile = true;
    plan_ = "Alto rendimiento";
    on_plan_read_ = [&] {
        // Another thread finds the slot taken while the plan is read...
        std::thread([&] {
            std::unique_lock lock(state_->live->bench_session_mutex, std::try_to_lock);
            slot_free_meanwhile = lock.owns_lock();
        }).join();
        // ...so a sample arriving now waits for it, and lands in the new session.
        std::latch sampling(1);
        sampler = std::thread([&] {
            sampling.count_down();
            samples(1);
        });
        sampling.wait();
    };
    ASSERT_TRUE(start("x"));
    sampler.join();
    EXPECT_FALSE(slot_free_meanwhile);
    EXPECT_EQ(status()["samples"], 1);
    EXPECT_EQ(status()["label"], "x");
}

TEST_F(BenchCommands, FailedSecondWriteStillListsTheRun) {
    exec(
        "CREATE TRIGGER no_update BEFORE UPDATE ON runs BEGIN SELECT RAISE(ABORT, 'escritura "
        "bloqueada'); END;");
    ASSERT_TRUE(start("a medias"));
    samples(3);
    EXPECT_EQ(stop().error(), "escritura bloqueada");
    EXPECT_EQ(Json::parse(stored_data(1))["id"], 0);
    const Json l = list();
    ASSERT_EQ(l.size(), 1u);
    EXPECT_EQ(l[0]["id"], 1);
    EXPECT_EQ(l[0]["label"], "a medias");
}

TEST_F(BenchCommands, ListNewestHundredAndDelete) {
    EXPECT_EQ(list(), Json::array());
    const std::string data = write_bench_run(BenchRun{});
    for (int i = 0; i < 150; ++i) insert_raw(data);
    Json l = list();
    ASSERT_EQ(l.size(), 100u);
    EXPECT_EQ(l[0]["id"], 150);
    EXPECT_EQ(l[99]["id"], 51);
    EXPECT_EQ(bench_delete(state_->db, 120)->text, "null");
    EXPECT_EQ(bench_delete(state_->db, 120)->text, "null");
    EXPECT_EQ(bench_delete(state_->db, 99999)->text, "null");
    l = list();
    ASSERT_EQ(l.size(), 100u);
    EXPECT_EQ(l[99]["id"], 50);
}

TEST_F(BenchCommands, ListNeverDropsARun) {
    BenchRun good;
    good.label = "buena";
    std::string lacks_cpu = write_bench_run(good);
    lacks_cpu.erase(lacks_cpu.find("\"cpu_avg\":0.0,"), 14);
    std::string lacks_gpu = write_bench_run(good);
    lacks_gpu.erase(lacks_gpu.find("\"gpu_avg\":null,"), 15);
    insert_raw(write_bench_run(good));                              // 1: id 0 in its data
    insert_raw(lacks_cpu);                                          // 2
    insert_raw(lacks_gpu);                                          // 3
    insert_raw("{\"extra\":1," + write_bench_run(good).substr(1));  // 4
    insert_raw("basura");                                           // 5
    const Json l = list();
    ASSERT_EQ(l.size(), 5u);
    EXPECT_EQ(l[4]["id"], 1);
    EXPECT_EQ(l[4]["label"], "buena");
    EXPECT_EQ(l[3]["label"], "buena (datos ilegibles: missing field `cpu_avg`)");
    EXPECT_EQ(l[3]["id"], 2);
    EXPECT_EQ(l[2]["label"], "buena");
    EXPECT_TRUE(l[2]["gpu_avg"].is_null());
    EXPECT_EQ(l[1]["label"], "buena");
    EXPECT_TRUE(l[0]["label"].get<std::string>().starts_with("Prueba (datos ilegibles: "));
    EXPECT_EQ(l[0]["id"], 5);
    // Listing leaves the rows as they were.
    EXPECT_EQ(stored_data(5), "basura");
}

std::string log_of(std::size_t frames, float ms = 10.0f) {
    return testing::presentmon_v2_log(testing::steady_rows(frames, ms));
}

TEST_F(BenchCommands, ImportReplacesFramesAndAnalysisOnly) {
    ASSERT_TRUE(start("con captura"));
    samples(4);
    frames(400);
    ASSERT_TRUE(stop());
    const Json before = Json::parse(stored_data(1));
    ASSERT_FALSE(before["analysis"].is_null());

    auto r = import(1, testing::capframex_log(testing::steady_rows(1200, 1000.0f / 60.0f)));
    ASSERT_TRUE(r) << r.error();
    Json after = Json::parse(r->text);
    EXPECT_EQ(stored_data(1), r->text);
    EXPECT_EQ(after["frames"]["frames"], 1200);
    EXPECT_EQ(after["analysis"]["frames"], 1200);
    EXPECT_EQ(after["analysis"]["limiter"]["kind"], "cap");
    for (const char* key : {"id", "label", "started_at", "duration_s", "plan", "samples", "cpu_avg",
                            "gpu_avg", "ram_avg_pct"}) {
        EXPECT_EQ(after[key], before[key]) << key;
    }
    // An imported log has no hardware samples: no contexts, and the GPU usage is not used.
    EXPECT_EQ(after["analysis"]["findings"].size(), 3u);

    // 30 to 299 frames: statistics, and the analysis goes.
    r = import(1, log_of(120));
    ASSERT_TRUE(r) << r.error();
    after = Json::parse(r->text);
    EXPECT_EQ(after["frames"]["frames"], 120);
    EXPECT_TRUE(after["analysis"].is_null());
}

// PresentMon logs every process that presents: the game's rows beside the compositor's and a
// terminal's with a frame of 3.5 s. The import keeps the game's rows alone, its timeline too.
TEST_F(BenchCommands, ImportKeepsTheGamesRowsOfALogOfSeveralProcesses) {
    const std::int64_t id = stored_run();
    const auto log_with = [](std::size_t game_frames) {
        // The rows of the game's v2 log with their process renamed, for the other processes.
        const auto rows_of = [](const char* name, std::size_t n, float ms) {
            std::string log = testing::presentmon_v2_log(testing::steady_rows(n, ms));
            std::vector<std::string> rows;
            for (std::string_view line : split_lines(log)) {
                if (line.starts_with("cod.exe,")) {
                    rows.push_back(name + std::string(line.substr(7)) + "\n");
                }
            }
            return rows;
        };
        const auto game = rows_of("cod.exe", game_frames, 5.0f);
        const auto dwm = rows_of("dwm.exe", game_frames / 3, 16.6667f);
        const auto terminal = rows_of("WindowsTerminal.exe", 40, 20.0f);
        std::string log = testing::presentmon_v2_log({});
        const auto terminal_row = [&](std::size_t i) {
            std::string row = terminal[i];
            if (i == 20) {  // the 3,531 ms frame
                const std::string ms = testing::cell(20.0f);
                row.replace(row.find("," + ms + ","), ms.size() + 2, ",3531.0000,");
            }
            return row;
        };
        for (std::size_t i = 0; i < game.size(); ++i) {
            log += game[i];
            if (i % 3 == 0 && i / 3 < dwm.size()) log += dwm[i / 3];
            if (i % 15 == 0 && i / 15 < terminal.size()) log += terminal_row(i / 15);
        }
        return log;
    };
    auto r = import(id, log_with(600));
    ASSERT_TRUE(r) << r.error();
    const Json run = Json::parse(r->text);
    EXPECT_EQ(run["frames"]["frames"], 600);
    EXPECT_EQ(run["frames"]["max_ft_ms"], 5.0);
    EXPECT_EQ(run["frames"]["avg_fps"], 200.0);
    EXPECT_EQ(run["analysis"]["frames"], 600);
    EXPECT_EQ(run["analysis"]["duration_s"], 3.0);  // 600 frames of 5 ms, not every timeline
    EXPECT_EQ(run["analysis"]["stutter_count"], 0);
    // The game's rows are counted alone against the minimum.
    EXPECT_EQ(import(id, log_with(20)).error(), "Solo 20 frames validos; se necesitan al menos 30");
}

TEST_F(BenchCommands, ImportRefusals) {
    const std::int64_t id = stored_run();
    const std::string data = stored_data(id);
    std::string mixed = log_of(29);
    for (int i = 0; i < 20; ++i)
        mixed +=
            "cod.exe,1,0x0,DXGI,0,0,1,Hardware: Independent Flip,1,NA,1,1,1,1,1,1,1,1,1,1,1,1\n";
    std::string metadata = "//GameName=Call of Duty\n//Ignore=true\n" +
                           testing::capframex_log(testing::steady_rows(100, 10));
    struct Case {
        std::int64_t id;
        std::string csv;
        std::string error;
    };
    const std::string no_column =
        "No se encontro la columna MsBetweenPresents ni FrameTime. Exporta con PresentMon o "
        "CapFrameX.";
    const Case cases[] = {
        {id, "", "CSV vacio"},
        {424242, "", "CSV vacio"},  // the log is examined first
        {id, "\n" + log_of(100), no_column},
        {id, metadata, no_column},
        {id, "Application,ProcessID\ncod.exe,1\n", no_column},
        {id, mixed, "Solo 29 frames validos; se necesitan al menos 30"},
        {id, log_of(0), "Solo 0 frames validos; se necesitan al menos 30"},
        {424242, log_of(100), "Prueba no encontrada"},
    };
    for (const Case& c : cases) {
        const auto r = import(c.id, c.csv);
        ASSERT_FALSE(r) << c.error;
        EXPECT_EQ(r.error(), c.error);
        EXPECT_EQ(stored_data(id), data);
    }
    // A stored run the reader refuses: its error, and the row stays.
    insert_raw("{\"id\":2}");
    EXPECT_EQ(import(2, log_of(100)).error(), "missing field `label`");
    EXPECT_EQ(stored_data(2), "{\"id\":2}");
    // A failed UPDATE: its error, and the row stays.
    exec(
        "CREATE TRIGGER no_update BEFORE UPDATE ON runs BEGIN SELECT RAISE(ABORT, 'solo "
        "lectura'); END;");
    EXPECT_EQ(import(id, log_of(100)).error(), "solo lectura");
    EXPECT_EQ(stored_data(id), data);
}

using BenchRegistration = testing::SimEngine;

TEST_F(BenchRegistration, ThroughTheDispatcher) {
    Dispatcher d([](std::function<void()> task) { task(); });
    register_benchmark_commands(d, engine);
    auto call = [&](const char* name, const char* args) {
        std::pair<bool, std::string> answer;
        EXPECT_TRUE(d.invoke(name, args, Reply([&](bool ok, std::string json) {
                                 answer = {ok, std::move(json)};
                             })));
        return answer;
    };
    EXPECT_EQ(call("bench_start", R"({"label":"d"})"), std::make_pair(true, std::string("null")));
    EXPECT_EQ(call("bench_stop", "{}").second,
              "\"Muy pocas muestras (captura al menos unos segundos)\"");
    EXPECT_EQ(call("bench_list", "{}"), std::make_pair(true, std::string("[]")));
    EXPECT_EQ(call("bench_delete", R"({"id":3})"), std::make_pair(true, std::string("null")));
    EXPECT_FALSE(call("bench_delete", R"({"id":"3"})").first);
    EXPECT_EQ(call("bench_import", R"({"id":1,"csv":""})").second, "\"CSV vacio\"");
    EXPECT_TRUE(call("bench_status", "{}").first);
}

TEST(MaxRefresh, LargestOfTheInventorysGpus) {
    const auto inventory = [](std::vector<std::uint32_t> rates) {
        HardwareInfo info;
        for (const std::uint32_t hz : rates) {
            GpuInfo gpu;
            gpu.refresh = hz;
            info.gpus.push_back(gpu);
        }
        return Result<HardwareInfo>(info);
    };
    EXPECT_EQ(max_refresh_hz(Result<HardwareInfo>(fail("inventario"))), std::nullopt);
    EXPECT_EQ(max_refresh_hz(inventory({})), std::nullopt);
    EXPECT_EQ(max_refresh_hz(inventory({0, 0})), std::nullopt);
    EXPECT_EQ(max_refresh_hz(inventory({60, 165, 0})), 165.0f);
}

}  // namespace
}  // namespace vantrel

// The live capture on the simulated machine with the PresentMon stand-in running for real:
// launches in both modes, consent prompts, stops, the game's end, the integrity check, the
// account's group, and the faults of the readers.
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <fstream>
#include <future>
#include <thread>

#include "core/changelog.h"
#include "core/store.h"
#include "fps/capture.h"
#include "fps/live_capture.h"
#include "fps/readers.h"
#include "platform/simwin/powershell/program.h"
#include "platform/simwin/presentmon.h"
#include "platform/simwin/processes.h"
#include "platform/simwin/store.h"
#include "platform/simwin/users.h"
#include "support/engine.h"
#include "support/presentmon_engine.h"
#include "support/wait.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::eventually;

// Exact answers the tests expect from fps_stop. The first means PresentMon was ended too; the last
// is given when the stop's consent prompt is refused, so only the reader ends. They are compared
// whole, so a change of wording in the product has to be made here as well.
constexpr const char* kStopped = "Medicion detenida.";
constexpr const char* kNothing = "No habia medicion activa.";
constexpr const char* kReadingStopped =
    "Lectura detenida. PresentMon se cerrara solo al salir del juego.";

using testing::presentmon_standin;

class LiveCapture : public testing::PresentMonEngine {
  protected:
    void SetUp() override {
        PresentMonEngine::SetUp();
        simwin::set_game_running(machine, true);
    }

    void join_group_and_sign_in() {
        ASSERT_TRUE(fps_enable_direct(machine, engine.elevation, state.db));
        simwin::sign_out_and_in(machine);
    }
    std::size_t presentmons() { return simwin::running_presentmons(machine).size(); }
    // No PresentMon runs, nor the elevated PowerShell that wrote its lines (which holds the
    // working copy's file while it runs).
    bool no_presentmon() {
        return eventually([&] {
            return presentmons() == 0 &&
                   simwin::host_children_named(machine, "powershell.exe").empty();
        });
    }
    // Every reader the captures started has returned.
    bool readers_end(std::size_t left = 0) {
        return eventually([&] { return engine.background.running() == left; });
    }
};

TEST_F(LiveCapture, ElevatedCaptureThroughOnePromptFollowsTheStandInAndStops) {
    const auto started = start_capture(ctx, "cod.exe");
    ASSERT_TRUE(started) << started.error();
    EXPECT_TRUE(started->active);
    EXPECT_EQ(started->mode, "elevado (UAC)");
    EXPECT_EQ(machine.prompt_count(), 1);
    ASSERT_TRUE(frames_flow(300));
    const auto s = status();
    ASSERT_TRUE(s.fps);
    // 200 frames per second is one frame every 5 ms; the margin of 20 allows for uneven timing of
    // a real process.
    EXPECT_NEAR(*s.fps, 200.0f, 20.0f);
    EXPECT_TRUE(s.frametime_ms);
    EXPECT_TRUE(s.latency_ms);
    EXPECT_EQ(presentmons(), 1u);

    // A second launch is refused while the first is active. It must raise no prompt either: the
    // count of 2 after the stop below is one for the first launch and one for the stop.
    EXPECT_EQ(start_capture(ctx, "cod.exe").error(), "La medicion de FPS ya esta activa");

    EXPECT_EQ(*fps_stop(ctx), kStopped);
    EXPECT_EQ(machine.prompt_count(), 2);
    EXPECT_TRUE(no_presentmon());
    EXPECT_FALSE(status().active);
    // The rate is emptied with the stop, so a measured value does not linger as if it were
    // current.
    EXPECT_FALSE(status().fps);
    EXPECT_EQ(*fps_stop(ctx), kNothing);  // the second stop sends nothing
    EXPECT_EQ(machine.prompt_count(), 2);
}

TEST_F(LiveCapture, RefusedPromptsGiveTheTextsAndLeaveNothingActive) {
    machine.set_consent(simwin::Consent::Refuse);
    const auto refused = start_capture(ctx, "cod.exe");
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("powershell (codigo Some(1))"), std::string::npos)
        << refused.error();
    EXPECT_NE(refused.error().find("canceled by the user"), std::string::npos);
    EXPECT_FALSE(status().active);
    EXPECT_EQ(status().error, "Permiso de administrador cancelado o denegado");
    EXPECT_EQ(presentmons(), 0u);

    // Accepted at the start, refused at the stop: the reading stops, PresentMon goes on.
    machine.set_consent(simwin::Consent::Accept);
    ASSERT_TRUE(start_capture(ctx, "cod.exe"));
    EXPECT_EQ(status().error, std::nullopt);
    ASSERT_TRUE(frames_flow());
    machine.set_consent(simwin::Consent::Refuse);
    EXPECT_EQ(*fps_stop(ctx), kReadingStopped);
    EXPECT_FALSE(status().active);
    EXPECT_EQ(presentmons(), 1u);
    const auto after = status().frames_total;
    EXPECT_TRUE(readers_end()) << "the reader has ended";
    EXPECT_EQ(status().frames_total, after) << "nothing counted after the stop";
}

TEST_F(LiveCapture, DirectAfterTheGroupAndASignInWithoutAnyPrompt) {
    ASSERT_EQ(*fps_enable_direct(machine, engine.elevation, state.db),
              "Listo. Cierra sesion de Windows y vuelve a entrar para medir FPS sin "
              "confirmaciones UAC.");
    EXPECT_FALSE(direct_capture_available(machine, engine.elevation, cap()))
        << "the token of this sign-in has not the group yet";
    simwin::sign_out_and_in(machine);
    EXPECT_TRUE(direct_capture_available(machine, engine.elevation, cap()));
    // Taken after the group step, which used a prompt itself; from here neither the launch nor the
    // stop may add one.
    const int prompts = machine.prompt_count();
    const auto started = start_capture(ctx, "cod.exe");
    ASSERT_TRUE(started) << started.error();
    EXPECT_EQ(started->mode, "directo");
    ASSERT_TRUE(frames_flow(300));
    EXPECT_NEAR(*status().fps, 200.0f, 20.0f);
    EXPECT_EQ(*fps_stop(ctx), kStopped);
    EXPECT_EQ(machine.prompt_count(), prompts);
    EXPECT_TRUE(no_presentmon());
    EXPECT_FALSE(status().active);
}

TEST_F(LiveCapture, TheGameEndingEndsEitherMode) {
    // The elevated pass has to come first: joining the group lasts for the rest of the test, and
    // start_capture picks the direct mode by itself once the token has the group.
    for (const bool direct : {false, true}) {
        if (direct) join_group_and_sign_in();
        // The first pass ends with the game switched off, so it has to be back before the second
        // launch.
        simwin::set_game_running(machine, true);
        const auto started = start_capture(ctx, "cod.exe");
        ASSERT_TRUE(started) << started.error();
        EXPECT_EQ(started->mode, direct ? "directo" : "elevado (UAC)");
        ASSERT_TRUE(frames_flow());
        simwin::set_game_running(machine, false);
        // Nobody calls fps_stop here; the capture has to notice the end by itself and clear its
        // active flag.
        EXPECT_TRUE(eventually([&] { return !status().active; })) << started->mode;
        EXPECT_TRUE(no_presentmon());
        EXPECT_GT(status().frames_total, 0u);
    }
}

TEST_F(LiveCapture, APresentMonThatDiesEndsEitherMode) {
    // At 200 frames per second, 150 frames last about 0.75 s, far inside the 10 s allowed below
    // for noticing the death.
    simwin::set_presentmon_scenario(machine, {{"rate", 200}, {"die_after_frames", 150}});
    for (const bool direct : {false, true}) {
        if (direct) join_group_and_sign_in();
        ASSERT_TRUE(start_capture(ctx, "cod.exe"));
        EXPECT_TRUE(eventually([&] { return !status().active; }, std::chrono::seconds(10)))
            << direct;
        // The exact number matters: what PresentMon wrote just before it died must still be read
        // before the capture ends. It also shows that each launch counts from zero, as the second
        // pass would otherwise reach 300.
        EXPECT_EQ(status().frames_total, 150u) << direct;
        EXPECT_EQ(status().error, std::nullopt) << direct;
    }
}

// An elevated capture that ends by itself (the game exits, PresentMon dies) leaves no id: the
// next stop has nothing to end and shows no consent prompt.
TEST_F(LiveCapture, AnElevatedCaptureThatEndsByItselfLeavesNothingToStop) {
    struct Case {
        const char* name;
        json scenario;
        bool game_ends;
    };
    const Case cases[] = {
        {"the game exits", {{"rate", 200}}, true},
        {"PresentMon dies", {{"rate", 200}, {"die_after_frames", 60}}, false},
    };
    for (const auto& c : cases) {
        simwin::set_presentmon_scenario(machine, c.scenario);
        simwin::set_game_running(machine, true);
        ASSERT_TRUE(start_capture(ctx, "cod.exe")) << c.name;
        ASSERT_TRUE(frames_flow(50)) << c.name;
        if (c.game_ends) simwin::set_game_running(machine, false);
        ASSERT_TRUE(eventually([&] { return !status().active; })) << c.name;
        ASSERT_TRUE(readers_end()) << c.name;
        const int prompts = machine.prompt_count();
        EXPECT_EQ(*fps_stop(ctx), kNothing) << c.name;
        EXPECT_EQ(machine.prompt_count(), prompts) << c.name;
        ASSERT_TRUE(no_presentmon()) << c.name;
    }
}

// A stop that comes while the launch waits for its consent prompt ends that launch once the
// prompt is answered: its PresentMon is stopped, the launch answers that it was stopped, and
// nothing keeps writing.
TEST_F(LiveCapture, AStopDuringTheLaunchsPromptEndsThatLaunch) {
    std::promise<void> in_prompt;
    std::promise<void> answer;
    auto answered = answer.get_future().share();
    machine.add_program("powershell", [&](simwin::SimMachine& m,
                                          const std::vector<std::string>& args) {
        if (args.back().find("-PassThru; if($null -eq $p){exit 1}; $p.Id") != std::string::npos) {
            in_prompt.set_value();
            answered.wait();  // the user takes a while to answer
        }
        return platform::RunOutcome(simwin::run_powershell_program(m, args, m.elevated()));
    });
    std::optional<Result<FpsLiveStatus>> launched;
    std::thread launch([&] { launched = start_capture(ctx, "cod.exe"); });
    in_prompt.get_future().wait();
    std::optional<Result<std::string>> stopped;
    std::thread stop([&] { stopped = fps_stop(ctx); });
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(cap().status_mutex);
        return cap().stop_during_launch;
    }));
    answer.set_value();
    launch.join();
    stop.join();
    ASSERT_TRUE(launched && stopped);
    EXPECT_EQ(launched->error(), "La medicion se detuvo mientras se iniciaba.");
    ASSERT_TRUE(*stopped) << stopped->error();
    EXPECT_EQ(**stopped, kStopped);
    EXPECT_EQ(machine.prompt_count(), 2) << "the launch's prompt and the stop's";
    EXPECT_TRUE(no_presentmon());
    EXPECT_FALSE(status().active);
    EXPECT_TRUE(readers_end());
    // Nothing is left for a later stop.
    EXPECT_EQ(*fps_stop(ctx), kNothing);
    EXPECT_EQ(machine.prompt_count(), 2);
}

// Each capture's reader is let go once it has returned: a game watcher starting a capture per
// game run must not keep a thread and its stack per capture until the engine ends.
TEST_F(LiveCapture, FinishedReadersAreJoinedAndTheAddressSpaceStays) {
    join_group_and_sign_in();
    const auto address_space_kb = [] {
        std::ifstream in("/proc/self/status");
        for (std::string line; std::getline(in, line);) {
            if (line.starts_with("VmSize:")) return std::stol(line.substr(7));
        }
        return 0L;
    };
    const auto cycle = [&] {
        ASSERT_TRUE(start_capture(ctx, "cod.exe"));
        ASSERT_EQ(*fps_stop(ctx), kStopped);
        ASSERT_TRUE(readers_end());
    };
    for (int i = 0; i < 3; ++i) cycle();  // the process's pools set up
    const long before = address_space_kb();
    for (int i = 0; i < 40; ++i) cycle();
    const long grown_mb = (address_space_kb() - before) / 1024;
    EXPECT_LT(grown_mb, 64) << "a thread stack is 8 MB; 40 kept would be 320 MB";
    EXPECT_LE(engine.background.held(), 1u + (engine.background.running()));
    ASSERT_TRUE(no_presentmon());
}

TEST_F(LiveCapture, TamperedCopies) {
    // An altered working copy is replaced before the launch and the repaired copy runs.
    testing::write_file(working, "altered");
    ASSERT_TRUE(start_capture(ctx, "cod.exe"));
    EXPECT_EQ(testing::read_file(working), testing::read_file(shipped));
    ASSERT_TRUE(frames_flow());
    ASSERT_EQ(*fps_stop(ctx), kStopped);
    ASSERT_TRUE(no_presentmon());

    // Both altered: nothing starts and the status is left as it was.
    const auto before = status();
    testing::write_file(working, "altered");
    testing::write_file(shipped, "altered too");
    const int prompts = machine.prompt_count();
    const auto r = start_capture(ctx, "cod.exe");
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("PresentMon.exe fue modificado"));
    EXPECT_EQ(machine.prompt_count(), prompts);
    EXPECT_EQ(presentmons(), 0u);
    EXPECT_EQ(status().frames_total, before.frames_total);
    // And a later launch may run again once the shipped copy is intact.
    fs::copy_file(presentmon_standin(), shipped, fs::copy_options::overwrite_existing);
    EXPECT_TRUE(start_capture(ctx, "cod.exe"));
    ASSERT_EQ(*fps_stop(ctx), kStopped);
}

// A swap between the digest and the start finds the checked copy pinned: the machine's write
// and deletion fail with a sharing violation and what starts is what was hashed. Once the
// process has started the pin is gone.
TEST_F(LiveCapture, ASwapBeforeTheStartFailsAgainstThePin) {
    const std::string intact = testing::read_file(working);
    std::vector<std::string> tamper_errors;
    std::atomic<bool> launching = true;  // the stop's script is left alone
    machine.add_program("powershell", [&](simwin::SimMachine& m,
                                          const std::vector<std::string>& args) {
        if (launching && args.back().find("-EncodedCommand") != std::string::npos &&
            args.back().find("-PassThru; if($null -eq $p){exit 1}; $p.Id") != std::string::npos) {
            tamper_errors.push_back(m.tamper_write(working, "altered").value_or("written"));
            tamper_errors.push_back(m.tamper_delete(working).value_or("deleted"));
        }
        return platform::RunOutcome(simwin::run_powershell_program(m, args, m.elevated()));
    });
    const auto started = start_capture(ctx, "cod.exe");
    launching = false;
    ASSERT_TRUE(started) << started.error();
    const std::vector<std::string> sharing(
        2, "The process cannot access the file because it is being used by another process.");
    EXPECT_EQ(tamper_errors, sharing);
    EXPECT_EQ(testing::read_file(working), intact);
    EXPECT_TRUE(frames_flow());
    EXPECT_FALSE(machine.is_pinned(working));

    ASSERT_EQ(*fps_stop(ctx), kStopped);
    ASSERT_TRUE(no_presentmon());
    EXPECT_FALSE(machine.tamper_write(working, "altered"));
}

TEST_F(LiveCapture, AnAlteredWorkingCopyThatRunsCannotBeReplacedSoTheShippedOneRuns) {
    // An altered build that still runs, started from the working copy (waiting for a process
    // that never comes): the running file cannot be overwritten.
    { std::ofstream(working, std::ios::app | std::ios::binary) << "tail"; }
    // Holds the altered copy open by running it. It waits for a process name that never appears
    // and uses another session name, so it stays alive beside the capture under test until it is
    // killed at the end.
    auto held = platform::spawn_with_env(
        working.string(),
        {"--process_name", "nothing.exe", "--session_name", "Other", "--stop_existing_session",
         "--terminate_on_proc_exit", "--no_console_stats", "--v2_metrics", "--output_stdout"},
        simwin::standin_environment(machine));
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<platform::Child>>(held));
    join_group_and_sign_in();
    const auto started = start_capture(ctx, "cod.exe");
    ASSERT_TRUE(started) << started.error();
    // In direct mode the last program run is PresentMon itself rather than PowerShell, so its path
    // tells which copy was chosen.
    EXPECT_EQ(machine.runs().back().program, shipped.string());
    EXPECT_TRUE(frames_flow());
    std::get<std::unique_ptr<platform::Child>>(held)->kill();
}

TEST_F(LiveCapture, AProfileFolderWithASpaceAndATargetWithOptionsStayWhole) {
    const fs::path local = machine.dir() / "C" / "Users" / "Ana María" / "AppData" / "Local";
    machine.set_env("LOCALAPPDATA", local.string());
    ctx.data_dir = data_dir(machine);
    ASSERT_TRUE(start_capture(ctx, "cod.exe"));
    ASSERT_TRUE(frames_flow()) << "PresentMon got the CSV path whole";
    EXPECT_TRUE(fs::exists(ctx.data_dir / "presentmon-live.csv"));
    ASSERT_EQ(*fps_stop(ctx), kStopped);
    ASSERT_TRUE(no_presentmon());

    // A typed target is one argument of the elevated PresentMon, never options of its own.
    const std::string target = "cod.exe --output_file x.csv";
    ASSERT_TRUE(start_capture(ctx, target));
    ASSERT_TRUE(eventually([&] { return presentmons() == 1; }));
    const auto pid = simwin::running_presentmons(machine).front();
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    std::vector<std::string> argv;
    for (std::string a; std::getline(in, a, '\0');) argv.push_back(a);
    ASSERT_EQ(argv.size(), 10u);
    EXPECT_EQ(argv[2], target);
    EXPECT_EQ(argv[9], "--output_stdout");
    // The elevated PowerShell that writes its lines got the CSV path whole.
    const auto writers = simwin::host_children_named(machine, "powershell.exe");
    ASSERT_EQ(writers.size(), 1u);
    std::ifstream win("/proc/" + std::to_string(writers.front()) + "/cmdline", std::ios::binary);
    std::vector<std::string> wargv;
    for (std::string a; std::getline(win, a, '\0');) wargv.push_back(a);
    ASSERT_GE(wargv.size(), 3u);
    EXPECT_EQ(wargv[2], (ctx.data_dir / "presentmon-live.csv").string());
    // Once it has ended it has written no file of the target's text.
    ASSERT_EQ(*fps_stop(ctx), kStopped);
    ASSERT_TRUE(no_presentmon());
    EXPECT_FALSE(fs::exists(fs::current_path() / "x.csv"));
}

TEST_F(LiveCapture, ALineThatIsNoTextIsSkippedInBothModes) {
    simwin::set_presentmon_scenario(machine, {{"rate", 200}, {"bad_byte_every", 4}});
    for (const bool direct : {false, true}) {
        if (direct) join_group_and_sign_in();
        ASSERT_TRUE(start_capture(ctx, "cod.exe"));
        // Only the unreadable lines may be lost. If one of them ended the reader or blocked the
        // lines after it, the count would never get this far.
        ASSERT_TRUE(frames_flow(200)) << direct;
        EXPECT_TRUE(status().active);
        ASSERT_EQ(*fps_stop(ctx), kStopped);
        ASSERT_TRUE(no_presentmon());
    }
}

TEST_F(LiveCapture, AGoldLogReplayedAndAWriterThatIsSlowAndUntidy) {
    struct Case {
        const char* name;
        json scenario;
        bool direct;
    };
    const Case cases[] = {
        {"gold log, direct",
         {{"gold", std::string(VANTREL_SHARED_DATA_DIR) + "/presentmon/test_case_5_v2.csv"},
          {"gold_process", "PresentBench.exe"}},
         true},
        {"gold log, elevated",
         {{"gold", std::string(VANTREL_SHARED_DATA_DIR) + "/presentmon/test_case_0_v2.csv"},
          {"gold_process", "Presenter.exe"}},
         false},
        // The file comes late, lines before the header, rejected rows, lines in two writes.
        {"untidy file",
         {{"rate", 200},
          {"file_delay_ms", 1200},
          {"lead_lines", 3},
          {"reject_every", 5},
          {"split_lines", true},
          {"eol", "lf"}},
         false},
    };
    for (const auto& c : cases) {
        simwin::set_presentmon_scenario(machine, c.scenario);
        if (c.direct) {
            join_group_and_sign_in();
        } else {
            simwin::update_json(machine.dir() / "groups.json", [](json& g) { g = json::object(); });
            simwin::sign_out_and_in(machine);
        }
        const auto started = start_capture(ctx, "cod.exe");
        ASSERT_TRUE(started) << c.name << ": " << started.error();
        EXPECT_EQ(started->mode, c.direct ? "directo" : "elevado (UAC)") << c.name;
        EXPECT_TRUE(frames_flow(60)) << c.name;
        EXPECT_TRUE(status().fps) << c.name;
        ASSERT_EQ(*fps_stop(ctx), kStopped) << c.name;
        ASSERT_TRUE(no_presentmon()) << c.name;
    }
}

// PresentMon asked for one process writes that process's presents alone: the live figures of
// a replayed log are those of its presenter's rows, never of every process's.
TEST_F(LiveCapture, LiveFiguresOfAReplayedLogAreThoseOfItsProcessRows) {
    struct Case {
        const char* file;
        const char* process;
        bool direct;
    };
    const Case cases[] = {
        {"test_case_5_v2.csv", "PresentBench.exe", true},
        {"test_case_0_v2.csv", "Presenter.exe", false},
    };
    for (const auto& c : cases) {
        const fs::path gold = fs::path(VANTREL_SHARED_DATA_DIR) / "presentmon" / c.file;
        // The figures worked out apart: the process's rows of the log, their mean rate.
        std::ifstream in(gold, std::ios::binary);
        std::string line;
        std::getline(in, line);
        if (line.starts_with("\xEF\xBB\xBF")) line.erase(0, 3);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto columns = parse_frame_header(line);
        ASSERT_TRUE(columns) << c.file;
        double sum_ms = 0;
        std::size_t rows = 0;
        while (std::getline(in, line)) {
            if (!line.starts_with(std::string(c.process) + ",")) continue;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            const auto row = parse_frame_row(*columns, line);
            if (!row) continue;
            sum_ms += row->frame.frame_ms;
            ++rows;
        }
        ASSERT_GT(rows, 100u) << c.file;
        const double rate = 1000.0 * static_cast<double>(rows) / sum_ms;

        simwin::set_presentmon_scenario(machine,
                                        {{"gold", gold.string()}, {"gold_process", c.process}});
        if (c.direct) join_group_and_sign_in();
        ASSERT_TRUE(start_capture(ctx, "cod.exe")) << c.file;
        // A whole pass of the rows and more: the newest second is the process's own.
        ASSERT_TRUE(frames_flow(rows + 50)) << c.file;
        ASSERT_TRUE(eventually([&] { return status().frames_total > rows + 50 && status().fps; }));
        const auto s = status();
        EXPECT_NEAR(*s.fps, rate, rate * 0.03) << c.file;
        EXPECT_NEAR(*s.frametime_ms, 1000.0 / rate, 1000.0 / rate * 0.03) << c.file;
        ASSERT_EQ(*fps_stop(ctx), kStopped) << c.file;
        ASSERT_TRUE(no_presentmon()) << c.file;
    }
}

// A pause of the presents is one long frame after it, as PresentMon reports it: a stutter.
TEST_F(LiveCapture, AStallIsTheOneLongFrameAfterThePause) {
    simwin::set_presentmon_scenario(machine,
                                    {{"rate", 100}, {"stall_after_s", 0.3}, {"stall_s", 1.2}});
    join_group_and_sign_in();
    ASSERT_TRUE(start_capture(ctx, "cod.exe"));
    EXPECT_TRUE(eventually([&] {
        const auto s = status();
        return s.diag && s.diag->stutters >= 1;
    })) << "no stutter after the stall";
    ASSERT_EQ(*fps_stop(ctx), kStopped);
    ASSERT_TRUE(no_presentmon());
}

// Four threads launch together. Checking for an active capture and claiming it must be one step,
// otherwise two threads could both find none and start two processes. One launch wins and the
// other three get the usual refusal.
TEST_F(LiveCapture, TwoLaunchesAtOnceStartOnePresentMon) {
    join_group_and_sign_in();
    std::vector<Result<FpsLiveStatus>> results;
    std::mutex m;
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&] {
            auto r = start_capture(ctx, "cod.exe");
            // Guards only the shared list; the launch runs before the lock is taken, so the
            // threads really do overlap in it.
            std::lock_guard lock(m);
            results.push_back(std::move(r));
        });
    }
    for (auto& t : threads) t.join();
    int ok = 0;
    for (const auto& r : results) {
        if (r) {
            ++ok;
        } else {
            EXPECT_EQ(r.error(), "La medicion de FPS ya esta activa");
        }
    }
    EXPECT_EQ(ok, 1);
    EXPECT_TRUE(frames_flow());
    EXPECT_EQ(presentmons(), 1u);
}

TEST_F(LiveCapture, AStopThenANewLaunchGivesTheNewCaptureAlone) {
    ASSERT_TRUE(start_capture(ctx, "cod.exe"));
    ASSERT_TRUE(frames_flow());
    EXPECT_EQ(*fps_stop(ctx), kStopped);
    live().bench_session.emplace();
    // At once: the old reader ends (at the stop, or finding the newer capture), the new goes on.
    ASSERT_TRUE(start_capture(ctx, "cod.exe"));
    ASSERT_TRUE(readers_end(1));
    EXPECT_TRUE(status().active) << "the old reader did not end the new capture";
    ASSERT_TRUE(frames_flow(100));
    ASSERT_EQ(*fps_stop(ctx), kStopped);
    ASSERT_TRUE(readers_end());
    std::size_t in_session = 0;
    {
        std::lock_guard lock(live().bench_session_mutex);
        in_session = live().bench_session->frames.size();
    }
    const auto total = status().frames_total;
    // The session and the new capture counted the same frames (the frame the stop came between
    // aside): none from the old reader, and the count began again at the launch.
    EXPECT_LE(in_session, total + 1);
    EXPECT_LE(total, in_session + 1);
}

TEST_F(LiveCapture, AReusedIdEndsTheElevatedCapture) {
    ASSERT_TRUE(start_capture(ctx, "cod.exe"));
    ASSERT_TRUE(frames_flow());
    const auto pid = cap().elevated_pid.load();
    // Zero stands for an id that was never learned, and the kill below needs the real one.
    ASSERT_NE(pid, 0u);
    ::kill(static_cast<pid_t>(pid), SIGKILL);
    ASSERT_TRUE(eventually([&] { return presentmons() == 0; }));
    // Gives the freed id to an unrelated program. The capture must not take a live process with
    // that number for its PresentMon, or it would stay active with no more frames coming.
    simwin::start_sim_process_as(machine, simwin::SimProcess{0, "notepad.exe", 0, 20}, pid);
    EXPECT_TRUE(eventually([&] { return !status().active; }, std::chrono::seconds(10)));
}

TEST_F(LiveCapture, StopTable) {
    // Nothing ever started.
    EXPECT_EQ(*fps_stop(ctx), kNothing);
    EXPECT_FALSE(status().active);
    EXPECT_EQ(machine.prompt_count(), 0);

    // An elevated launch that printed no id: its stop flag still ends the reader.
    cap().generation = 7;
    {
        std::lock_guard lock(cap().status_mutex);
        cap().status.active = true;
    }
    cap().stop = false;
    std::jthread reader([&](std::stop_token st) {
        // The file never exists and the id is 0, so neither an end of file nor a vanished process
        // can finish this reader; only the stop flag or a newer generation is left. The generation
        // passed below has to match the 7 set above.
        ElevatedReader how{machine.dir() / "none.csv", 0, 0, std::chrono::milliseconds(20),
                           std::chrono::milliseconds(50)};
        presentmon_reader(machine, live(), 7, std::nullopt, how, st);
    });
    // Covers several of the reader's 20 and 50 ms intervals, so it has had the chance to end
    // wrongly.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(status().active) << "id 0: no check of the process table";
    // With no id there is no process to end, hence this answer and no prompt, but the call still
    // raises the stop flag.
    EXPECT_EQ(*fps_stop(ctx), kNothing);
    // A plain join does not request a stop through the token, so it returns only because the
    // reader saw the flag.
    reader.join();
    EXPECT_FALSE(status().active);

    // A direct capture stops without a prompt.
    join_group_and_sign_in();
    const int prompts = machine.prompt_count();
    ASSERT_TRUE(start_capture(ctx, "cod.exe"));
    EXPECT_EQ(*fps_stop(ctx), kStopped);
    EXPECT_EQ(machine.prompt_count(), prompts);

    // An elevated stop whose PresentMon check fails answers the check's text.
    simwin::update_json(machine.dir() / "groups.json", [](json& g) { g = json::object(); });
    simwin::sign_out_and_in(machine);
    ASSERT_TRUE(start_capture(ctx, "cod.exe"));
    ASSERT_TRUE(frames_flow());
    fs::remove(working);  // a running program's file can go, not be rewritten
    // The stop checks PresentMon again before elevating and answers with that failure, but the
    // reader has been told to stop all the same.
    EXPECT_EQ(fps_stop(ctx).error(),
              "No se encontro PresentMon.exe en los recursos de la aplicacion");
    EXPECT_TRUE(eventually([&] { return !status().active; })) << "its reader saw the stop";
}

// ---- the groups probe ----

TEST_F(LiveCapture, GroupsProbeIsLimitedAndShared) {
    // The first caller's probe is held until three more callers wait for it.
    std::atomic<bool> probing = false;
    std::atomic<bool> release = false;
    machine.add_program("whoami", [&](simwin::SimMachine&, const std::vector<std::string>&) {
        probing = true;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return platform::RunOutcome(platform::ProgramExit{});
    });
    const int before = machine.count_runs("whoami");
    std::vector<std::thread> callers;
    const auto call = [&] { direct_capture_available(machine, engine.elevation, cap()); };
    callers.emplace_back(call);
    ASSERT_TRUE(eventually([&] { return probing.load(); }));
    for (int i = 0; i < 3; ++i) callers.emplace_back(call);
    const bool joined = eventually([&] { return cap().groups_probe.waiting() == 3; });
    release = true;
    for (auto& t : callers) t.join();
    ASSERT_TRUE(joined);
    EXPECT_EQ(machine.count_runs("whoami"), before + 1);

    // A hang ends at the probe's limit (without one it would last as long as the test).
    machine.set_program_delay("whoami", std::nullopt);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(direct_capture_available(machine, engine.elevation, cap()));
    const auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_GE(took, kGroupsProbeLimit);
    EXPECT_LT(took, kGroupsProbeLimit + testing::kWaitCeiling);
    machine.clear_program_delay("whoami");

    // Already elevated: true without asking whoami.
    machine.set_elevated(true);
    Elevation fresh;
    const int runs = machine.count_runs("whoami");
    EXPECT_TRUE(direct_capture_available(machine, fresh, cap()));
    EXPECT_EQ(machine.count_runs("whoami"), runs);
}

// ---- fps_enable_direct ----

TEST_F(LiveCapture, EnableDirectCases) {
    struct Case {
        const char* name;
        const char* language;
        bool member_already;
        bool elevated;
        bool refuse;
        bool ok;
        int prompts;
    };
    const Case cases[] = {
        {"new member", "en", false, false, false, true, 1},
        {"already a member, English", "en", true, false, false, true, 1},
        {"already a member, Spanish", "es", true, false, false, true, 1},
        {"already elevated", "en", false, true, false, true, 0},
        {"prompt refused", "es", false, false, true, false, 1},
    };
    for (const auto& c : cases) {
        testing::TempDir dir;
        testing::write_file(dir.path() / "machine.json", json{{"language", c.language}}.dump());
        simwin::SimMachine m(dir.path());
        m.set_elevated(c.elevated);
        if (c.refuse) m.set_consent(simwin::Consent::Refuse);
        if (c.member_already) {
            simwin::update_json(dir.path() / "groups.json",
                                [](json& g) { g["members"] = {"S-1-5-32-559"}; });
        }
        Database db(open_database(dir.path()).value());
        Elevation elevation;
        for (int run = 0; run < 2; ++run) {  // a second run records nothing new
            const auto r = fps_enable_direct(m, elevation, db);
            EXPECT_EQ(r.ok(), c.ok) << c.name << ": " << (r ? *r : r.error());
        }
        EXPECT_EQ(m.prompt_count(), c.prompts * 2) << c.name;
        EXPECT_EQ(simwin::is_group_member(m, "S-1-5-32-559"), c.ok) << c.name;
        auto conn = db.lock();
        const auto open = find_open_change(*conn, "fps:perf_group");
        EXPECT_EQ(open.has_value(), c.ok) << c.name;
        if (open) {
            EXPECT_EQ(open->title, "Usuario agregado a Performance Log Users (FPS sin UAC)");
            EXPECT_NE(open->backup.find("desktop-vantrel\\\\jugador"), std::string::npos)
                << open->backup;
        }
    }
}

// An apostrophe would close a single-quoted PowerShell string, so the name is turned down before a
// script is run or the user is asked.
TEST_F(LiveCapture, EnableDirectRefusesANameWithAnApostropheBeforeAnyPrompt) {
    testing::TempDir dir;
    testing::write_file(dir.path() / "machine.json", json{{"user", "o'brien"}}.dump());
    simwin::SimMachine m(dir.path());
    Database db(open_database(dir.path()).value());
    Elevation elevation;
    EXPECT_EQ(fps_enable_direct(m, elevation, db).error(), "Nombre de usuario no valido");
    EXPECT_EQ(m.prompt_count(), 0);
}

// ---- the elevated reader's file ----

class ElevatedFile : public LiveCapture {
  protected:
    fs::path csv = machine.dir() / "live.csv";
    const std::string header = "Application,ProcessID,FrameTime,CPUBusy,GPUBusy,DisplayLatency\r\n";
    std::string rows(int n, const char* ms) {
        std::string s;
        for (int i = 0; i < n; ++i) s += std::string("cod.exe,1,") + ms + ",3,6,10\r\n";
        return s;
    }
    void append(const std::string& bytes) {
        std::ofstream(csv, std::ios::app | std::ios::binary) << bytes;
    }
    std::atomic<bool> reader_ended = false;
    std::jthread run(std::uint64_t offset = 0) {
        cap().generation = 3;
        cap().stop = false;
        {
            std::lock_guard lock(cap().status_mutex);
            cap().status = FpsLiveStatus{};
            cap().status.active = true;
        }
        return std::jthread([this, offset](std::stop_token st) {
            ElevatedReader how{csv, 0, offset, std::chrono::milliseconds(20),
                               std::chrono::milliseconds(50)};
            presentmon_reader(machine, live(), 3, std::nullopt, how, st);
            reader_ended = true;
        });
    }
};

// A reader still running when a newer capture is launched ends by itself, counting nothing more
// and leaving the new capture active.
TEST_F(ElevatedFile, AReaderThatFindsANewerCaptureEndsWithoutEndingIt) {
    testing::write_file(csv, header + rows(3, "7.0"));
    auto reader = run();
    ASSERT_TRUE(eventually([&] { return status().frames_total == 3; }));
    {
        // The next launch, as start_capture marks it.
        std::lock_guard lock(cap().status_mutex);
        cap().generation = 4;
        cap().status = FpsLiveStatus{};
        cap().status.active = true;
    }
    append(rows(2, "7.0"));
    ASSERT_TRUE(eventually([&] { return reader_ended.load(); }));
    EXPECT_TRUE(status().active);
    EXPECT_EQ(status().frames_total, 0u);
}

TEST_F(ElevatedFile, AnUndeletedOldFileGivesNoOldFramesAndANewFileStartsOver) {
    // The old capture's file, still being written by its PresentMon: the reader starts at its
    // length, and what the old PresentMon adds (no header of this capture) gives no frame.
    testing::write_file(csv, header + rows(50, "7.0"));
    auto reader = run(fs::file_size(csv));
    append(rows(5, "7.0"));
    // A header and one row after them show when the reader has read past them: that row alone
    // counts.
    append(header + rows(1, "8.0"));
    ASSERT_TRUE(eventually([&] { return status().frames_total > 0; }));
    EXPECT_EQ(status().frames_total, 1u);
    // The new PresentMon creates its file anew: shorter than what was read, so from its start,
    // header first; its unfinished last line waits for its line feed.
    testing::write_file(csv, header + rows(3, "9.0") + "cod.exe,1,9");
    ASSERT_TRUE(eventually([&] { return status().frames_total == 4; }));
    append(".0,3,6,10\r\n");
    ASSERT_TRUE(eventually([&] { return status().frames_total == 5; }));
    cap().stop = true;
}

TEST_F(ElevatedFile, ABadByteDoesNotFreezeTheOffset) {
    // The byte 0xff cannot occur in UTF-8 text. The escape ends at the dot, which is no hex digit,
    // so the name still reads as one word with a single bad byte in it.
    testing::write_file(csv, header + rows(3, "7.0") + "cod\xff.exe,1,7.0,3,6,10\r\n");
    auto reader = run();
    ASSERT_TRUE(eventually([&] { return status().frames_total == 3; }));
    append(rows(4, "7.0"));
    // Three rows before the bad line and four after it make seven: the bad line is passed over
    // once, the good rows before it are not counted again, and the later ones are reached.
    EXPECT_TRUE(eventually([&] { return status().frames_total == 7; }));
    cap().stop = true;
}

}  // namespace
}  // namespace vantrel

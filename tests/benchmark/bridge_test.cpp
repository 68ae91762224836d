// The benchmark commands as the page reaches them: a simulated Windows machine, the engine's
// dispatcher and the loopback bridge, over HTTP.
#include <httplib.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>

#include "benchmark/commands.h"
#include "core/store.h"
#include "platform/simwin/machine.h"
#include "platform/simwin/powershell/cim.h"
#include "shell/shell.h"
#include "state/engine.h"
#include "state/snapshot.h"
#include "support/frame_logs.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

using Json = nlohmann::json;

namespace fs = std::filesystem;

// Each test gets a server of its own: the shell serves on a second thread while the test's thread
// plays the page. The members are destroyed in reverse order, so the dispatcher and the engine go
// before the shell, the state and the machine they were built on.
class OverTheBridge : public ::testing::Test {
  protected:
    void SetUp() override {
        machine_ = std::make_unique<simwin::SimMachine>(dir_ / "sim");
        simwin::set_machine_profile(*machine_, "nvidia_old");  // its monitor runs at 144 Hz
        auto db = open_database(data_dir(*machine_));
        ASSERT_TRUE(db) << db.error();
        state_ = std::make_unique<AppState>(std::make_shared<LiveState>(), std::move(*db),
                                            "competitive", false);
        shell_ = std::make_unique<shell::Shell>(*machine_, shell::generate_context());
        engine_.reset(new Engine{*machine_, *shell_, *state_, {}, {}, {}});
        // Work that the dispatcher hands off runs among the shell's own tasks.
        dispatcher_ = std::make_unique<Dispatcher>(
            [this](std::function<void()> task) { shell_->tasks().spawn(std::move(task)); });
        register_benchmark_commands(*dispatcher_, *engine_);
        // The commands are registered and this handler is set before the serving thread starts, so
        // no request can arrive while they are missing.
        shell_->set_invoke_handler([this](std::string_view name, ArgsText args, Reply reply) {
            return dispatcher_->invoke(name, std::move(args), std::move(reply));
        });
        // run_serve keeps its thread busy until it is asked to stop, so the address comes back
        // through this promise. Waiting on its future also ensures that the server has announced
        // itself before the first request.
        std::promise<std::string> announced;
        main_ = std::thread([&] {
            shell_->run_serve(0, [&](const std::string& url) { announced.set_value(url); });
        });
        const std::string url = announced.get_future().get();
        // The last colon is the one before the port, not the one after the scheme. For an address
        // ending in :5123/x, the text between colon and slash gives port 5123, and everything
        // before the slash is the origin.
        const auto colon = url.rfind(':');
        const auto slash = url.find('/', colon);
        port_ = std::stoi(url.substr(colon + 1, slash - colon - 1));
        origin_ = url.substr(0, slash);
        client_ = std::make_unique<httplib::Client>("127.0.0.1", port_);
        client_->set_read_timeout(60, 0);
        // The client does not follow redirects by default, so the 303 itself is seen here, with
        // the cookie it sets.
        auto res = client_->Get(url.substr(slash).c_str());
        ASSERT_TRUE(res);
        ASSERT_EQ(res->status, 303);
        const std::string set_cookie = res->get_header_value("Set-Cookie");
        // Only the name and value go back in a Cookie header, so the attributes after the first
        // semicolon are cut off. Without a semicolon the whole text is kept.
        cookie_ = set_cookie.substr(0, set_cookie.find(';'));
    }
    // The serving thread must have ended before the members are destroyed: it uses the shell, and
    // destroying a std::thread that is still joinable terminates the process.
    void TearDown() override {
        shell_->request_stop();
        if (main_.joinable()) main_.join();
    }

    // One command: (HTTP status, reply as JSON).
    std::pair<int, Json> invoke(const std::string& name, const Json& args = Json::object()) {
        httplib::Headers headers = {{"Origin", origin_}, {"Cookie", cookie_}};
        auto res =
            client_->Post(("/invoke/" + name).c_str(), headers, args.dump(), "application/json");
        EXPECT_TRUE(res) << name;
        // No answer at all gives status 0, which no HTTP reply has, so the caller's comparison
        // fails instead of reading a missing body.
        if (!res) return {0, Json()};
        return {res->status, Json::parse(res->body)};
    }

    // What the telemetry sampler adds each second.
    void tick(float cpu, float gpu_usage, float gpu_temp) {
        // Builds a full snapshot and converts it as a sample, so the RAM percentage is derived on
        // the way: 8192 of 16384 MB is 50 %.
        Snapshot s;
        s.cpu_usage = cpu;
        s.ram_total_mb = 16384;
        s.ram_used_mb = 8192;
        GpuSnapshot g;
        g.usage = gpu_usage;
        g.temp = gpu_temp;
        g.vram_used_mb = 4096;
        g.vram_total_mb = 8192;
        s.gpu = g;
        add_bench_sample(*state_->live, bench_sample_from_snapshot(s));
    }

    testing::TempDir dir_;
    std::unique_ptr<simwin::SimMachine> machine_;
    std::unique_ptr<AppState> state_;
    std::unique_ptr<shell::Shell> shell_;
    std::unique_ptr<Engine> engine_;
    std::unique_ptr<Dispatcher> dispatcher_;
    std::thread main_;
    int port_ = 0;
    std::string origin_;
    std::unique_ptr<httplib::Client> client_;
    std::string cookie_;
};

TEST_F(OverTheBridge, SessionsImportListAndDelete) {
    EXPECT_EQ(invoke("bench_list"), std::make_pair(200, Json::array()));

    // A session without a capture: the sampler's ticks only.
    EXPECT_EQ(invoke("bench_start", {{"label", "Verdansk 1440p"}}), std::make_pair(200, Json()));
    EXPECT_EQ(invoke("bench_start", {{"label", "otra"}}),
              std::make_pair(400, Json("Ya hay una captura en curso")));
    // Three ticks are the fewest that bench_stop accepts. Their averages are checked below: CPU
    // (40 + 50 + 60) / 3 = 50, GPU usage 98 and GPU temperature 71.
    tick(40, 97, 70);
    tick(50, 98, 71);
    tick(60, 99, 72);
    auto [code, status] = invoke("bench_status");
    EXPECT_EQ(code, 200);
    EXPECT_EQ(status["running"], true);
    EXPECT_EQ(status["samples"], 3);
    auto [stop_code, first] = invoke("bench_stop");
    ASSERT_EQ(stop_code, 200) << first;
    EXPECT_EQ(first["id"], 1);
    EXPECT_EQ(first["plan"], "Equilibrado");  // the simulated machine's active plan
    EXPECT_EQ(first["cpu_avg"], 50.0);
    EXPECT_EQ(first["gpu_avg"], 98.0);
    EXPECT_EQ(first["gpu_temp_avg"], 71.0);
    EXPECT_EQ(first["ram_avg_pct"], 50.0);
    EXPECT_TRUE(first["frames"].is_null());
    EXPECT_TRUE(first["analysis"].is_null());

    // Attach a frame log to it.
    const std::string log =
        testing::presentmon_v2_log(testing::steady_rows(1500, 1000.0f / 144.0f));
    // The log's steady frames of 1000 / 144, about 6.94 ms, match the simulated 144 Hz monitor,
    // which is why the analysis names the refresh rate as the source of the cap.
    auto [import_code, imported] = invoke("bench_import", {{"id", 1}, {"csv", log}});
    ASSERT_EQ(import_code, 200) << imported;
    EXPECT_EQ(imported["frames"]["frames"], 1500);
    EXPECT_EQ(imported["analysis"]["cap"]["source"], "refresh");
    EXPECT_EQ(imported["label"], "Verdansk 1440p");

    // A second run.
    EXPECT_EQ(invoke("bench_start", {{"label", "Rebirth"}}).first, 200);
    tick(30, 80, 65);
    tick(30, 80, 65);
    tick(30, 80, 65);
    EXPECT_EQ(invoke("bench_stop").first, 200);
    auto [list_code, runs] = invoke("bench_list");
    EXPECT_EQ(list_code, 200);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0]["label"], "Rebirth");
    // Newest first, so the earlier run is second. Comparing the whole record shows that the
    // import's reply is what was stored.
    EXPECT_EQ(runs[1], imported);

    // Bad input is refused with its text and changes nothing.
    struct Bad {
        Json args;
        const char* error;
    };
    const Bad bad[] = {
        {{{"id", 1}, {"csv", ""}}, "CSV vacio"},
        {{{"id", 1}, {"csv", "Application,ProcessID\ncod.exe,1\n"}},
         "No se encontro la columna MsBetweenPresents ni FrameTime. Exporta con PresentMon o "
         "CapFrameX."},
        {{{"id", 1}, {"csv", testing::presentmon_v2_log(testing::steady_rows(10, 16.0f))}},
         "Solo 10 frames validos; se necesitan al menos 30"},
        {{{"id", 77}, {"csv", log}}, "Prueba no encontrada"},
    };
    for (const Bad& b : bad)
        EXPECT_EQ(invoke("bench_import", b.args), std::make_pair(400, Json(b.error)));
    // Comparing the entire list, not just its size, would reveal a refused import that had altered
    // a run.
    EXPECT_EQ(invoke("bench_list").second, runs);
    EXPECT_EQ(invoke("bench_stop"), std::make_pair(400, Json("No hay captura en curso")));

    EXPECT_EQ(invoke("bench_delete", {{"id", 2}}), std::make_pair(200, Json()));
    // Deleting a run that is already gone succeeds as well, so a repeated request does no harm.
    EXPECT_EQ(invoke("bench_delete", {{"id", 2}}), std::make_pair(200, Json()));
    EXPECT_EQ(invoke("bench_list").second, Json::array({imported}));
}

}  // namespace
}  // namespace vantrel

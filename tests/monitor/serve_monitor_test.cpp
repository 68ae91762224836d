// The real executable on a new simulated machine: live telemetry, the inventory, the process
// commands and the sensors companion, through the loopback bridge.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <regex>
#include <thread>

#include "platform/host/host.h"
#include "platform/simwin/machine.h"
#include "platform/simwin/processes.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class Served : public ::testing::Test {
  protected:
    platform::HostPlatform host;
    testing::TempDir tmp;
    fs::path sim = tmp.path() / "sim";
    std::unique_ptr<platform::Child> child;
    int port = 0;
    httplib::Headers headers;
    std::chrono::steady_clock::time_point launched;

    void SetUp() override {
        ::setenv("VANTREL_SIM_DIR", sim.c_str(), 1);
        auto spawned = host.spawn(std::string(VANTREL_BINARY_DIR) + "/vantrel", {"--serve"});
        ASSERT_TRUE(std::holds_alternative<std::unique_ptr<platform::Child>>(spawned));
        child = std::move(std::get<std::unique_ptr<platform::Child>>(spawned));
        std::string out;
        while (out.find('\n') == std::string::npos) {
            const std::string chunk = child->read_some(4096);
            if (chunk.empty()) break;
            out += chunk;
        }
        launched = std::chrono::steady_clock::now();
        std::smatch m;
        ASSERT_TRUE(std::regex_search(
            out, m, std::regex(R"(VANTREL_URL=http://127\.0\.0\.1:(\d+)(/\?t=[0-9a-f]{64}))")));
        port = std::stoi(m[1]);
        httplib::Client c("127.0.0.1", port);
        auto login = c.Get(std::string(m[2]).c_str());
        ASSERT_TRUE(login);
        const std::string cookie = login->get_header_value("Set-Cookie");
        headers = {{"Cookie", cookie.substr(0, cookie.find(';'))},
                   {"Origin", "http://127.0.0.1:" + std::to_string(port)}};
    }
    void TearDown() override {
        if (child) {
            ::kill(static_cast<pid_t>(child->pid()), SIGTERM);
            child->wait();
        }
    }
    std::pair<int, json> call(const std::string& name, const json& args = json::object()) {
        httplib::Client c("127.0.0.1", port);
        c.set_read_timeout(60);
        auto r = c.Post(("/invoke/" + name).c_str(), headers, args.dump(), "application/json");
        if (!r) return {0, nullptr};
        return {r->status, json::parse(r->body)};
    }
};

std::pair<std::uint64_t, std::uint64_t> host_cpu() {
    platform::HostPlatform h;
    const auto t = h.cpu_times().at(0);
    return {t.total - t.idle, t.total};
}

TEST_F(Served, LiveTelemetryFromTheRealHostOnceASecond) {
    // Within two seconds the history holds samples.
    json history;
    while (std::chrono::steady_clock::now() - launched < std::chrono::seconds(2)) {
        history = call("get_history").second;
        if (!history.empty()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_FALSE(history.empty());
    platform::HostPlatform h;
    EXPECT_EQ(history[0]["cpu_per_core"].size(), h.cpu_times().size() - 1);

    // The "snapshot" event, once a second, while this machine is kept busy on two processors;
    // the engine's load matches what the host itself reports over the same time.
    std::atomic<bool> stop{false};
    std::vector<std::thread> burners;
    for (int i = 0; i < 2; ++i) {
        burners.emplace_back([&] {
            volatile double x = 0;
            while (!stop) x = x + 1;
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto before = host_cpu();
    std::string stream;
    {
        httplib::Client c("127.0.0.1", port);
        const auto start = std::chrono::steady_clock::now();
        c.Get("/events", headers, [&](const char* d, std::size_t n) {
            stream.append(d, n);
            return std::chrono::steady_clock::now() - start < std::chrono::milliseconds(4200);
        });
    }
    const auto after = host_cpu();
    stop = true;
    for (auto& t : burners) t.join();

    std::vector<double> loads;
    std::size_t at = 0;
    while ((at = stream.find("event: snapshot\ndata: ", at)) != std::string::npos) {
        at += 22;
        auto s = json::parse(stream.substr(at, stream.find('\n', at) - at));
        loads.push_back(s["cpu_usage"].get<double>());
    }
    EXPECT_GE(loads.size(), 3u);
    EXPECT_LE(loads.size(), 5u);
    ASSERT_FALSE(loads.empty());
    double engine = 0;
    for (double l : loads) engine += l;
    engine /= static_cast<double>(loads.size());
    const double measured = 100.0 * static_cast<double>(after.first - before.first) /
                            static_cast<double>(after.second - before.second);
    EXPECT_NEAR(engine, measured, 15.0);
    EXPECT_GT(engine, 100.0 / static_cast<double>(h.cpu_times().size() -
                                                  1));  // at least one busy processor

    auto [status, snap] = call("get_snapshot");
    EXPECT_EQ(status, 200);
    EXPECT_EQ(snap["gpu"]["name"], "NVIDIA GeForce RTX 4070");
    EXPECT_EQ(snap["health"]["label"].is_string(), true);
}

TEST_F(Served, InventoryAndProcessCommands) {
    auto [hs, hw] = call("get_hardware");
    ASSERT_EQ(hs, 200);
    EXPECT_EQ(hw["cpu"]["name"], "AMD Ryzen 7 7800X3D 8-Core Processor");
    EXPECT_EQ(hw["gpus"][0]["vendor"], "NVIDIA");

    json rows;
    for (int i = 0; i < 30 && rows.empty(); ++i) {
        rows = call("get_processes").second;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_FALSE(rows.empty());
    for (const auto& r : rows) {
        EXPECT_NE(r["name"], "test_monitor");  // the host's processes are not the machine's
        EXPECT_NE(r["name"], "bash");
    }

    auto [es, ended] = call("end_process", {{"name", "Spotify.exe"}});
    EXPECT_EQ(es, 200);
    EXPECT_EQ(ended, 4);
    simwin::SimMachine view(sim);
    for (const auto& p : view.processes()) EXPECT_NE(p.name, "Spotify.exe");
    auto [ps, protected_text] = call("end_process", {{"name", "explorer.exe"}});
    EXPECT_EQ(ps, 400);
    EXPECT_EQ(protected_text,
              "explorer.exe es un proceso protegido y no se puede cerrar desde la aplicacion");
    auto [ss, changed] = call("set_priority", {{"name", "chrome.exe"}, {"class", "belownormal"}});
    EXPECT_EQ(ss, 200);
    EXPECT_EQ(changed, 11);
}

TEST_F(Served, SensorsCompanionReceivesDataOnceEnabledAndEndsWithTheEngine) {
    auto [es, enabled] = call("sensors_enable");
    ASSERT_EQ(es, 200) << enabled;
    EXPECT_EQ(enabled, "Sensores avanzados activados.");
    json status;
    for (int i = 0; i < 50; ++i) {
        status = call("sensors_status").second;
        if (status["receiving_data"] == true) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(status["enabled"], true);
    EXPECT_EQ(status["receiving_data"], true);
    EXPECT_GT(status["sensor_count"].get<int>(), 0);

    // The next sensor cycle (every five seconds) brings the companion's figures into the samples.
    json snap;
    for (int i = 0; i < 80; ++i) {
        snap = call("get_snapshot").second;
        if (snap["temp_source"] == "Sensores avanzados de Vantrel") break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(snap["temp_source"], "Sensores avanzados de Vantrel");
    EXPECT_TRUE(snap["cpu_power_w"].is_number());

    simwin::SimMachine view(sim);
    ASSERT_EQ(simwin::host_children_named(view, "VantrelSensors").size(), 1u);
    ::kill(static_cast<pid_t>(child->pid()), SIGTERM);
    child->wait();
    child.reset();
    bool gone = false;
    for (int i = 0; i < 40 && !gone; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        gone = simwin::host_children_named(view, "VantrelSensors").empty();
    }
    EXPECT_TRUE(gone);
}

}  // namespace
}  // namespace vantrel

// The real executable on a new simulated machine: live telemetry, the inventory, the process
// commands and the sensors companion, through the loopback bridge.
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <thread>

#include "platform/host/host.h"
#include "platform/simwin/machine.h"
#include "platform/simwin/processes.h"
#include "platform/simwin/programs.h"
#include "platform/simwin/services.h"
#include "support/served.h"
#include "support/tls_site.h"
#include "support/wait.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class Served : public testing::ServedEngine {};

std::pair<std::uint64_t, std::uint64_t> host_cpu() {
    platform::HostPlatform h;
    const auto t = h.cpu_times().at(0);
    return {t.total - t.idle, t.total};
}

TEST_F(Served, LiveTelemetryFromTheRealHostOnceASecond) {
    // The history fills once the sampler has ticked.
    json history;
    ASSERT_TRUE(testing::eventually([&] {
        history = call("get_history").second;
        return history.is_array() && !history.empty();
    }));
    platform::HostPlatform h;
    EXPECT_EQ(history[0]["cpu_per_core"].size(), h.cpu_times().size() - 1);

    // The "snapshot" event, once a second, while this machine is kept busy on two processors.
    // The host's own figures are read as the first and the last of five events arrive, so the
    // engine's load over the four ticks in between covers the same time.
    std::atomic<bool> stop{false};
    std::vector<std::thread> burners;
    for (int i = 0; i < 2; ++i) {
        burners.emplace_back([&] {
            volatile double x = 0;
            while (!stop) x = x + 1;
        });
    }
    std::vector<json> snapshots;
    std::pair<std::uint64_t, std::uint64_t> before{}, after{};
    {
        httplib::Client c("127.0.0.1", port);
        c.set_read_timeout(testing::kWaitCeiling.count());
        std::string stream;
        c.Get("/events", headers, [&](const char* d, std::size_t n) {
            stream.append(d, n);
            for (std::size_t at;
                 (at = stream.find("event: snapshot\ndata: ")) != std::string::npos;) {
                const std::size_t end = stream.find('\n', at + 22);
                if (end == std::string::npos) break;
                snapshots.push_back(json::parse(stream.substr(at + 22, end - at - 22)));
                stream.erase(0, end + 1);
                if (snapshots.size() == 1) before = host_cpu();
                if (snapshots.size() == 5) {
                    after = host_cpu();
                    return false;
                }
            }
            return true;
        });
    }
    stop = true;
    for (auto& t : burners) t.join();
    ASSERT_EQ(snapshots.size(), 5u);

    // One tick a second: the snapshots' own times, one after the other.
    for (std::size_t i = 1; i < snapshots.size(); ++i) {
        const auto gap =
            snapshots[i]["ts"].get<std::int64_t>() - snapshots[i - 1]["ts"].get<std::int64_t>();
        EXPECT_GE(gap, 800) << i;
        EXPECT_LE(gap, 2000) << i;
    }
    double engine = 0;
    for (std::size_t i = 1; i < snapshots.size(); ++i)
        engine += snapshots[i]["cpu_usage"].get<double>();
    engine /= static_cast<double>(snapshots.size() - 1);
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
    ASSERT_TRUE(testing::eventually([&] {
        rows = call("get_processes").second;
        return rows.is_array() && !rows.empty();
    }));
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

// Start-up entries and services of a new machine, and the machine changed while it serves.
TEST_F(Served, StartupItemsAndServices) {
    auto [ss, startup] = call("startup_items");
    ASSERT_EQ(ss, 200);
    ASSERT_TRUE(startup.is_array());
    ASSERT_FALSE(startup.empty());
    EXPECT_EQ(startup[0],
              (json{{"name", "Spotify"},
                    {"command", "\"C:\\Users\\" + simwin::SimMachine(sim).user_name() +
                                    "\\AppData\\Roaming\\Spotify\\Spotify.exe\" /background"},
                    {"scope", "usuario"},
                    {"enabled", true},
                    {"protected", false},
                    {"heavy_hint", true}}));
    auto [vs, services] = call("services");
    ASSERT_EQ(vs, 200);
    EXPECT_EQ(services.size(), 4u);

    simwin::SimMachine view(sim);
    simwin::set_sim_services(view, {{"RetailDemo", "Servicio de demostracion", "Auto", "Stopped"}});
    EXPECT_EQ(call("services").second,
              json::parse(R"([{"name":"RetailDemo","display":"Servicio de demostracion",)"
                          R"("start_mode":"Auto","state":"Stopped"}])"));
    simwin::set_services_query_output(view, "no es JSON");
    EXPECT_EQ(call("services"), std::make_pair(200, json::array()));
}

TEST_F(Served, SensorsCompanionReceivesDataOnceEnabledAndEndsWithTheEngine) {
    // PawnIO's release page on the machine's network, with its signed installer.
    testing::TestCa ca;
    testing::TlsSite github{ca, {"github.com"}};
    const std::string pawnio = simwin::simulated_installer(0, "pawnio");
    github.file("/namazso/PawnIO.Setup/releases/latest/download/PawnIO_setup.exe", pawnio);
    github.start();
    {
        simwin::SimMachine setup(sim);
        simwin::sign_file(setup, pawnio, {"Valid", "CN=namazso", "CN=Test Issuer", "AB12"});
        github.attach(setup, ca);
    }
    auto [es, enabled] = call("sensors_enable");
    ASSERT_EQ(es, 200) << enabled;
    EXPECT_EQ(enabled, "Sensores avanzados activados.");
    json status;
    EXPECT_TRUE(testing::eventually([&] {
        status = call("sensors_status").second;
        return status.is_object() && status["receiving_data"] == true;
    }));
    EXPECT_EQ(status["enabled"], true);
    EXPECT_EQ(status["receiving_data"], true);
    EXPECT_GT(status["sensor_count"].get<int>(), 0);

    // The next sensor cycle (every five seconds) brings the companion's figures into the samples.
    json snap;
    EXPECT_TRUE(testing::eventually([&] {
        snap = call("get_snapshot").second;
        return snap.is_object() && snap["temp_source"] == "Sensores avanzados de Vantrel";
    }));
    EXPECT_EQ(snap["temp_source"], "Sensores avanzados de Vantrel");
    EXPECT_TRUE(snap["cpu_power_w"].is_number());

    simwin::SimMachine view(sim);
    ASSERT_EQ(simwin::host_children_named(view, "VantrelSensors").size(), 1u);
    stop();
    EXPECT_TRUE(testing::eventually(
        [&] { return simwin::host_children_named(view, "VantrelSensors").empty(); }));
}

}  // namespace
}  // namespace vantrel

// The real executable on a new simulated machine, through the loopback bridge: the analysis
// once the sampler has ticked, with the machine's own inventory, catalogue and advice.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "platform/host/host.h"
#include "platform/simwin/store.h"
#include "support/served.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

class ServedAnalysis : public testing::ServedEngine {
  protected:
    void SetUp() override {
        fs::create_directories(sim);
        simwin::write_file_atomic(
            sim / "volumes.json",
            R"({"volumes":[{"mount_point":"C:\\","total_bytes":500000000000,"free_bytes":50000000000},)"
            R"({"mount_point":"D:\\","total_bytes":512000000,"free_bytes":0}]})");
        ServedEngine::SetUp();
    }
    // In the order the engine wrote it.
    ordered_json ok(const std::string& name) { return ServedEngine::ok<ordered_json>(name); }
};

TEST_F(ServedAnalysis, TheAnalysisAfterTheFirstTicks) {
    // The sampler publishes the process groups before the tick's snapshot (and the GPU query
    // between them may take a while on a loaded machine): both must be there.
    ordered_json groups, snapshot;
    for (int i = 0; i < 100; ++i) {
        groups = ok("get_processes");
        snapshot = ok("get_snapshot");
        if (!groups.empty() && snapshot.is_object()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_FALSE(groups.empty());
    ASSERT_TRUE(snapshot.is_object());

    const ordered_json a = ok("analyze");
    std::vector<std::string> keys;
    for (const auto& [k, v] : a.items()) keys.push_back(k);
    ASSERT_EQ(keys, (std::vector<std::string>{"hardware", "tweaks", "findings", "hogs", "snapshot",
                                              "cpu"}));
    EXPECT_EQ(a["hardware"], ok("get_hardware"));
    EXPECT_EQ(a["tweaks"], ok("tweak_catalog"));
    EXPECT_EQ(a["cpu"], ok("cpu_advice"));
    ASSERT_TRUE(a["snapshot"].is_object());
    EXPECT_TRUE(a["snapshot"].contains("health"));
    EXPECT_LE(a["hogs"].size(), 10u);
    for (const auto& h : a["hogs"]) EXPECT_TRUE(h["can_close"].get<bool>());

    // Exactly 10 % free on C:, and a small D: that is never judged.
    std::vector<std::string> disks;
    for (const auto& f : a["findings"]) {
        std::vector<std::string> fk;
        for (const auto& [k, v] : f.items()) fk.push_back(k);
        EXPECT_EQ(fk, (std::vector<std::string>{"severity", "title", "detail"}));
        const std::string title = f["title"];
        if (title.starts_with("Disco "))
            disks.push_back(f["severity"].get<std::string>() + " " + title);
    }
    EXPECT_EQ(disks, (std::vector<std::string>{"medium Disco C:\\ con poco espacio (10% libre)"}));
}

}  // namespace
}  // namespace vantrel

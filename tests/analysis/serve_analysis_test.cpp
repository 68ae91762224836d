// The real executable on a new simulated machine, through the loopback bridge: the analysis
// once the sampler has ticked, with the machine's own inventory, catalogue and advice.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "platform/host/host.h"
#include "platform/simwin/store.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

class ServedAnalysis : public ::testing::Test {
  protected:
    platform::HostPlatform host;
    testing::TempDir tmp;
    fs::path sim = tmp.path() / "sim";
    std::unique_ptr<platform::Child> child;
    int port = 0;
    httplib::Headers headers;

    void SetUp() override {
        fs::create_directories(sim);
        simwin::write_file_atomic(
            sim / "volumes.json",
            R"({"volumes":[{"mount_point":"C:\\","total_bytes":500000000000,"free_bytes":50000000000},)"
            R"({"mount_point":"D:\\","total_bytes":512000000,"free_bytes":0}]})");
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
    ordered_json ok(const std::string& name) {
        httplib::Client c("127.0.0.1", port);
        c.set_read_timeout(60);
        auto r = c.Post(("/invoke/" + name).c_str(), headers, "{}", "application/json");
        if (!r) {
            ADD_FAILURE() << name << ": no answer";
            return nullptr;
        }
        EXPECT_EQ(r->status, 200) << name << ": " << r->body;
        return ordered_json::parse(r->body);
    }
};

TEST_F(ServedAnalysis, TheAnalysisAfterTheFirstTicks) {
    // The sampler builds the process groups on its second tick.
    ordered_json groups;
    for (int i = 0; i < 100; ++i) {
        groups = ok("get_processes");
        if (!groups.empty()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_FALSE(groups.empty());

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

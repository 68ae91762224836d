#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "app/setup.h"
#include "support/engine.h"

namespace vantrel {
namespace {

// A running child whose end we can see.
struct FakeChild : platform::Child {
    int* kills;
    explicit FakeChild(int* k) : kills(k) {}
    std::string read_some(std::size_t) override { return {}; }
    bool kill() override {
        ++*kills;
        return true;
    }
    std::optional<std::uint32_t> wait() override { return 0; }
    std::uint32_t pid() const override { return 1; }
};

class Hooks : public testing::SimEngine {
  protected:
    void SetUp() override { app.main.unminimize_ok = false; }  // failures are ignored
};

TEST_F(Hooks, SecondStartBringsTheWindowBackShowsAndFocusesItInOrder) {
    focus_main_window(app);
    EXPECT_EQ(app.main.calls, (std::vector<std::string>{"unminimize", "show", "focus"}));
    app.has_window = false;
    focus_main_window(app);  // no window: nothing happens
    EXPECT_EQ(app.main.calls.size(), 3u);
}

TEST_F(Hooks, SetupNamesTheWindowWithTheVersion) {
    setup_app(engine, ModuleSetup{std::make_shared<SetOnce>()});
    EXPECT_EQ(app.main.title, "Vantrel v" VANTREL_VERSION " \u00b7 By Orsadin");
}

TEST_F(Hooks, ExitEndsADirectCaptureAndMarksItFinished) {
    auto& cap = *state.live->capture;
    int kills = 0;
    cap.child = std::make_unique<FakeChild>(&kills);
    cap.elevated_pid = 42;
    cap.status.active = true;
    cap.status.fps = 144.0f;
    cap.status.low1_fps = 90.0f;
    cap.status.diag = LiveDiagnosis{};
    on_app_exit(engine);
    EXPECT_EQ(kills, 1);
    EXPECT_TRUE(cap.stop.load());
    EXPECT_EQ(cap.elevated_pid.load(), 0u);
    EXPECT_FALSE(cap.status.active);
    EXPECT_FALSE(cap.status.fps.has_value());
    EXPECT_FALSE(cap.status.diag.has_value());
    EXPECT_EQ(cap.status.low1_fps, 90.0f);  // the last figures stay for the page
    EXPECT_EQ(cap.child, nullptr);

    // No capture runs now: a second exit changes nothing visible.
    cap.status.error = "PresentMon se detuvo";
    on_app_exit(engine);
    EXPECT_EQ(kills, 1);
    EXPECT_TRUE(cap.stop.load());
    EXPECT_EQ(cap.elevated_pid.load(), 0u);
    EXPECT_FALSE(cap.status.active);
    EXPECT_FALSE(cap.status.fps.has_value());
    EXPECT_FALSE(cap.status.diag.has_value());
    EXPECT_EQ(cap.status.low1_fps, 90.0f);
    EXPECT_EQ(cap.status.error, "PresentMon se detuvo");
    EXPECT_EQ(cap.child, nullptr);
}

TEST_F(Hooks, AppVersionIsTheConfiguredVersionText) {
    // The project's version as the build defines it (CMake's project()).
    EXPECT_EQ(app.cfg.version.text(), VANTREL_VERSION);
    shell::Version v{1, 0, 0, "beta.1", "7"};
    EXPECT_EQ(v.text(), "1.0.0-beta.1+7");
}

// The interface's packages are versioned with the project, so that a new version is never
// half made.
TEST(ProjectVersion, TheInterfacePackagesCarryIt) {
    for (const char* package : {"ui/package.json", "e2e/package.json"}) {
        std::ifstream in(std::filesystem::path(VANTREL_SOURCE_DIR) / package);
        ASSERT_TRUE(in) << package;
        const auto doc = nlohmann::json::parse(in, nullptr, false);
        ASSERT_TRUE(doc.is_object()) << package;
        EXPECT_EQ(doc.value("version", std::string()), VANTREL_VERSION) << package;
    }
}

}  // namespace
}  // namespace vantrel

// The automatic mode's live capture, with the PresentMon stand-in running for real: single
// watcher passes start it for the game when no consent prompt is needed and none is active, and
// the game's end ends it.
#include <gtest/gtest.h>

#include "core/store.h"
#include "fps/capture.h"
#include "fps/live_capture.h"
#include "gameprofiles/auto_mode.h"
#include "gameprofiles/sampler_view.h"
#include "platform/simwin/presentmon.h"
#include "platform/simwin/processes.h"
#include "platform/simwin/users.h"
#include "support/engine.h"
#include "support/presentmon_engine.h"
#include "support/wait.h"

namespace vantrel {
namespace {

using testing::eventually;

// How the account may capture without a prompt, if at all.
enum class Access { None, Elevated, PerfGroup };

struct AccessCase {
    Access access;
    bool direct;
    const char* name;
};

void PrintTo(const AccessCase& c, std::ostream* os) {
    *os << c.name;
}

class AutoCapture : public testing::PresentMonEngine {
  protected:
    AutoWatcher watcher;

    void SetUp() override {
        PresentMonEngine::SetUp();
        cap().shipped_presentmon.set(shipped);
        state.auto_boost = true;
    }

    void grant(Access access) {
        if (access == Access::Elevated) machine.set_elevated(true);
        if (access == Access::PerfGroup) {
            ASSERT_TRUE(fps_enable_direct(machine, engine.elevation, state.db));
            simwin::sign_out_and_in(machine);
        }
    }
    // The game on the machine and in the sampler's view (its process groups and latest
    // snapshot), as the watcher finds it.
    void game(bool running) {
        simwin::set_game_running(machine, running);
        testing::show_game(live(), running);
    }
    std::vector<std::uint32_t> presentmons() { return simwin::running_presentmons(machine); }
};

class AutoCaptureAccess : public AutoCapture, public ::testing::WithParamInterface<AccessCase> {};

TEST_P(AutoCaptureAccess, StartsForTheGameOnlyWithoutAPromptAndEndsWithIt) {
    const auto& c = GetParam();
    grant(c.access);
    const int prompts = machine.prompt_count();
    game(true);
    auto_pass(engine, watcher);
    EXPECT_TRUE(watcher.applied) << "the profile is applied either way";
    EXPECT_EQ(machine.prompt_count(), prompts) << "the watcher never asks";
    if (!c.direct) {
        // The pass decides within itself: nothing was started behind it.
        EXPECT_EQ(engine.background.running(), 0u);
        EXPECT_FALSE(status().active);
        EXPECT_EQ(cap().generation.load(), 0u) << "no launch began";
        EXPECT_TRUE(presentmons().empty());
        return;
    }
    const auto started = status();
    EXPECT_TRUE(started.active);
    EXPECT_EQ(started.target, "cod.exe");
    EXPECT_EQ(started.mode, "directo");
    ASSERT_TRUE(frames_flow());
    EXPECT_EQ(presentmons().size(), 1u);

    // Later passes while the game runs start nothing, even once the user has stopped it.
    const auto generation = cap().generation.load();
    auto_pass(engine, watcher);
    EXPECT_EQ(cap().generation.load(), generation);
    ASSERT_EQ(*fps_stop(ctx), "Medicion detenida.");
    ASSERT_TRUE(eventually([&] { return presentmons().empty(); }));
    auto_pass(engine, watcher);
    EXPECT_FALSE(status().active);
    EXPECT_EQ(cap().generation.load(), generation);

    // The next run of the game gets a capture of its own, which ends with the game.
    game(false);
    auto_pass(engine, watcher);
    EXPECT_FALSE(watcher.applied);
    game(true);
    auto_pass(engine, watcher);
    EXPECT_EQ(cap().generation.load(), generation + 1);
    ASSERT_TRUE(frames_flow());
    game(false);
    EXPECT_TRUE(eventually([&] { return !status().active; }));
    EXPECT_TRUE(eventually([&] { return presentmons().empty(); }));
    EXPECT_GT(status().frames_total, 0u);
    EXPECT_EQ(status().error, std::nullopt);
    auto_pass(engine, watcher);
    EXPECT_FALSE(watcher.applied);
    EXPECT_EQ(machine.prompt_count(), prompts);
}

INSTANTIATE_TEST_SUITE_P(Access, AutoCaptureAccess,
                         ::testing::Values(AccessCase{Access::None, false, "NoRights"},
                                           AccessCase{Access::Elevated, true, "Elevated"},
                                           AccessCase{Access::PerfGroup, true,
                                                      "PerformanceLogUsers"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AutoCapture, ACaptureAlreadyActiveIsLeftAlone) {
    // Started from the page before the watcher sees the game: through a prompt, then directly.
    for (const bool direct : {false, true}) {
        SCOPED_TRACE(direct ? "direct" : "elevated");
        if (direct) grant(Access::PerfGroup);
        simwin::set_game_running(machine, true);
        ASSERT_TRUE(start_capture(ctx, "cod.exe"));
        ASSERT_TRUE(frames_flow());
        const auto before = status();
        const auto generation = cap().generation.load();
        const auto pids = presentmons();
        const int prompts = machine.prompt_count();

        game(true);
        auto_pass(engine, watcher);
        EXPECT_TRUE(watcher.applied);
        EXPECT_EQ(cap().generation.load(), generation);
        EXPECT_EQ(presentmons(), pids);
        EXPECT_EQ(machine.prompt_count(), prompts);
        const auto after = status();
        EXPECT_TRUE(after.active);
        EXPECT_EQ(after.mode, before.mode);
        EXPECT_GE(after.frames_total, before.frames_total);
        EXPECT_EQ(after.error, std::nullopt);

        // The game's end ends the page's capture too; the watcher only undoes its profile.
        game(false);
        EXPECT_TRUE(eventually([&] { return !status().active; }));
        EXPECT_TRUE(eventually([&] { return presentmons().empty(); }));
        auto_pass(engine, watcher);
        EXPECT_FALSE(watcher.applied);
    }
}

TEST_F(AutoCapture, NothingStartsWithoutTheGameAmongTheProcesses) {
    grant(Access::Elevated);
    // The snapshot shows the game, but the process list no longer holds it.
    game(true);
    {
        std::lock_guard lock(live().process_groups_mutex);
        live().process_groups.clear();
    }
    auto_pass(engine, watcher);
    EXPECT_TRUE(watcher.applied);
    EXPECT_FALSE(status().active);
    EXPECT_EQ(cap().generation.load(), 0u);
}

}  // namespace
}  // namespace vantrel

// The setup step: the PresentMon working copy, the sensors companion folder, the window title
// and the background threads.
#include <gtest/gtest.h>

#include <thread>

#include "app/setup.h"
#include "monitor/live_view.h"
#include "support/engine.h"
#include "support/wait.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using simwin::SimMachine;

// A machine whose file copy can be refused (a working copy locked by a running PresentMon).
struct LockableMachine : SimMachine {
    using SimMachine::SimMachine;
    bool refuse_copy = false;
    int copies = 0;
    std::optional<std::string> copy_file(const fs::path& from, const fs::path& to,
                                         bool fail) override {
        if (refuse_copy)
            return std::string("The process cannot access the file because it is being used");
        ++copies;
        return SimMachine::copy_file(from, to, fail);
    }
};

struct Start {
    LockableMachine machine;
    testing::RecordingApp app;
    AppState state;
    Engine engine;
    // The modules' state the setup step sets.
    ModuleSetup modules{std::make_shared<SetOnce>()};
    Start(const fs::path& sim, std::optional<fs::path> resources, bool refuse_copy = false)
        : machine(sim),
          state(std::make_shared<LiveState>(), open_database(data_dir(machine)).value(),
                "competitive", false),
          engine{machine, app, state, {}, {}, {}} {
        machine.refuse_copy = refuse_copy;
        app.resources = std::move(resources);
        setup_app(engine, modules);
    }
    fs::path chosen() {
        std::lock_guard lock(state.live->capture->presentmon_path_mutex);
        return state.live->capture->presentmon_path.value_or("(unset)");
    }
};

class Setup : public ::testing::Test {
  protected:
    testing::TempDir tmp;
    fs::path sim = tmp.path() / "sim";
    fs::path app_dir = tmp.path() / "app";
    fs::path resource = app_dir / "resources" / "presentmon" / "PresentMon.exe";

    fs::path copy() {
        return sim / "C" / "Users" / "Jugador" / "AppData" / "Local" / "Vantrel" / "runtime" /
               "PresentMon.exe";
    }
    void set_time(const fs::path& p, int seconds_ago) {
        fs::last_write_time(p,
                            fs::file_time_type::clock::now() - std::chrono::seconds(seconds_ago));
    }
};

TEST_F(Setup, TheWorkingCopyIsMadeOnceAndRefreshedWhenTheResourceChanges) {
    testing::write_file(resource, "presentmon-1");
    set_time(resource, 100);
    {
        Start first(sim, app_dir);
        EXPECT_EQ(first.chosen(), copy());
        EXPECT_EQ(*first.state.live->capture->shipped_presentmon.get(), resource);
        EXPECT_EQ(testing::read_file(copy()), "presentmon-1");
        EXPECT_EQ(first.machine.copies, 1);
    }
    {
        Start second(sim, app_dir);  // same size, not newer: kept
        EXPECT_EQ(second.chosen(), copy());
        EXPECT_EQ(second.machine.copies, 0);
    }
    testing::write_file(resource, "presentmon-2");  // an update of the same size, newer
    {
        Start updated(sim, app_dir);
        EXPECT_EQ(updated.machine.copies, 1);
        EXPECT_EQ(testing::read_file(copy()), "presentmon-2");
    }
    testing::write_file(copy(), "damaged");  // another size, even though newer
    {
        Start repaired(sim, app_dir);
        EXPECT_EQ(repaired.machine.copies, 1);
        EXPECT_EQ(testing::read_file(copy()), "presentmon-2");
    }
}

TEST_F(Setup, ARefusedCopyFallsBackToTheEarlierCopyOrTheResource) {
    testing::write_file(resource, "presentmon-new!");
    testing::write_file(copy(), "presentmon-old");
    {
        Start locked(sim, app_dir, /*refuse_copy=*/true);
        EXPECT_EQ(locked.chosen(), copy());
        EXPECT_EQ(testing::read_file(copy()), "presentmon-old");
    }
    fs::remove(copy());
    {
        Start locked(sim, app_dir, true);
        EXPECT_EQ(locked.chosen(), resource);
    }
}

TEST_F(Setup, WithoutTheResourceAnEarlierCopyOrNothing) {
    {
        Start none(sim, app_dir);
        EXPECT_EQ(none.chosen(), fs::path());
        EXPECT_EQ(*none.state.live->capture->shipped_presentmon.get(), fs::path());
    }
    testing::write_file(copy(), "left from an earlier installation");
    {
        Start leftover(sim, app_dir);
        EXPECT_EQ(leftover.chosen(), copy());
    }
    {
        Start no_folder(sim, std::nullopt);
        EXPECT_EQ(no_folder.chosen(), copy());
        EXPECT_EQ(*no_folder.modules.sensors_companion_dir->get(), fs::path());
    }
    // A folder in place of the resource file is no resource.
    fs::create_directories(resource);
    {
        Start folder(sim, app_dir);
        EXPECT_EQ(*folder.state.live->capture->shipped_presentmon.get(), fs::path());
    }
}

TEST_F(Setup, TheCompanionFolderCountsOnlyWithItsProgram) {
    const fs::path sensors = app_dir / "resources" / "sensors";
    fs::create_directories(sensors);
    {
        Start without(sim, app_dir);
        EXPECT_EQ(*without.modules.sensors_companion_dir->get(), fs::path());
    }
    testing::write_file(sensors / "VantrelSensors.exe", "x");
    {
        Start with(sim, app_dir);
        EXPECT_EQ(*with.modules.sensors_companion_dir->get(), sensors);
    }
}

TEST_F(Setup, TitleThenTheBackgroundThreadsStartSampling) {
    Start s(sim, testing::build_resources());
    EXPECT_EQ(s.app.main.title, "Vantrel v" VANTREL_VERSION " \u00b7 By Orsadin");
    ASSERT_TRUE(testing::eventually([&] { return s.app.event_count() >= 2; }));
    const auto events = s.app.events_so_far();
    EXPECT_EQ(events[0].first, "snapshot");
    EXPECT_EQ(events[0].second, get_history_json(*s.state.live).substr(1, events[0].second.size()));
    {
        std::lock_guard lock(s.state.live->sensor_readings_mutex);
        EXPECT_EQ(s.state.live->sensor_readings.temp_source,
                  "WMI ACPI (zona termica; puede no ser la temperatura del CPU)");
    }
    EXPECT_TRUE(s.engine.hardware.get());            // the warm-up filled the inventory's cache
    EXPECT_GE(s.machine.count_runs("schtasks"), 1);  // the task is looked for
    EXPECT_EQ(*s.modules.sensors_companion_dir->get(),
              testing::build_resources() / "resources" / "sensors");
}

}  // namespace
}  // namespace vantrel

// An engine on the simulated machine with this build's PresentMon stand-in in place, running for
// real: the shipped copy and the working copy, the capture's context as the page's commands build
// it, and after each test the capture ended and every stand-in stopped.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>

#include "core/store.h"
#include "fps/capture.h"
#include "fps/live_capture.h"
#include "platform/simwin/presentmon.h"
#include "platform/simwin/processes.h"
#include "support/engine.h"
#include "support/wait.h"

namespace vantrel::testing {

inline std::filesystem::path presentmon_standin() {
    return build_resources() / "resources" / "presentmon" / "PresentMon.exe";
}

class PresentMonEngine : public SimEngine {
  protected:
    std::filesystem::path shipped =
        machine.dir() / "app" / "resources" / "presentmon" / "PresentMon.exe";
    std::filesystem::path working = data_dir(machine) / "runtime" / "PresentMon.exe";
    CaptureContext ctx{machine,
                       engine.elevation,
                       live(),
                       engine.background,
                       [this] { return std::optional(shipped); },
                       [] { return std::optional<float>(144.0f); },
                       data_dir(machine)};

    CaptureShared& cap() { return *live().capture; }

    // Both copies in place, the capture pointed at the working one, the stand-in at 200 fps.
    void SetUp() override {
        for (const auto& p : {shipped, working}) {
            std::filesystem::create_directories(p.parent_path());
            std::filesystem::copy_file(presentmon_standin(), p,
                                       std::filesystem::copy_options::overwrite_existing);
        }
        {
            std::lock_guard lock(cap().presentmon_path_mutex);
            cap().presentmon_path = working;
        }
        simwin::set_presentmon_scenario(machine, {{"rate", 200}});
    }
    void TearDown() override {
        stop_capture(cap());
        engine.background.stop_and_join();
        simwin::stop_host_children(machine, "PresentMon.exe");
    }

    FpsLiveStatus status() {
        std::lock_guard lock(cap().status_mutex);
        return cap().status;
    }
    bool frames_flow(std::uint64_t above = 20) {
        return eventually([&] { return status().frames_total > above; });
    }
};

}  // namespace vantrel::testing

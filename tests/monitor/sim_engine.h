// An engine on a simulated machine in a temporary folder, for the monitoring tests.
#pragma once

#include <gtest/gtest.h>

#include <mutex>

#include "core/engine.h"
#include "core/startup.h"
#include "platform/simwin/machine.h"
#include "platform/simwin/monitor.h"
#include "support/temp_dir.h"

namespace vantrel::testing {

struct RecordingWindow : shell::Window {
    std::string title;
    bool set_title(const std::string& t) override {
        title = t;
        return true;
    }
    bool unminimize() override { return true; }
    bool show() override { return true; }
    bool set_focus() override { return true; }
};

// The shell as the engine sees it, recording the events it is asked to send.
struct RecordingApp : shell::App {
    shell::AppConfig cfg = shell::generate_context();
    RecordingWindow main;
    std::optional<std::filesystem::path> resources;
    std::mutex mutex;
    std::vector<std::pair<std::string, std::string>> events;

    bool emit(std::string_view event, std::string payload) override {
        std::lock_guard lock(mutex);
        events.emplace_back(std::string(event), std::move(payload));
        return true;
    }
    shell::Window* window(std::string_view label) override {
        return label == "main" ? &main : nullptr;
    }
    const shell::AppConfig& config() const override { return cfg; }
    std::optional<std::filesystem::path> resource_dir() const override { return resources; }
    std::size_t event_count() {
        std::lock_guard lock(mutex);
        return events.size();
    }
};

// The folder the build fills with the shipped stand-ins (build/resources/...).
inline std::filesystem::path build_resources() {
    return std::filesystem::path(VANTREL_BINARY_DIR);
}

class SimEngine : public ::testing::Test {
  protected:
    TempDir tmp;
    simwin::SimMachine machine{tmp.path() / "sim"};
    RecordingApp app;
    AppState state{std::make_shared<LiveState>(), open_database(data_dir(machine)).value(),
                   "competitive", false};
    Engine engine{machine, app, state, {}, {}, {}};

    LiveState& live() { return *state.live; }
};

}  // namespace vantrel::testing

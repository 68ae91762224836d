// An engine on a simulated machine in a temporary folder, with a shell that records what the
// engine asks of it.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "core/store.h"
#include "platform/simwin/machine.h"
#include "state/engine.h"
#include "support/temp_dir.h"
#include "support/undo.h"

namespace vantrel::testing {

// The main window: its requests in order ("title", "unminimize", "show", "focus").
struct RecordingWindow : shell::Window {
    std::vector<std::string> calls;
    std::string title;
    bool unminimize_ok = true;  // false: the request fails (callers ignore failures)
    bool set_title(const std::string& t) override {
        title = t;
        calls.push_back("title");
        return true;
    }
    bool unminimize() override {
        calls.push_back("unminimize");
        return unminimize_ok;
    }
    bool show() override {
        calls.push_back("show");
        return true;
    }
    bool set_focus() override {
        calls.push_back("focus");
        return true;
    }
};

// The shell as the engine sees it, recording the events it is asked to send.
struct RecordingApp : shell::App {
    shell::AppConfig cfg = shell::generate_context();
    RecordingWindow main;
    bool has_window = true;
    std::optional<std::filesystem::path> resources;
    std::mutex mutex;
    std::vector<std::pair<std::string, std::string>> events;

    bool emit(std::string_view event, std::string payload) override {
        std::lock_guard lock(mutex);
        events.emplace_back(std::string(event), std::move(payload));
        return true;
    }
    shell::Window* window(std::string_view label) override {
        return has_window && label == "main" ? &main : nullptr;
    }
    const shell::AppConfig& config() const override { return cfg; }
    std::optional<std::filesystem::path> resource_dir() const override { return resources; }
    std::atomic<int> restarts{0};
    void restart() override { ++restarts; }
    std::size_t event_count() {
        std::lock_guard lock(mutex);
        return events.size();
    }
    // A copy, for reading while background threads may still emit.
    std::vector<std::pair<std::string, std::string>> events_so_far() {
        std::lock_guard lock(mutex);
        return events;
    }
};

// The folder the build fills with the shipped stand-ins (build/resources/...).
inline std::filesystem::path build_resources() {
    return std::filesystem::path(VANTREL_BINARY_DIR);
}

class SimEngine : public ::testing::Test {
  protected:
    // The change log's restore table filled as the application's start fills it.
    SimEngine() { register_every_undo(); }

    TempDir tmp;
    simwin::SimMachine machine{tmp.path() / "sim"};
    RecordingApp app;
    AppState state{std::make_shared<LiveState>(), open_database(data_dir(machine)).value(),
                   "competitive", false};
    Engine engine{machine, app, state, {}, {}, {}};

    LiveState& live() { return *state.live; }
};

}  // namespace vantrel::testing

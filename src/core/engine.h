// What commands and background threads reach: the platform, the shell's application handle,
// the shared state and the values that live for the whole process.
#pragma once

#include "core/app_state.h"
#include "core/background.h"
#include "core/dispatch.h"
#include "core/programs.h"
#include "monitor/hardware.h"
#include "platform/platform.h"
#include "shell/app.h"

namespace vantrel {

struct Engine {
    platform::Platform& os;
    shell::App& app;
    AppState& state;
    // Whether the process runs as administrator, worked out once.
    Elevation elevation;
    // Set once by the setup step: the shipped PresentMon file and the sensors companion
    // folder (empty paths when they are not shipped).
    SetOnce presentmon_resource_path;
    SetOnce sensors_companion_dir;
    // The first hardware inventory that was gathered, kept for the life of the process.
    HardwareCache hardware{};
    // The threads the setup step starts; declared last, so that they end before the rest.
    Background background{};
};

// The commands of the application core.
void register_core_commands(Dispatcher& dispatcher, Engine& engine);

// Every module's commands.
void register_all_commands(Dispatcher& dispatcher, Engine& engine);

// The single-instance callback: brings the main window back, shows it and focuses it.
void focus_main_window(shell::App& app);
// The exit callback: stops a running frame capture.
void on_app_exit(Engine& engine);
// The setup step, run once on the main thread before the first command.
void setup_app(Engine& engine);

}  // namespace vantrel

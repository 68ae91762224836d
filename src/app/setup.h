// The setup step and the window hooks of the running application.
#pragma once

#include "app/commands.h"
#include "shell/app.h"
#include "state/engine.h"

namespace vantrel {

// The single-instance callback: brings the main window back, shows it and focuses it.
void focus_main_window(shell::App& app);
// The exit callback: stops a running frame capture.
void on_app_exit(Engine& engine);
// The setup step, run once on the main thread before the first command: works out the shipped
// programs' paths and hands them to the modules, then starts the background threads.
void setup_app(Engine& engine, const ModuleSetup& modules);

}  // namespace vantrel

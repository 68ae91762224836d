// The native window on Linux (WebKitGTK), with what its own tests and benchmarks need beyond
// `run_window`: the page's load and scripts run in it.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "shell/app.h"

namespace vantrel::shell {

class Shell;

class PageWindow : public Window {
  public:
    // Runs a script in the page (any thread; it runs on the main thread).
    virtual void evaluate(std::string script) = 0;
    // Closes the window, which ends the main loop (any thread).
    virtual void close() = 0;
};

struct WindowOptions {
    // The page's stored data (local storage) lives below this folder.
    std::filesystem::path data_dir;
    // The folder of the window's module of WebKit's web process, the road of long arguments;
    // without it they come as script messages.
    std::filesystem::path extension_dir;
    // Called on the main thread each time the page has finished loading.
    std::function<void(PageWindow&)> on_page_loaded;
};

// Opens the window and runs the GTK main loop as the shell's main loop until the window is
// closed or the process is asked to end (SIGINT, SIGTERM, SIGHUP); then runs the exit step.
// Answers the exit code: 1 when no window can be opened (no display).
int run_gtk_window(Shell& shell, const WindowOptions& options);

}  // namespace vantrel::shell

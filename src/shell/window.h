// The native window of this build, on the loopback bridge or its own transport: WebKitGTK on
// Linux (src/shell/gtk), the system's Edge in app mode on Windows (src/shell/win).
#pragma once

#include <filesystem>

#include "platform/platform.h"
#include "shell/shell.h"

namespace vantrel::shell {

// Opens the page in the application's window and runs until the user closes it. `data_dir` is
// the application's data folder (the window may keep files of its own there). Answers the
// process's exit code.
int run_window(Shell& shell, platform::Platform& os, const std::filesystem::path& data_dir);

}  // namespace vantrel::shell

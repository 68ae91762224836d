// What commands and background threads reach: the platform, the shell's application handle,
// the shared state and the values that live for the whole process. Every module receives it;
// the start-up builds it.
#pragma once

#include "core/background.h"
#include "core/programs.h"
#include "platform/platform.h"
#include "shell/app.h"
#include "state/app_state.h"
#include "state/hardware_info.h"

namespace vantrel {

struct Engine {
    platform::Platform& os;
    shell::App& app;
    AppState& state;
    // Whether the process runs as administrator, worked out once.
    Elevation elevation;
    // The first hardware inventory that was gathered, kept for the life of the process.
    HardwareCache hardware{};
    // The threads the setup step starts; declared last, so that they end before the rest.
    Background background{};
};

}  // namespace vantrel

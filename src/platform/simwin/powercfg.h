// The simulated machine's `powercfg`: the power schemes, kept in "power.json" of the machine's
// folder ({"active": GUID, "plans": [{"guid", "name"}], "fail": optional text}). A Spanish
// Windows: its lines are Spanish and written in the console's code page.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

namespace vantrel::simwin {

class SimMachine;

// powercfg /getactivescheme
platform::ProgramExit powercfg_program(SimMachine& m, const std::vector<std::string>& args);

}  // namespace vantrel::simwin

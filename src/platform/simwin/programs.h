// The programs of the simulated machine.
#pragma once

namespace vantrel::simwin {

class SimMachine;

// Installs the machine's built-in programs (powershell and the others).
void add_builtin_programs(SimMachine& machine);

}  // namespace vantrel::simwin

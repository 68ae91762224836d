// The programs of the simulated machine.
#pragma once

namespace vantrel::simwin {

class SimMachine;

// Installs the machine's built-in programs (powershell and the others).
void add_builtin_programs(SimMachine& machine);
// powercfg: the active power scheme.
void add_powercfg_program(SimMachine& machine);

}  // namespace vantrel::simwin

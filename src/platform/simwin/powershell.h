// The simulated machine's PowerShell: it recognises the engine's scripts by their own texts
// and runs them against the machine's state. A script it does not know fails with exit code 1
// and a clear message on standard error.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace vantrel::simwin {

class SimMachine;

// A terminating error: the script stops there.
struct PsError {
    std::string message;
    std::string command;  // the cmdlet that raised it ("Start-Process"), or empty for `throw`
};

// What a recognised script did.
struct PsRun {
    std::string out;               // the success stream, line by line
    std::optional<PsError> error;  // its first error
    std::optional<int> exit_code;  // an explicit `exit n`
};

struct PsEnv {
    SimMachine& machine;
    bool elevated;  // the PowerShell process runs as administrator
};

// A recogniser of one family of scripts: none when the script is not one of its own.
using PsHandler = std::function<std::optional<PsRun>(PsEnv&, std::string_view script)>;

// Reads a single-quoted literal (as `ps_quote` writes it) at `pos`; advances `pos` past it.
std::optional<std::string> read_ps_literal(std::string_view s, std::size_t& pos);
// The whole text is one literal.
std::optional<std::string> whole_ps_literal(std::string_view s);

// The program "powershell": its command line in, its exit code and streams out.
platform::ProgramExit run_powershell_program(SimMachine& machine,
                                             const std::vector<std::string>& args,
                                             bool elevated);

// The recognisers of every module, in the order they are asked.
const std::vector<PsHandler>& ps_handlers();

// Recognisers of the core's own scripts (elevation check and the plain building blocks).
void add_core_scripts(std::vector<PsHandler>& handlers);

}  // namespace vantrel::simwin

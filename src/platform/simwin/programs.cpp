// The simulated machine's programs and PowerShell recognisers, one line per area.
#include "platform/simwin/programs.h"

#include "platform/simwin/machine.h"
#include "platform/simwin/monitor.h"
#include "platform/simwin/powershell.h"

namespace vantrel::simwin {

const std::vector<PsHandler>& ps_handlers() {
    static const std::vector<PsHandler> handlers = [] {
        std::vector<PsHandler> h;
        add_core_scripts(h);
        add_monitor_scripts(h);
        return h;
    }();
    return handlers;
}

void add_builtin_programs(SimMachine& machine) {
    machine.add_program("powershell", [](SimMachine& m, const std::vector<std::string>& args) {
        return run_powershell_program(m, args, m.elevated());
    });
    add_powercfg_program(machine);
    add_monitor_programs(machine);
}

}  // namespace vantrel::simwin

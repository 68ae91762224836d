// Processes: the priority class of every process of a name.
#include "platform/simwin/powershell/scripts/areas.h"

#include "platform/simwin/processes.h"

namespace vantrel::simwin {

namespace {

// ---- processes: a priority class for every process of a name; prints how many took it ----

constexpr std::string_view kPriority =
    R"ps($n=0; Get-Process -Name «literal:name» -ErrorAction SilentlyContinue | ForEach-Object { )ps"
    R"ps(try { $_.PriorityClass=«literal:class»; $n++ } catch {} }; $n)ps";

PsRun priority(PsEnv& env, const Slots& s) {
    const int n = set_sim_priority(env.machine, s["name"], s["class"], env.elevated);
    return output(std::to_string(n) + "\r\n");
}
std::optional<std::string> refuse_priority(const Slots& s) {
    if (is_priority_class(s["class"])) return std::nullopt;
    return "clase de prioridad desconocida: " + s["class"];
}

}  // namespace

void add_processes_scripts(ScriptTable& t) {
    t.add("la prioridad de procesos", kPriority, priority, refuse_priority);
}

}  // namespace vantrel::simwin

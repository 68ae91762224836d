// The script table by the Windows area each script belongs to, as the rest of the simulated
// machine is split: each area's file holds its script texts and what they do, and adds them to
// the table in the order the table keeps them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/simwin/powershell/scripts.h"

namespace vantrel::simwin {

class ScriptTable {
  public:
    using Run = PsRun (*)(PsEnv&, const Slots&);
    using Refuse = std::optional<std::string> (*)(const Slots&);

    explicit ScriptTable(std::vector<PsScript>& scripts) : scripts_(scripts) {}
    void add(std::string_view name, std::string_view text, Run run, Refuse refuse = nullptr) {
        scripts_.push_back(PsScript{name, Template(text), run, refuse});
    }

  private:
    std::vector<PsScript>& scripts_;
};

void add_program_scripts(ScriptTable& t);
void add_cim_scripts(ScriptTable& t);
void add_processes_scripts(ScriptTable& t);
void add_system_restore_scripts(ScriptTable& t);
void add_schtasks_scripts(ScriptTable& t);
void add_registry_scripts(ScriptTable& t);
void add_services_scripts(ScriptTable& t);
void add_launchers_scripts(ScriptTable& t);
void add_drivers_scripts(ScriptTable& t);
void add_presentmon_scripts(ScriptTable& t);
void add_users_scripts(ScriptTable& t);

}  // namespace vantrel::simwin

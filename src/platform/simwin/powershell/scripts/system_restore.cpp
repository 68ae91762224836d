// System Restore: the engine's own restore point.
#include "platform/simwin/powershell/scripts/areas.h"

#include "platform/simwin/system_restore.h"

namespace vantrel::simwin {

namespace {

using std::string_literals::operator""s;

// ---- System Restore: a point of the engine's own, checked by its SequenceNumber ----

std::string restore_point_text() {
    return R"ps(Enable-ComputerRestore -Drive «literal:root»; $before = [int64](Get-ComputerRestorePoint )ps"
           R"ps(| Select-Object -Last 1).SequenceNumber; Checkpoint-Computer -Description )ps"
           R"ps(«literal:description» -RestorePointType MODIFY_SETTINGS -WarningAction )ps"
           R"ps(SilentlyContinue; $rp = Get-ComputerRestorePoint | Select-Object -Last 1; )ps"
           R"ps(if(-not $rp -or [int64]$rp.SequenceNumber -le $before -or $rp.Description -cne )ps"
           R"ps(«literal:description»){ throw ')ps"s +
           std::string(kNoRestorePoint) + "' }";
}

PsRun restore_point(PsEnv& env, const Slots& s) {
    return run_restore_point_script(env, s["root"], s["description"]);
}

}  // namespace

void add_system_restore_scripts(ScriptTable& t) {
    t.add("el punto de restauracion", restore_point_text(), restore_point);
}

}  // namespace vantrel::simwin

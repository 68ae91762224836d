// System Restore of the simulated machine, kept in "restore.json" of its folder:
//   {"protection": {"C:": false},            the fixed drives and whether each is protected
//    "points": [{"SequenceNumber", "Description", "CreationTime", "RestorePointType"}],
//    "last_sequence": n,                      the last number given (numbers are never reused)
//    "throttle": true,                        one point per 24 hours (Windows' default)
//    "fail": "text"}                          Checkpoint-Computer fails with this message
// Every member may be missing: a new machine has drive C: unprotected, no points and the
// throttle on. CreationTime is a WMI date in UTC ("20250301130509.000000+000").
//
// What the machine's PowerShell does with it: Enable-ComputerRestore turns a drive's protection
// on; Checkpoint-Computer makes a point only while the system drive C: is protected and, under
// the throttle, no point is younger than 24 hours (otherwise it warns and makes none, and the
// script goes on); Get-ComputerRestorePoint lists the points, oldest first.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/simwin/powershell/program.h"

namespace vantrel::simwin {

class SimMachine;

struct RestorePoint {
    std::int64_t sequence = 0;
    std::string description;
    std::string creation_time;  // WMI date, UTC
    int type = 12;              // MODIFY_SETTINGS
};

std::vector<RestorePoint> restore_points(SimMachine& m);
// A point made `age` ago, as Windows or another program would have made it.
void add_restore_point(SimMachine& m, const std::string& description,
                       std::chrono::system_clock::duration age);
// none: the drive is not one of the machine's fixed drives.
std::optional<bool> restore_protection(SimMachine& m, const std::string& drive);
void set_restore_protection(SimMachine& m, const std::string& drive, bool on);
void set_restore_throttle(SimMachine& m, bool on);
void set_restore_failure(SimMachine& m, std::optional<std::string> message);

// The WMI date of an instant, in UTC.
std::string wmi_date(std::chrono::system_clock::time_point at);

// The message the engine's restore-point script throws when no new point of its own exists.
inline constexpr std::string_view kNoRestorePoint =
    "Windows no creo el punto (limite de frecuencia de 24 h o Proteccion del sistema "
    "desactivada).";

// The engine's restore-point script: protection on for `root`, the newest SequenceNumber read,
// Checkpoint-Computer with `description`, and the check that the newest point is newer than
// that one and bears exactly `description`.
PsRun run_restore_point_script(PsEnv& env, const std::string& root, const std::string& description);

}  // namespace vantrel::simwin

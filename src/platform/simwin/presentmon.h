// PresentMon on the simulated machine: the stand-in program (tools/presentmon) started for
// real, the PowerShell scripts that start it through the consent prompt and stop its session,
// Windows' command-line splitting that Start-Process's argument text goes through, and the
// scenario in the machine's state that decides the frames it writes.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/simwin/powershell/program.h"

namespace vantrel::simwin {

class SimMachine;

// A command-line text split into arguments by Windows' rules (CommandLineToArgvW for the
// arguments after the program name).
std::vector<std::string> split_windows_command_line(std::string_view line);

// The frames the stand-in writes (presentmon/scenario.json); an empty object is the default
// (144 frames a second, GPU-bound). Keys: "gold" (a frame log replayed for the target) and
// "gold_process" (the process of that log whose rows are the target's; the target's name when
// absent),
// "rate", "jitter", "cap", "stutter_every_s", "stutter_ms", "bound" ("gpu" or "cpu"),
// "composed", "vsync", "stall_after_s", "stall_s", "reject_every", "lead_lines",
// "bad_byte_every", "die_after_frames", "file_delay_ms", "split_lines", "eol" ("crlf" or
// "lf"), "bom".
void set_presentmon_scenario(SimMachine& m, const nlohmann::json& scenario);

// The stand-in processes now running (their ids).
std::vector<std::uint32_t> running_presentmons(SimMachine& m);

// `$p=Start-Process -FilePath <exe> -ArgumentList <text> -Verb RunAs -WindowStyle Hidden
// -PassThru; if($null -eq $p){exit 1}; $p.Id`.
PsRun start_presentmon_elevated(PsEnv& env, const std::string& exe, const std::string& arguments);
// `$p=Start-Process -FilePath powershell -ArgumentList '-NoProfile','-NonInteractive',
// '-ExecutionPolicy','Bypass','-EncodedCommand',<encoded> -Verb RunAs -WindowStyle Hidden
// -PassThru; if($null -eq $p){exit 1}; $p.Id`, the encoded script being the capture's:
// PresentMon writing to standard output, each line written to the CSV file (shared for reading)
// and flushed. That PowerShell is the stand-in under the name powershell.exe, tracked as that;
// any other encoded script is refused as not recognised.
PsRun start_capture_writer(PsEnv& env, const std::string& encoded);
// `& <exe> --terminate_existing_session --session_name Vantrel | Out-Null`.
PsRun call_presentmon_terminate(PsEnv& env, const std::string& exe);

}  // namespace vantrel::simwin

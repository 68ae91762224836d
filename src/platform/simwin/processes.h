// The simulated machine's process table: Windows processes whose CPU and memory use move with
// time, kept in the machine's folder so that a test (or a person) can start and end them while
// Vantrel runs; the engine itself; and the stand-in programs the machine started for real.
// Also what acts on them: `taskkill` and priority classes.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace vantrel::simwin {

class SimMachine;

struct SimProcess {
    std::uint32_t pid = 0;
    std::string name;
    double cpu_share = 0;  // average use, in logical processors (0.5 is half of one)
    std::uint64_t mem_mb = 0;
    bool system = false;  // runs as SYSTEM: a standard user cannot end or re-prioritise it
    std::string priority = "Normal";
    // Once ended by Stop-Process it never goes away (a process held in a driver call).
    bool lingers = false;
};

// The simulated processes (not the engine nor the stand-ins), created on first use.
std::vector<SimProcess> sim_processes(SimMachine& m);
// Starts a simulated process; answers its id.
std::uint32_t start_sim_process(SimMachine& m, SimProcess p);
// Starts a simulated process under a given id, as Windows does when it reuses the id of a
// process that has ended.
std::uint32_t start_sim_process_as(SimMachine& m, SimProcess p, std::uint32_t pid);

enum class EndResult { Ended, NotFound, Denied };
// Ends a process of the machine's table: a simulated one (system ones only when `elevated`) or
// a stand-in the machine started. The engine's own process is never ended.
EndResult end_machine_process(SimMachine& m, std::uint32_t pid, bool elevated);
// One of Windows' six priority classes as PowerShell names them ("Idle" ... "RealTime").
bool is_priority_class(std::string_view name);
// Sets the priority of simulated processes named `name` (without ".exe", any case; "*" and "?"
// as wildcards); answers how many were changed.
int set_sim_priority(SimMachine& m, const std::string& name, const std::string& priority,
                     bool elevated);

// The game started from "cod.exe" (game.h), or ended.
void set_game_running(SimMachine& m, bool running);
bool game_running(SimMachine& m);

// A stand-in program the machine started for real (the sensors companion, PresentMon).
void track_host_child(SimMachine& m, std::uint32_t pid, const std::string& name);
// Running stand-ins with this name (without ".exe", any case).
std::vector<std::uint32_t> host_children_named(SimMachine& m, const std::string& name);
// Ends the running stand-ins with this name; answers how many.
int stop_host_children(SimMachine& m, const std::string& name);

// What `$old=@(Get-Process <name>); $old | Stop-Process -Force; $old | Wait-Process -Timeout`
// does to the machine's processes of that name (without ".exe"): the stand-ins get their signal
// and end a moment later, simulated processes end at once unless they linger. Answers how many
// were still running when the wait ended.
int stop_and_wait(SimMachine& m, const std::string& name, std::chrono::milliseconds timeout);

// taskkill.exe /PID <n> /F, the one form the engine uses; without /F the process cannot be
// ended (it has no window to close), and any other form is invalid syntax.
platform::ProgramExit taskkill_program(SimMachine& m, const std::vector<std::string>& args);

}  // namespace vantrel::simwin

// The game on the simulated machine: a process named as the executable it was started from
// (cod.exe, cod24-cod.exe), in the machine's process table while it runs, so that the sampler,
// the running-game scan and the frame capture see it. It starts when a launcher starts it (or a
// test does) and ends by a change of state (`end_game`, from a test or a person), never by
// itself. On its first start it creates its settings file when the players folder has none; on
// its exit it hands its settings to `game_settings_at_exit` (gamefiles.h).
//
// State "game.json": the running game's pid, executable and launcher, the number of starts, and
// the start-failure knob that makes every launcher's start of the game fail.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "platform/platform.h"

namespace vantrel::simwin {

class SimMachine;

struct GameRun {
    std::uint32_t pid = 0;
    std::string exe;  // the process name: the executable's file name
    std::string via;  // who started it: "steam", "battle.net" or "test"
};

// Starts the game from the executable `exe` (a file name) unless it runs already; the start
// fails with the knob's message while the knob is set. Answers the running game.
std::variant<GameRun, platform::StartFailure> start_game(SimMachine& m, const std::string& exe,
                                                         const std::string& via);
// Ends the running game; false when none ran.
bool end_game(SimMachine& m);
// The running game, when its process is still in the table.
std::optional<GameRun> running_game_run(SimMachine& m);
// The end of a game whose process was taken out of the table by a change of state (a test or a
// person editing it): its end runs once, as `end_game`'s does, after the process has gone. The
// machine's process listing calls it.
void settle_game_end(SimMachine& m);

// The start-failure knob: while set, launchers cannot start the game (nor themselves) and
// answer this message as the system's error.
void set_game_start_failure(SimMachine& m, std::optional<std::string> message);
std::optional<std::string> game_start_failure(SimMachine& m);

}  // namespace vantrel::simwin

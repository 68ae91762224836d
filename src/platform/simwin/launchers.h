// The game's installation and its launchers on the simulated machine.
//
// State "launchers.json", read on every use so that a test (or a person) can change it while
// Vantrel runs:
//   "install": "battlenet" | "steam" | "xbox" | "none"   (a new machine: "battlenet")
//   "query_fails": text     the uninstall queries of PowerShell fail with it
// The machine brings its registry and drives in line with "install" when an uninstall query
// runs or a drive is probed:
//   battlenet  Battle.net.exe in "C:\Program Files (x86)\Battle.net"; the game in
//              "C:\Program Files (x86)\Call of Duty" (_retail_ and _beta_); uninstall entries as
//              the launcher writes them: Battle.net's and the game's (--uid=auks) under
//              WOW6432Node, a beta entry (--uid=auks_beta) under HKLM, the user's own (a quoted
//              location) under HKCU
//   steam      Steam in "C:\Program Files (x86)\Steam" (SteamPath "c:/program files
//              (x86)/steam", libraryfolders.vdf with a D: library), the game in
//              "D:\SteamLibrary\steamapps\common\Call of Duty HQ" with its appmanifest, and
//              Steam's own uninstall entry "Steam App 1938090"
//   xbox       the game in "C:\XboxGames\Call of Duty\Content"
//   none       nothing of the game
//
// The launchers: `explorer.exe steam://rungameid/1938090` opens Steam, which starts the game
// when Steam has it; Battle.net.exe (a marker file, never run) started with exactly
// `--exec="launch <code>"` for the installed code starts the game, otherwise only Battle.net
// itself. The game's start-failure knob (game.h) makes both fail to start.
#pragma once

#include <optional>
#include <string>

#include "platform/simwin/powershell/program.h"

namespace vantrel::simwin {

class SimMachine;

enum class GameInstallState { BattleNet, Steam, Xbox, None };

void set_game_install(SimMachine& m, GameInstallState state);
GameInstallState game_install(SimMachine& m);
// Brings the registry and the drives in line with the install state.
void sync_game_install(SimMachine& m);
void set_uninstall_query_failure(SimMachine& m, std::optional<std::string> message);

// The two uninstall queries (the detection's and the launch's), as ConvertTo-Json -Compress
// prints them.
PsRun install_locations_query(PsEnv& env);
PsRun launcher_entries_query(PsEnv& env);

// Adds explorer and Battle.net to the programs the machine starts detached.
void add_launcher_programs(SimMachine& m);

}  // namespace vantrel::simwin

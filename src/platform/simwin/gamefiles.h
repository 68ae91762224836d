// The game's settings files on the simulated machine: on its first start the machine finds the
// settings the game wrote in the user's "Documents\Call of Duty\players" folder, two files of one
// group: the newer with a byte-order mark and CRLF line ends (and one byte that is not UTF-8 on
// a comment line), the older with LF line ends.
#pragma once

#include <filesystem>
#include <string>

namespace vantrel::simwin {

class SimMachine;

// The folder the game keeps its settings in on this machine.
std::filesystem::path game_players_dir(SimMachine& m);

// The two settings files as the game writes them.
std::string game_settings_crlf_bom();
std::string game_settings_lf();

// Writes them, once in the machine's life (state "game_settings_seeded").
void seed_game_settings(SimMachine& m);

}  // namespace vantrel::simwin

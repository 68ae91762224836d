// The game's settings files on the simulated machine: on its first start the machine finds the
// settings the game wrote in the user's "Documents\Call of Duty\players" folder, two files of one
// group: the newer with a byte-order mark and CRLF line ends (and one byte that is not UTF-8 on
// a comment line), the older with LF line ends.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::simwin {

class SimMachine;

// The folder the game keeps its settings in on this machine.
std::filesystem::path game_players_dir(SimMachine& m);

// The two settings files as the game writes them.
std::string game_settings_crlf_bom();
std::string game_settings_lf();

// Writes them, once in the machine's life (state "game_settings_seeded").
void seed_game_settings(SimMachine& m);

// The file the game itself reads and writes: "s.1.0.cod24.txt0" in the players folder.
std::filesystem::path game_settings_file(SimMachine& m);

// The game's start, for its settings (game.h calls it once the game has made its file when
// there was none): it holds the file's bytes as it read them (kept in the machine folder,
// "game/held"); nothing when the file is missing.
void game_settings_at_start(SimMachine& m);

// The game's end, for its settings (game.h calls it at the game's end, however it ended): it
// writes the file back as it holds it, whatever was written there meanwhile, except
// the settings whose uids are listed in state "game_reverts": those lines become the ones it
// writes when it creates the file (their line end kept). Nothing is written when the game holds
// nothing.
void game_settings_at_exit(SimMachine& m);

// The held bytes with the listed settings put back (what the game's end writes).
std::string game_settings_written_back(std::string_view held,
                                       const std::vector<std::string>& reverted_uids);

}  // namespace vantrel::simwin

// Recognising the game: its executables, whether it runs, where its settings files and their
// saved copies live.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "state/process_group.h"

namespace vantrel {

// Whether a process or file name is one of the game's executables.
bool is_cod_exe(std::string_view name);

// The name of the first row that is the game, in list order; the caller holds the rows' lock.
std::optional<std::string> running_game(const std::vector<ProcessGroup>& rows);

// Whether a game process runs now, from a fresh scan of the process table.
bool is_game_running(platform::Platform& os);

// The folders the game keeps its settings files in, in the order they are searched; they need
// not exist.
std::vector<std::filesystem::path> game_config_dirs(platform::Platform& os);

// The tag of a settings-file name ("s.1.0.cod24.txt0" -> "s.1.0.cod24"), or none when the
// name is not a settings file.
std::optional<std::string> config_file_tag(std::string_view name);

// The data folder's "respaldos-juego", created when missing.
std::filesystem::path game_backup_dir(platform::Platform& os);

}  // namespace vantrel

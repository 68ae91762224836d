// Where the game is installed and which executables it has: the uninstall entries (through
// PowerShell), Steam's libraries and the usual folders of every drive, searched afresh on every
// call.
#pragma once

#include <concepts>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/json.h"
#include "core/record_json.h"
#include "core/result.h"
#include "platform/platform.h"
#include "state/live_state.h"

namespace vantrel {

struct GameExecutable {
    std::string path;     // Windows text: the folder joined with the file name
    std::string channel;  // "retail" or "beta"
};

template <class R, class V>
requires std::same_as<std::remove_const_t<R>, GameExecutable>
void for_each_field(R& r, V&& v) {
    v("path", r.path);
    v("channel", r.channel);
}

struct GameInstall {
    bool installed = false;
    std::optional<std::string> install_dir;
    std::optional<std::string> exe_path;
    std::vector<GameExecutable> executables;
    std::string source;
    bool running = false;
    std::optional<std::string> running_exe;
};

template <class R, class V>
requires std::same_as<std::remove_const_t<R>, GameInstall>
void for_each_field(R& r, V&& v) {
    v("installed", r.installed);
    v("install_dir", r.install_dir);
    v("exe_path", r.exe_path);
    v("executables", r.executables);
    v("source", r.source);
    v("running", r.running);
    v("running_exe", r.running_exe);
}

inline constexpr std::string_view kSourceUninstall = "Registro de Windows (Battle.net)";
inline constexpr std::string_view kSourceSteam = "Steam";
inline constexpr std::string_view kSourceXbox = "Xbox / Game Pass";
inline constexpr std::string_view kSourceUsual = "Ruta habitual";
inline constexpr std::string_view kSourceNotFound =
    "No encontrado (se buscaron Battle.net, Steam, Xbox/Game Pass y rutas habituales)";

// The uninstall query of the detection: {"loc": ...} per entry of the game with a location.
std::string install_locations_script();

// One line of Steam's libraryfolders.vdf: the folder of a `"path"` line, backslashes undoubled.
std::optional<std::string> parse_vdf_path_line(std::string_view line);

// Whether a Windows path lies inside a Steam library's "steamapps\common" (any case).
bool is_under_steam_common(std::string_view windows_path);

// The search; never fails. `running` is copied into the answer.
GameInstall detect_cod_install(platform::Platform& os, std::optional<std::string> running);

// The command: the search, with the game the latest process groups show running.
Result<JsonText> warzone_detect(platform::Platform& os, LiveState& live);

}  // namespace vantrel

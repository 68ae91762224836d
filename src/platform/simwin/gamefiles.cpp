/*
 * Supplies the game's settings files and plays how the game treats them between start and end. At
 * the start the file's bytes are copied to a held file; at the end that copy is written back over
 * whatever the settings file contains by then, and the held file is removed. Single settings can
 * be listed in state.json to return to the game's defaults on the way. The existence of the held
 * file is the only sign that a game has settings to write back.
 */
#include "platform/simwin/gamefiles.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <optional>

#include "platform/simwin/machine.h"
#include "platform/simwin/store.h"

namespace vantrel::simwin {

namespace fs = std::filesystem;

namespace {

// LF text; the CRLF file is made from it.
constexpr const char* kMain =
    "// Archivo de configuracion de Call of Duty\n"
    "//\n"
    "//\n"
    "// Display\n"
    "// Modo de la ventana del juego\n"
    "DisplayMode@0;11806;1 = \"Fullscreen\" // one of Windowed, Fullscreen, Fullscreen "
    "borderless window\n"
    "// Sincronizacion vertical en partida\n"
    "VSync@0;18436;1 = Enabled // one of Disabled, Enabled\n"
    "VSyncInMenu = Enabled // one of Disabled, Enabled\n"
    "// Frecuencia del monitor\n"
    "RefreshRate = 144.000000 // 1 to 360\n"
    "DynamicSceneResolution = true\n"
    "ShowFPSCounter = false\n"
    "WindowWidth = 1920 // 640 to 7680\n"
    "WindowHeight = 1080 // 480 to 4320\n"
    "//\n"
    "//\n"
    "// Graphics\n"
    "// Limitar los FPS en partida\n"
    "CapFps = true\n"
    "MaxFpsInGame = 144 // 30 to 300\n"
    "MaxFpsInMenu = 60 // 30 to 300\n"
    "MaxFpsOutOfFocus = 60.000000 // 1 to 300\n"
    "NvidiaReflex = \"Enabled\" // one of Disabled, Enabled, Enabled + boost\n"
    "AmdAntilag2 = false\n"
    "ShadowQuality = High // one of Very_Low, Low, Medium, High, Ultra\n"
    "ScreenSpaceShadowQuality = High // one of Off, Low, High\n"
    "ParticleQuality = high // one of very low, low, normal, high\n"
    "VolumetricQuality = QUALITY_HIGH // one of QUALITY_LOW, QUALITY_MEDIUM, QUALITY_HIGH\n"
    "TextureFilter = aniso 16x // one of aniso 2x, aniso 4x, aniso 8x, aniso 16x\n"
    "MotionBlur = On // one of Off, On\n"
    "WeaponMotionBlur = true\n"
    "DofEnable = On // one of Off, On\n"
    "VideoMemoryScaleMP = 0.850000 // 0.5 to 0.95\n"
    "RendererWorkerCount@0;3310;5 = 4 // 1 to 16\n"
    "RendererWorkerCount@2;3310;5 = 4 // 1 to 16\n"
    "EnableOfflineGameUpdater = false\n"
    "// Valor calculado por el juego: DO NOT MODIFY\n"
    "GPUName = \"NVIDIA GeForce RTX 4070\"\n"
    "// Notas: caf\xE9 con leche\n"
    "SkipIntro = false\n";

// Also LF text, but written as it stands, with neither a byte-order mark nor CRLF.
constexpr const char* kOlder =
    "// Archivo de configuracion de Call of Duty\n"
    "//\n"
    "//\n"
    "// Display\n"
    "DisplayMode@0;11806;1 = \"Fullscreen\" // one of Windowed, Fullscreen, Fullscreen "
    "borderless window\n"
    "VSync@0;18436;1 = Enabled // one of Disabled, Enabled\n"
    "CapFps = true\n";

// The uid of a setting line ("Key@idx;... = value"): the key, then "@idx" when idx is a number
// other than 0; none for other lines.
std::optional<std::string> line_uid(std::string_view line) {
    // The first '=' ends the key side, so any later one in the value or its trailing comment does
    // not matter.
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    std::string_view left = line.substr(0, eq);
    while (!left.empty() && blank(left.front())) left.remove_prefix(1);
    while (!left.empty() && blank(left.back())) left.remove_suffix(1);
    // A comment line may contain '=' too, and is ruled out here.
    if (left.empty() || left.starts_with("//")) return std::nullopt;
    const auto at = left.find('@');
    std::string uid(left.substr(0, at));
    if (at != std::string_view::npos) {
        // For "RendererWorkerCount@2;3310;5" at is 19 and the ';' is at 21, so one character, "2",
        // is taken and the uid is "RendererWorkerCount@2". Without a ';' the count runs past the
        // end and the rest of the key side is taken.
        const std::string_view idx = left.substr(at + 1, left.find(';', at) - at - 1);
        // An index that is empty, 0 or not all digits adds nothing: "VSync@0;18436;1" has the uid
        // "VSync".
        if (!idx.empty() && idx != "0" &&
            idx.find_first_not_of("0123456789") == std::string_view::npos) {
            uid += "@" + std::string(idx);
        }
    }
    return uid;
}

// The lines of a text, each with its line end.
std::vector<std::string_view> lines_of(std::string_view bytes) {
    // The views point into bytes, which must outlive them. Joined in order they give the input
    // back exactly, including a last line that has no line end.
    std::vector<std::string_view> out;
    while (!bytes.empty()) {
        const auto nl = bytes.find('\n');
        const std::size_t n = nl == std::string_view::npos ? bytes.size() : nl + 1;
        out.push_back(bytes.substr(0, n));
        bytes.remove_prefix(n);
    }
    return out;
}

std::string_view without_end(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    return line;
}

// Present from the game's start until its exit has written the settings back.
fs::path held_file(SimMachine& m) {
    return m.dir() / "game" / "held";
}

// Read in binary so that line ends and the byte that is not UTF-8 survive. A file that cannot be
// opened gives an empty string.
std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

fs::path game_players_dir(SimMachine& m) {
    return m.drive() / "Users" / m.user_name() / "Documents" / "Call of Duty" / "players";
}

std::string game_settings_crlf_bom() {
    std::string out = "\xEF\xBB\xBF";
    for (const char* c = kMain; *c; ++c) {
        // Each LF gains a CR in front, so kMain itself must keep bare LFs or the CR would be
        // doubled.
        if (*c == '\n') out += '\r';
        out += *c;
    }
    return out;
}

std::string game_settings_lf() {
    return kOlder;
}

void seed_game_settings(SimMachine& m) {
    // Read first: every start of a program on this machine comes here, and one that waited for
    // the write lock would wait on any other process reading the state (a paused one too).
    if (load_json(m.dir() / "state.json").value("game_settings_seeded", false)) return;
    bool seed = false;
    update_json(m.dir() / "state.json", [&](nlohmann::json& s) {
        // Decided again inside the update: two programs may both have passed the read above, and
        // only the one that finds the flag unset writes the files. The flag, not the files, is
        // what counts, so settings deleted later are not seeded again.
        seed = !s.value("game_settings_seeded", false);
        s["game_settings_seeded"] = true;
    });
    if (!seed) return;
    const fs::path dir = game_players_dir(m);
    std::error_code ec;
    fs::create_directories(dir, ec);
    write_file_atomic(dir / "s.1.0.cod24.txt1", game_settings_lf());
    write_file_atomic(dir / "s.1.0.cod24.txt0", game_settings_crlf_bom());
    // The older file was written an hour before the newer one.
    const auto now = fs::file_time_type::clock::now();
    // Both files were written moments apart, so the times are set explicitly from one clock
    // reading to make their order certain.
    fs::last_write_time(dir / "s.1.0.cod24.txt1", now - std::chrono::hours(1), ec);
    fs::last_write_time(dir / "s.1.0.cod24.txt0", now, ec);
}

fs::path game_settings_file(SimMachine& m) {
    return game_players_dir(m) / "s.1.0.cod24.txt0";
}

void game_settings_at_start(SimMachine& m) {
    const fs::path file = game_settings_file(m);
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return;
    fs::create_directories(held_file(m).parent_path(), ec);
    write_file_atomic(held_file(m), read_all(file));
}

// Works line by line on the held text. A listed setting that the held text lacks is not added, and
// a listed uid the defaults do not know leaves its line as it was.
std::string game_settings_written_back(std::string_view held,
                                       const std::vector<std::string>& reverted_uids) {
    // The values are views into defaults, so that string has to live as long as the map.
    std::map<std::string, std::string_view> own;
    const std::string defaults = game_settings_crlf_bom();
    for (const auto line : lines_of(defaults)) {
        // emplace keeps the first line found for a uid. The byte-order mark sits on a comment line
        // without '=', so it never becomes part of a key.
        if (const auto uid = line_uid(line)) own.emplace(*uid, without_end(line));
    }
    std::string out;
    for (const auto line : lines_of(held)) {
        const auto uid = line_uid(line);
        const auto it = uid && std::find(reverted_uids.begin(), reverted_uids.end(), *uid) !=
                                    reverted_uids.end()
                            ? own.find(*uid)
                            : own.end();
        if (it == own.end()) {
            out += line;
            continue;
        }
        // The default text gets the held line's own ending. With CapFps listed, "CapFps =
        // false\r\n" is 14 characters plus its end, so substr(14) gives "\r\n" and the result is
        // "CapFps = true\r\n".
        out.append(it->second).append(line.substr(without_end(line).size()));
    }
    return out;
}

void game_settings_at_exit(SimMachine& m) {
    std::error_code ec;
    // Without this check an exit with nothing held would write an empty settings file.
    if (!fs::exists(held_file(m), ec)) return;
    const std::string held = read_all(held_file(m));
    std::vector<std::string> reverts;
    const auto state = load_json(m.dir() / "state.json");
    if (const auto it = state.find("game_reverts"); it != state.end() && it->is_array()) {
        for (const auto& u : *it) {
            // Entries that are not strings are passed over, as the list can be edited by hand.
            if (u.is_string()) reverts.push_back(u.get<std::string>());
        }
    }
    write_file_atomic(game_settings_file(m), game_settings_written_back(held, reverts));
    // Removed after the write, so a second call finds nothing held and leaves alone any edits made
    // since the game closed.
    fs::remove(held_file(m), ec);
}

}  // namespace vantrel::simwin

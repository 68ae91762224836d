#include "platform/simwin/gamefiles.h"

#include <chrono>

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

constexpr const char* kOlder =
    "// Archivo de configuracion de Call of Duty\n"
    "//\n"
    "//\n"
    "// Display\n"
    "DisplayMode@0;11806;1 = \"Fullscreen\" // one of Windowed, Fullscreen, Fullscreen "
    "borderless window\n"
    "VSync@0;18436;1 = Enabled // one of Disabled, Enabled\n"
    "CapFps = true\n";

}  // namespace

fs::path game_players_dir(SimMachine& m) {
    return m.drive() / "Users" / m.user_name() / "Documents" / "Call of Duty" / "players";
}

std::string game_settings_crlf_bom() {
    std::string out = "\xEF\xBB\xBF";
    for (const char* c = kMain; *c; ++c) {
        if (*c == '\n') out += '\r';
        out += *c;
    }
    return out;
}

std::string game_settings_lf() {
    return kOlder;
}

void seed_game_settings(SimMachine& m) {
    bool seed = false;
    update_json(m.dir() / "state.json", [&](nlohmann::json& s) {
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
    fs::last_write_time(dir / "s.1.0.cod24.txt1", now - std::chrono::hours(1), ec);
    fs::last_write_time(dir / "s.1.0.cod24.txt0", now, ec);
}

}  // namespace vantrel::simwin

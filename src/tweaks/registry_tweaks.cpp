#include "tweaks/registry_tweaks.h"

namespace vantrel {

namespace {

constexpr const char* kGameBar = R"(Software\Microsoft\GameBar)";

RegWrite user_dword(std::string path, std::string name, std::uint32_t v) {
    return {Hive::Hkcu, std::move(path), std::move(name), RegDword{v}};
}

}  // namespace

std::vector<RegistryTweak> registry_tweaks() {
    std::vector<RegistryTweak> t;
    t.push_back({
        "game_mode",
        {user_dword(kGameBar, "AutoGameModeEnabled", 1),
         user_dword(kGameBar, "AllowAutoGameMode", 1)},
        "Juegos",
        "Activar Modo Juego de Windows",
        R"(HKCU\Software\Microsoft\GameBar: AutoGameModeEnabled=1, AllowAutoGameMode=1)",
        "Game Mode prioriza el juego en primer plano y evita que Windows Update instale drivers o "
        "reinicie durante la partida.",
        "Menos interferencia del sistema en segundo plano; el efecto en FPS suele ser pequeno y "
        "depende del equipo.",
        "Muy bajo. Reversible. Algunas aplicaciones de captura pueden comportarse distinto.",
        false,
        false,
        true,
    });
    t.push_back({
        "game_dvr_off",
        {user_dword(R"(System\GameConfigStore)", "GameDVR_Enabled", 0),
         user_dword(R"(Software\Microsoft\Windows\CurrentVersion\GameDVR)", "AppCaptureEnabled",
                    0)},
        "Juegos",
        "Desactivar grabacion en segundo plano de Xbox Game Bar (Game DVR)",
        R"(HKCU\System\GameConfigStore: GameDVR_Enabled=0; HKCU\...\GameDVR: AppCaptureEnabled=0)",
        "La captura en segundo plano consume GPU/CPU y disco mientras juegas.",
        "Puede reducir microtirones en equipos limitados; mejora de frametime no garantizada.",
        "Bajo. Pierdes la grabacion automatica de clips con Win+Alt+G. No desactiva la Game Bar "
        "completa.",
        false,
        false,
        true,
    });
    t.push_back({
        "gamebar_tips_off",
        {user_dword(kGameBar, "ShowStartupPanel", 0),
         user_dword(kGameBar, "UseNexusForGameBarEnabled", 0)},
        "Juegos",
        "Ocultar avisos y panel de inicio de Xbox Game Bar",
        R"(HKCU\Software\Microsoft\GameBar: ShowStartupPanel=0, UseNexusForGameBarEnabled=0)",
        "Evita ventanas emergentes de la Game Bar durante el juego.",
        "Menos interrupciones; impacto en rendimiento minimo.",
        "Muy bajo. La Game Bar sigue disponible con Win+G.",
        false,
        false,
        true,
    });
    t.push_back({
        "bg_apps_off",
        {user_dword(R"(Software\Microsoft\Windows\CurrentVersion\BackgroundAccessApplications)",
                    "GlobalUserDisabled", 1)},
        "Segundo plano",
        "Impedir que las apps de la Tienda corran en segundo plano",
        R"(HKCU\...\BackgroundAccessApplications: GlobalUserDisabled=1)",
        "Las apps UWP en segundo plano consumen CPU, red y memoria.",
        "Menos uso de RAM/CPU en reposo.",
        "Bajo. Apps como Correo o Calendario dejaran de actualizarse en segundo plano y de mostrar "
        "notificaciones.",
        false,
        false,
        false,
    });
    t.push_back({
        "hags_on",
        {{Hive::Hklm, R"(SYSTEM\CurrentControlSet\Control\GraphicsDrivers)", "HwSchMode",
          RegDword{2}}},
        "GPU",
        "Activar programacion de GPU acelerada por hardware (HAGS)",
        R"(HKLM\SYSTEM\CurrentControlSet\Control\GraphicsDrivers: HwSchMode=2)",
        "Permite a la GPU gestionar su propia memoria de video; necesario para Frame Generation "
        "en algunas GPU.",
        "Efecto variable: en unos equipos mejora latencia, en otros no cambia o empeora. Mide "
        "antes y despues con el Benchmark.",
        "Medio-bajo. Requiere reinicio y permisos de administrador; algunos drivers/juegos pueden "
        "mostrar inestabilidad (restaurable).",
        true,
        true,
        false,
    });
    constexpr const char* kMouse = R"(Control Panel\Mouse)";
    t.push_back({
        "mouse_accel_off",
        {{Hive::Hkcu, kMouse, "MouseSpeed", RegStr{"0"}},
         {Hive::Hkcu, kMouse, "MouseThreshold1", RegStr{"0"}},
         {Hive::Hkcu, kMouse, "MouseThreshold2", RegStr{"0"}}},
        "Entrada",
        "Desactivar aceleracion del raton (Mejorar precision del puntero)",
        R"(HKCU\Control Panel\Mouse: MouseSpeed=0, MouseThreshold1=0, MouseThreshold2=0)",
        "La aceleracion hace que el movimiento dependa de la velocidad del raton, inconsistente "
        "para apuntar.",
        "Apuntado mas consistente (no es mejora de FPS). Muy usado en juegos competitivos.",
        "Bajo. Cambia la sensacion del puntero en Windows; restaurable. Se aplica al volver a "
        "iniciar sesion.",
        false,
        false,
        false,
    });
    t.push_back({
        "transparency_off",
        {user_dword(R"(Software\Microsoft\Windows\CurrentVersion\Themes\Personalize)",
                    "EnableTransparency", 0)},
        "Interfaz",
        "Desactivar efectos de transparencia de Windows",
        R"(HKCU\...\Themes\Personalize: EnableTransparency=0)",
        "La transparencia usa la GPU para componer la interfaz del escritorio.",
        "Ahorro minimo de GPU/VRAM en el escritorio; sin efecto apreciable dentro del juego.",
        "Muy bajo; solo estetico.",
        false,
        false,
        false,
    });
    return t;
}

}  // namespace vantrel

#include "gamesettings/config_view.h"

#include <chrono>
#include <cstdio>
#include <map>
#include <set>

#include "core/record_json.h"
#include "core/settings.h"
#include "core/text.h"
#include "game/game.h"
#include "gamesettings/config_apply.h"

namespace vantrel {

namespace fs = std::filesystem;

namespace {

struct RecommendationRow {
    std::string_view key;
    std::string_view value;
    std::string_view why;
    std::string_view gpu;
    std::string_view presets;
};

// Table order matters: an earlier row for a setting wins over a later one.
constexpr RecommendationRow kRows[] = {
    {"NvidiaReflex", "Enabled + boost", "Minima latencia del sistema (Reflex con Boost).", "nvidia",
     "comp"},
    {"NvidiaReflex", "Enabled", "Reduce la latencia del sistema.", "nvidia", "bal,low,qual,strm"},
    {"AmdAntilag2", "true", "AMD Anti-Lag 2 reduce la latencia.", "amd", "*"},
    {"IntelXeLL", "true", "Intel XeLL reduce la latencia.", "intel", "*"},
    {"VSync", "disabled", "V-Sync en partida suma latencia; con G-SYNC/FreeSync no hace falta.",
     "all", "*"},
    {"DLSSFrameGeneration", "false", "La generacion de cuadros anade latencia de entrada.", "all",
     "*"},
    {"FSRFrameInterpolation", "false", "La interpolacion de cuadros anade latencia de entrada.",
     "all", "*"},
    {"IntelXeFG", "false", "La generacion de cuadros anade latencia de entrada.", "all", "*"},
    {"DynamicSceneResolution", "false",
     "La resolucion dinamica cambia la nitidez en plena partida.", "all", "comp,bal,qual,strm"},
    {"MotionBlur", "Off", "El desenfoque de movimiento dificulta ver enemigos.", "all", "*"},
    {"WeaponMotionBlur", "false", "Desenfoque del arma: solo estetico.", "all", "*"},
    {"EnableVelocityBasedBlur", "false", "Desenfoque radial al correr: resta visibilidad.", "all",
     "*"},
    {"DofEnable", "Off", "La profundidad de campo desenfoca el fondo al apuntar.", "all", "*"},
    {"EnableOfflineGameUpdater", "true", "Precarga de shaders: menos tirones en partida.", "all",
     "*"},
    {"MaxFpsOutOfFocus", "30",
     "Con el juego en segundo plano no hace falta renderizar a tope (menos calor y consumo).",
     "all", "*"},
    {"DisplayMode", "Fullscreen",
     "Pantalla completa exclusiva: menor latencia de presentacion (Alt+Tab mas lento).", "all",
     "comp,low"},
    {"DisplayMode", "Fullscreen borderless window",
     "Sin bordes: OBS captura sin problemas y Alt+Tab es instantaneo.", "all", "strm"},
    {"CapFps", "false", "Sin tope de FPS en partida (con Reflex el juego se regula solo).", "all",
     "comp"},
    {"CapFps", "true",
     "Con tope de FPS la GPU guarda margen para codificar el stream (ajusta el tope a tu "
     "monitor).",
     "all", "strm"},
    {"ShadowQuality", "Low", "Sombras mas ligeras: mas FPS sin perder visibilidad.", "all",
     "comp,strm"},
    {"ShadowQuality", "Very_Low", "Sombras al minimo: el ajuste que mas FPS da en PCs modestos.",
     "all", "low"},
    {"ShadowQuality", "High", "Sombras detalladas sin llegar al coste de Muy alto.", "all", "qual"},
    {"ScreenSpaceShadowQuality", "Off",
     "Sombras en espacio de pantalla: coste alto, poco util en partida.", "all", "comp,low,strm"},
    {"ShadowFilteringQuality", "Low", "Bordes de sombra mas simples: menos carga de GPU.", "all",
     "low"},
    {"ShadowFilteringQuality", "High", "Bordes de sombra suaves.", "all", "qual"},
    {"SSRQuality", "Off", "Reflejos en pantalla: coste alto y distraen.", "all", "comp,low,strm"},
    {"ParticleQuality", "low", "Menos particulas: mas FPS y menos humo/efectos que tapan.", "all",
     "comp,strm"},
    {"ParticleQuality", "very low", "Particulas al minimo: evita bajones en explosiones y humo.",
     "all", "low"},
    {"ParticleQuality", "high", "Explosiones y efectos completos.", "all", "qual"},
    {"VolumetricQuality", "QUALITY_LOW",
     "Niebla y luz volumetrica ligeras: mas FPS y mejor visibilidad.", "all", "comp,low,strm"},
    {"VolumetricQuality", "QUALITY_HIGH",
     "Iluminacion volumetrica de calidad sin el coste de Muy alto.", "all", "qual"},
    {"WeatherGridVolumesQuality", "Off", "Volumenes de clima: coste alto en GPU.", "all",
     "comp,low,strm"},
    {"AmbientLightingQuality", "Low", "Iluminacion ambiental ligera: mas FPS.", "all",
     "comp,low,strm"},
    {"WaterCausticsMode", "Off", "Causticas del agua: solo estetico.", "all", "comp,low,strm"},
    {"DeferredPhysics", "Low Quality", "Fisica diferida ligera: menos carga.", "all",
     "comp,low,strm"},
    {"ShaderQuality", "Low", "Shaders simplificados: menos carga en GPUs modestas.", "all", "low"},
    {"ShadingQuality", "Low", "Sombreado mas simple: mas FPS.", "all", "low"},
    {"TerrainQuality", "Low", "Terreno con menos detalle: menos GPU y VRAM.", "all", "low"},
    {"TerrainQuality", "High", "Terreno detallado.", "all", "qual"},
    {"Tessellation", "0_Off", "Sin teselacion: menos geometria que dibujar.", "all", "low"},
    {"Tessellation", "1_Near", "Teselacion solo cerca: buen detalle sin gran coste.", "all",
     "qual"},
    {"ModelQuality", "Low Quality", "Modelos mas ligeros: menos VRAM y CPU.", "all", "low"},
    {"ModelQuality", "High Quality", "Modelos completos.", "all", "qual"},
    {"WorldStreamingQuality", "Low",
     "Menos datos del mapa en memoria: ayuda con poca VRAM o disco lento.", "all", "low"},
    {"TextureFilter", "aniso 8x", "Filtrado suficiente con menos coste que 16x.", "all", "low"},
    {"TextureFilter", "aniso 16x",
     "Texturas nitidas a distancia (coste muy bajo en GPUs actuales).", "all", "qual"},
};
static_assert(std::size(kRows) == 46);

std::optional<std::string_view> preset_tag(std::string_view id) {
    if (id == "competitive") return "comp";
    if (id == "balanced") return "bal";
    if (id == "lowend") return "low";
    if (id == "quality") return "qual";
    if (id == "streamer") return "strm";
    return std::nullopt;
}

bool row_for_preset(std::string_view presets, std::string_view tag) {
    if (presets == "*") return true;
    for (;;) {
        const auto comma = presets.find(',');
        if (presets.substr(0, comma) == tag) return true;
        if (comma == std::string_view::npos) return false;
        presets.remove_prefix(comma + 1);
    }
}

std::string local_minute(fs::file_time_type t, platform::Platform& os) {
    using namespace std::chrono;
    const auto sys = time_point_cast<system_clock::duration>(file_clock::to_sys(t));
    const auto local = floor<minutes>(sys + os.utc_offset(sys));
    const auto day = floor<days>(local);
    const year_month_day ymd{day};
    const hh_mm_ss hms{local - day};
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02ld:%02ld", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<long>(hms.hours().count()), static_cast<long>(hms.minutes().count()));
    return buf;
}

std::string path_text(const fs::path& p) {
    return text::utf8_lossy(platform::path_utf8(p));
}

}  // namespace

std::optional<ConfigCheck> config_check(std::optional<std::string> expectation,
                                        const std::vector<ConfigEntry>& entries) {
    if (!expectation) return std::nullopt;
    auto stored = record_json::from_json<ConfigExpectation>(*expectation, kExpectationRules);
    if (!stored || !stored->values) return std::nullopt;
    // In ascending byte order of uid, one per uid.
    const std::map<std::string, std::string>& expected = *stored->values;
    ConfigCheck check;
    check.applied_at = std::move(stored->at);
    check.total = expected.size();
    for (const auto& [uid, want] : expected) {
        const ConfigEntry* entry = nullptr;
        for (const auto& e : entries) {
            if (e.uid == uid) {
                entry = &e;
                break;
            }
        }
        if (!entry) {
            check.reverted.push_back({uid, want, "(ya no existe)"});
        } else if (unquoted(entry->value) == unquoted(want)) {
            ++check.kept;
        } else {
            check.reverted.push_back({uid, want, entry->value});
        }
    }
    return check;
}

GameConfigView build_config_view(Db& db, platform::Platform& os) {
    GameConfigView view;
    view.game_running = is_game_running(os);
    const auto found = find_config_files(os);
    if (!found) return view;
    view.found = true;
    const fs::path& newest = found->files.front();
    view.path = path_text(newest);
    if (auto file = read_config_file(newest)) view.entries = parse_config(file->bytes);
    std::error_code ec;
    const auto mtime = fs::last_write_time(newest, ec);
    if (!ec) view.modified = local_minute(mtime, os);
    view.check = config_check(settings_get(db, "game_cfg_expected"), view.entries);
    for (const auto& f : found->files) view.files.push_back(path_text(f));
    view.game_tag = found->game_tag;
    return view;
}

std::vector<ConfigPreset> config_presets() {
    return {
        {"competitive", "Competitivo",
         "Maxima fluidez y minima latencia: baja efectos que cuestan FPS o tapan la vision. "
         "Mantiene texturas y resolucion."},
        {"balanced", "Equilibrado",
         "Solo lo que baja la latencia y quita efectos molestos (desenfoques, generacion de "
         "cuadros). Conserva la calidad visual."},
        {"lowend", "PC gama baja",
         "Todo al minimo razonable para sacar el maximo FPS en PCs modestos: sombras, efectos, "
         "geometria y detalle bajos."},
        {"quality", "Calidad",
         "Se ve bien (sombras, iluminacion y detalle altos) pero sin desenfoques ni latencia "
         "extra. Para GPUs potentes: puede bajar FPS."},
        {"streamer", "Streamer",
         "Ligero y estable para jugar y transmitir: ventana sin bordes para OBS, tope de FPS y "
         "efectos pesados apagados."},
    };
}

std::optional<GpuInfo> primary_gpu(const std::vector<GpuInfo>& gpus) {
    std::optional<GpuInfo> best;
    for (const auto& g : gpus) {
        if (text::to_lower(g.name).find("basic") != std::string::npos) continue;
        if (!best || g.vram_mb >= best->vram_mb) best = g;
    }
    return best;
}

std::vector<ConfigRecommendation> recommend_config(std::string_view profile,
                                                   const std::vector<ConfigEntry>& entries,
                                                   std::string_view vendor_label) {
    std::vector<ConfigRecommendation> out;
    const auto tag = preset_tag(profile);
    if (!tag) return out;
    const std::string vendor = text::to_lower(vendor_label);
    std::set<std::string> proposed;
    for (const auto& row : kRows) {
        if (!row_for_preset(row.presets, *tag)) continue;
        if (row.gpu != "all" && vendor.find(row.gpu) == std::string::npos) continue;
        for (const auto& e : entries) {
            if (e.key != row.key || !e.editable || proposed.count(e.uid)) continue;
            auto to = validate_config_change(e, row.value);
            if (!to) continue;
            // Already set: the same value once one pair of quotes is set aside.
            if (unquoted(*to) == unquoted(e.value)) continue;
            proposed.insert(e.uid);
            out.push_back({e.uid, e.desc, e.value, *to, std::string(row.why)});
        }
    }
    return out;
}

}  // namespace vantrel

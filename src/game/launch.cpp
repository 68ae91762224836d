#include "game/launch.h"

#include <concepts>
#include <filesystem>
#include <type_traits>

#include "core/programs.h"
#include "core/record_json.h"
#include "core/text.h"
#include "game/install.h"

namespace vantrel {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kFallbackFolders[] = {
    "C:\\Program Files (x86)\\Battle.net",
    "C:\\Program Files\\Battle.net",
};

// One item of the launch's uninstall query; a member that is not a string reads as "", an item
// that is not an object is skipped.
struct LauncherEntry {
    static constexpr std::string_view json_name = "LauncherEntry";
    std::string name;
    std::string loc;
    std::string un;
};

template <class R, class V>
requires std::same_as<std::remove_const_t<R>, LauncherEntry>
void for_each_field(R& r, V&& v) {
    v("name", r.name);
    v("loc", r.loc);
    v("un", r.un);
}

constexpr record_json::Rules kQueryItemRules{.mode = record_json::Mode::Lenient,
                                             .missing_as_default = true};

std::string_view trim_quotes(std::string_view s) {
    while (!s.empty() && s.front() == '"') s.remove_prefix(1);
    while (!s.empty() && s.back() == '"') s.remove_suffix(1);
    return s;
}

// "Battle.net.exe" in an absolute Windows folder, when the file is there. A relative or empty
// folder names nothing: the working folder is never searched for a program to start.
std::optional<fs::path> launcher_in(platform::Platform& os, std::string_view folder) {
    std::string text(folder);
    if (!text.empty() && text.back() != '\\' && text.back() != '/') text += '\\';
    const auto file = os.windows_path(text + "Battle.net.exe");
    if (!file) return std::nullopt;
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(*file, ec))) return std::nullopt;
    return file;
}

}  // namespace

std::string launcher_entries_script() {
    return "Get-ItemProperty 'HKLM:\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\*',"
           "'HKLM:\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\*' "
           "-ErrorAction SilentlyContinue | Where-Object { $_.DisplayName -eq 'Call of Duty' -or "
           "$_.DisplayName -eq 'Battle.net' } | ForEach-Object { [pscustomobject]@{ name = "
           "[string]$_.DisplayName; loc = [string]$_.InstallLocation; un = "
           "[string]$_.UninstallString } }";
}

std::optional<std::string> product_code(std::string_view uninstall_string) {
    constexpr std::string_view kMarker = "--uid=";
    const auto at = uninstall_string.find(kMarker);
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view piece = uninstall_string.substr(at + kMarker.size());
    piece = piece.substr(0, piece.find(kMarker));
    std::string code;
    for (char c : piece) {
        const bool word =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!word) break;
        code += c;
    }
    if (code.empty() || code.find("beta") != std::string::npos) return std::nullopt;
    return code;
}

Result<std::string> warzone_launch(platform::Platform& os) {
    const GameInstall install = detect_cod_install(os, std::nullopt);
    const std::string source = text::to_lower(install.source);
    // Steam lists its games among the uninstall entries too: a folder inside a Steam library
    // is Steam's whatever label the search gave it.
    const bool steam = source.find("steam") != std::string::npos ||
                       (install.install_dir && is_under_steam_common(*install.install_dir));
    if (install.installed && steam) {
        if (auto failure = os.start_detached("explorer.exe", std::string(kSteamAppUri))) {
            return fail(failure->message);
        }
        return std::string("Abriendo Call of Duty en Steam...");
    }
    if (install.installed && source.find("xbox") != std::string::npos) {
        return fail("Tu juego es de Xbox / Game Pass: abrelo desde la app Xbox.");
    }

    std::optional<fs::path> launcher;
    std::optional<std::string> code;
    if (auto list = ps_json_list(os, launcher_entries_script())) {
        for (const auto& item : *list) {
            LauncherEntry entry;
            if (!record_json::read(item, entry, kQueryItemRules)) continue;
            if (entry.name == "Battle.net") {
                if (auto found = launcher_in(os, trim_quotes(entry.loc))) {
                    launcher = std::move(found);
                }
            } else if (!code) {
                code = product_code(entry.un);
            }
        }
    }
    for (std::size_t i = 0; !launcher && i < std::size(kFallbackFolders); ++i) {
        launcher = launcher_in(os, kFallbackFolders[i]);
    }
    if (!launcher) {
        return fail(install.installed
                        ? "No se encontro Battle.net ni Steam. Abre el juego desde su launcher."
                        : "No se encontro Call of Duty instalado.");
    }
    const std::string program = platform::path_utf8(*launcher);
    if (code) {
        if (auto failure = os.start_detached(program, "--exec=\"launch " + *code + "\"")) {
            return fail("No se pudo abrir Battle.net: " + failure->message);
        }
        return std::string(
            "Abriendo Call of Duty en Battle.net... Elige Warzone en el menu del juego.");
    }
    if (auto failure = os.start_detached(program, "")) return fail(failure->message);
    return std::string("Se abrio Battle.net: pulsa Jugar en Call of Duty.");
}

}  // namespace vantrel

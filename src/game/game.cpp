#include "game/game.h"

#include <array>

#include "core/store.h"
#include "core/text.h"

namespace vantrel {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 6> kGameExecutables = {
    "cod.exe",       "ModernWarfare.exe", "cod22-cod.exe",
    "cod24-cod.exe", "cod25-cod.exe",     "cod26-cod.exe",
};

bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

bool is_cod_exe(std::string_view name) {
    const std::string lower = text::to_lower(name);
    for (std::string_view exe : kGameExecutables) {
        if (text::iequals_ascii(lower, exe)) return true;
        if (text::iequals_ascii(lower, exe.substr(0, exe.size() - 4))) return true;
    }
    // Later releases: "cod" + one to three digits + "-cod".
    std::string_view stem = lower;
    if (stem.ends_with(".exe")) stem.remove_suffix(4);
    if (stem.size() < 8 || !stem.starts_with("cod") || !stem.ends_with("-cod")) return false;
    const std::string_view digits = stem.substr(3, stem.size() - 7);
    if (digits.empty() || digits.size() > 3) return false;
    for (char c : digits) {
        if (!is_ascii_digit(c)) return false;
    }
    return true;
}

std::optional<std::string> running_game(const std::vector<ProcessGroup>& rows) {
    for (const auto& row : rows) {
        if (is_cod_exe(row.name)) return row.name;
    }
    return std::nullopt;
}

bool is_game_running(platform::Platform& os) {
    for (const auto& p : os.processes()) {
        if (is_cod_exe(text::utf8_lossy(p.name))) return true;
    }
    return false;
}

std::vector<fs::path> game_config_dirs(platform::Platform& os) {
    std::vector<fs::path> dirs;
    if (auto local = os.env("LOCALAPPDATA")) {
        dirs.push_back(platform::utf8_path(*local) / "Activision" / "Call of Duty" / "players");
    }
    if (auto profile = os.env("USERPROFILE")) {
        dirs.push_back(platform::utf8_path(*profile) / "Documents" / "Call of Duty" / "players");
        dirs.push_back(platform::utf8_path(*profile) / "OneDrive" / "Documents" / "Call of Duty" /
                       "players");
    }
    return dirs;
}

std::optional<std::string> config_file_tag(std::string_view name) {
    std::string lower = text::to_lower(name);
    if (!lower.starts_with("s.") || lower.find(".cod") == std::string::npos) return std::nullopt;
    for (std::string_view ending : {".txt0", ".txt1", ".txt"}) {
        if (lower.ends_with(ending)) {
            lower.resize(lower.size() - ending.size());
            return lower;
        }
    }
    return std::nullopt;
}

fs::path game_backup_dir(platform::Platform& os) {
    const fs::path dir = data_dir(os) / "respaldos-juego";
    std::error_code ec;
    fs::create_directories(dir, ec);
    return dir;
}

}  // namespace vantrel

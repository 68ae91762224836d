#include "game/install.h"

#include <algorithm>
#include <concepts>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <type_traits>

#include "core/programs.h"
#include "core/text.h"
#include "game/game.h"

namespace vantrel {

namespace fs = std::filesystem;

namespace {

struct Candidate {
    std::string folder;  // Windows text
    std::string_view source;
};

constexpr std::string_view kUsualFolders[][2] = {
    {"XboxGames\\Call of Duty", kSourceXbox},
    {"XboxGames\\Call of Duty HQ", kSourceXbox},
    {"Call of Duty", kSourceUsual},
    {"Games\\Call of Duty", kSourceUsual},
    {"Program Files (x86)\\Call of Duty", kSourceUsual},
    {"Program Files\\Call of Duty", kSourceUsual},
    {"Battle.net\\Call of Duty", kSourceUsual},
};

// Searched in this order; "" is the candidate folder itself.
constexpr std::string_view kChannelFolders[][2] = {
    {"", "retail"},        {"_retail_", "retail"},          {"_beta_", "beta"},
    {"Content", "retail"}, {"Content\\_retail_", "retail"},
};

std::string_view trim_quotes(std::string_view s) {
    while (!s.empty() && s.front() == '"') s.remove_prefix(1);
    while (!s.empty() && s.back() == '"') s.remove_suffix(1);
    return s;
}

std::string join_windows(std::string_view folder, std::string_view name) {
    std::string out(folder);
    if (!out.empty() && out.back() != '\\' && out.back() != '/') out += '\\';
    out += name;
    return out;
}

// The entries of a folder named the Windows way; none when it cannot be listed.
std::optional<std::vector<fs::directory_entry>> list_windows_folder(platform::Platform& os,
                                                                    std::string_view folder) {
    const auto dir = os.windows_path(folder);
    if (!dir) return std::nullopt;
    std::error_code ec;
    fs::directory_iterator it(*dir, ec);
    if (ec) return std::nullopt;
    std::vector<fs::directory_entry> out;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        out.push_back(*it);
    }
    return out;
}

// A REG_SZ or REG_EXPAND_SZ value as UTF-8, without its terminating NULs.
std::optional<std::string> registry_text(const platform::RegValue& value) {
    if (value.type != platform::RegType::Sz && value.type != platform::RegType::ExpandSz) {
        return std::nullopt;
    }
    std::string s = text::utf16le_to_utf8(value.data);
    while (!s.empty() && s.back() == '\0') s.pop_back();
    return s;
}

std::optional<std::string> read_whole_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return std::move(bytes).str();
}

// One item of the uninstall query; an item that is not an object, or whose "loc" is not a
// string, names no folder.
struct UninstallLocation {
    static constexpr std::string_view json_name = "UninstallLocation";
    std::optional<std::string> loc;
};

template <class R, class V>
requires std::same_as<std::remove_const_t<R>, UninstallLocation>
void for_each_field(R& r, V&& v) {
    v("loc", r.loc);
}

constexpr record_json::Rules kQueryItemRules{.mode = record_json::Mode::Lenient,
                                             .missing_as_default = true};

void add_uninstall_candidates(platform::Platform& os, std::vector<Candidate>& out) {
    auto list = ps_json_list(os, install_locations_script());
    if (!list) return;
    for (const auto& item : *list) {
        UninstallLocation entry;
        if (!record_json::read(item, entry, kQueryItemRules) || !entry.loc) continue;
        out.push_back({std::string(trim_quotes(*entry.loc)), kSourceUninstall});
    }
}

void add_steam_candidates(platform::Platform& os, std::vector<Candidate>& out) {
    const auto value =
        os.reg_get(platform::RegRoot::CurrentUser, "Software\\Valve\\Steam", "SteamPath");
    if (!value) return;
    auto steam_path = registry_text(*value);
    if (!steam_path) return;
    std::string root = *steam_path;
    std::replace(root.begin(), root.end(), '/', '\\');
    std::vector<std::string> libraries{root};
    if (const auto vdf = os.windows_path(join_windows(root, "steamapps\\libraryfolders.vdf"))) {
        if (auto bytes = read_whole_file(*vdf)) {
            std::string_view rest = *bytes;
            while (!rest.empty()) {
                const auto nl = rest.find('\n');
                std::string_view line = rest.substr(0, nl);
                rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
                if (line.ends_with('\r')) line.remove_suffix(1);
                if (auto p = parse_vdf_path_line(line)) libraries.push_back(std::move(*p));
            }
        }
    }
    for (const auto& library : libraries) {
        const std::string common = join_windows(library, "steamapps\\common");
        const auto entries = list_windows_folder(os, common);
        if (!entries) continue;
        for (const auto& entry : *entries) {
            const std::string name = platform::path_utf8(entry.path().filename());
            if (text::to_lower(name).starts_with("call of duty")) {
                out.push_back({join_windows(common, name), kSourceSteam});
            }
        }
    }
}

void add_drive_candidates(platform::Platform& os, std::vector<Candidate>& out) {
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        if (!os.drive_root(letter)) continue;
        const std::string root = std::string(1, letter) + ":\\";
        for (const auto& [rel, source] : kUsualFolders) {
            out.push_back({root + std::string(rel), source});
        }
    }
}

std::vector<GameExecutable> executables_in(platform::Platform& os, const std::string& candidate) {
    std::vector<GameExecutable> found;
    for (const auto& [rel, channel] : kChannelFolders) {
        const std::string folder = rel.empty() ? candidate : join_windows(candidate, rel);
        const auto entries = list_windows_folder(os, folder);
        if (!entries) continue;
        for (const auto& entry : *entries) {
            if (!platform::is_plain_file(os, entry.path())) continue;
            const std::string name = platform::path_utf8(entry.path().filename());
            if (!is_cod_exe(name)) continue;
            found.push_back({join_windows(folder, name), std::string(channel)});
        }
    }
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return a.channel == "retail" && b.channel != "retail";
    });
    return found;
}

}  // namespace

std::string install_locations_script() {
    return "Get-ItemProperty 'HKLM:\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\*',"
           "'HKLM:\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\*',"
           "'HKCU:\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\*' -ErrorAction "
           "SilentlyContinue | Where-Object { $_.DisplayName -like '*Call of Duty*' -and "
           "$_.InstallLocation } | ForEach-Object { [pscustomobject]@{ loc = "
           "[string]$_.InstallLocation } }";
}

std::optional<std::string> parse_vdf_path_line(std::string_view line) {
    line = text::trim(line);
    if (!line.starts_with("\"path\"")) return std::nullopt;
    std::string_view rest = text::trim(line.substr(6));
    rest = trim_quotes(rest);
    std::string out;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        out += rest[i];
        if (rest[i] == '\\' && i + 1 < rest.size() && rest[i + 1] == '\\') ++i;
    }
    if (out.empty()) return std::nullopt;
    return out;
}

bool is_under_steam_common(std::string_view windows_path) {
    std::vector<std::string> parts;
    std::string cur;
    for (char c : windows_path) {
        if (c == '\\' || c == '/') {
            if (!cur.empty()) parts.push_back(text::ascii_lower(cur));
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) parts.push_back(text::ascii_lower(cur));
    for (std::size_t i = 0; i + 2 < parts.size(); ++i) {
        if (parts[i] == "steamapps" && parts[i + 1] == "common") return true;
    }
    return false;
}

GameInstall detect_cod_install(platform::Platform& os, std::optional<std::string> running) {
    std::vector<Candidate> candidates;
    add_uninstall_candidates(os, candidates);
    add_steam_candidates(os, candidates);
    add_drive_candidates(os, candidates);

    GameInstall out;
    out.running = running.has_value();
    out.running_exe = std::move(running);
    for (const auto& c : candidates) {
        auto found = executables_in(os, c.folder);
        if (found.empty()) continue;
        out.installed = true;
        out.install_dir = c.folder;
        out.exe_path = found.front().path;
        out.executables = std::move(found);
        out.source = std::string(c.source);
        return out;
    }
    out.source = std::string(kSourceNotFound);
    return out;
}

Result<JsonText> warzone_detect(platform::Platform& os, LiveState& live) {
    std::optional<std::string> running;
    {
        std::lock_guard lock(live.process_groups_mutex);
        running = running_game(live.process_groups);
    }
    return JsonText{record_json::to_json(detect_cod_install(os, std::move(running)))};
}

}  // namespace vantrel

#include "gamesettings/config_restore.h"

#include <algorithm>

#include "core/settings.h"
#include "core/text.h"
#include "game/game.h"

namespace vantrel {

namespace fs = std::filesystem;

namespace {

// Compared part by part, letter case included; nothing is resolved on either side.
bool same_path(const fs::path& a, const fs::path& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

bool has_dot_dot(const fs::path& p) {
    return std::any_of(p.begin(), p.end(), [](const fs::path& part) { return part == ".."; });
}

bool entry_allowed(platform::Platform& os, const FileBackup& f, const std::vector<fs::path>& dirs,
                   const fs::path& backup_dir) {
    const fs::path path = platform::utf8_path(f.path);
    const fs::path copy = platform::utf8_path(f.backup);
    if (has_dot_dot(path) || has_dot_dot(copy)) return false;
    if (!path.has_parent_path() || !path.has_filename()) return false;
    const fs::path parent = path.parent_path();
    if (std::none_of(dirs.begin(), dirs.end(),
                     [&](const fs::path& d) { return same_path(parent, d); })) {
        return false;
    }
    if (!config_file_tag(text::utf8_lossy(platform::path_utf8(path.filename())))) return false;
    if (!copy.has_parent_path() || !same_path(copy.parent_path(), backup_dir)) return false;
    // The file itself, when it exists, must be a plain file: never written through a link.
    return !os.entry_exists(path) || platform::is_plain_file(os, path);
}

}  // namespace

Status restore_game_config(Db& db, platform::Platform& os, std::string_view tweak_id,
                           const backup::GameConfig& backup) {
    if (tweak_id != "game:config") return fail("Respaldo de configuracion no valido");
    if (is_game_running(os))
        return fail("Cierra Call of Duty antes de restaurar su configuracion.");
    const fs::path backup_dir = game_backup_dir(os);
    const auto dirs = game_config_dirs(os);
    for (const auto& f : backup.files) {
        if (!entry_allowed(os, f, dirs, backup_dir)) return fail("Respaldo no valido: " + f.path);
    }
    for (const auto& f : backup.files) {
        const fs::path copy = platform::utf8_path(f.backup);
        if (!platform::is_plain_file(os, copy)) {
            return fail("No se encontro la copia de respaldo " + f.backup);
        }
        if (auto err = os.copy_file(copy, platform::utf8_path(f.path), false)) {
            return fail("No se pudo restaurar " + f.path + ": " + *err);
        }
    }
    (void)settings_delete(db, "game_cfg_expected");
    return {};
}

Status undo_game_config(const UndoRequest& request, const backup::GameConfig& backup) {
    return restore_game_config(*request.conn, request.os, request.tweak_id, backup);
}

void register_gamesettings_undo() {
    register_undo<backup::GameConfig, undo_game_config>();
}

}  // namespace vantrel

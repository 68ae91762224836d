// Undoing a recorded change of the game's settings files: the saved copies put back over the
// files they were taken from, after every entry of the backup was checked.
#pragma once

#include <string_view>

#include "core/backup.h"
#include "core/changelog.h"
#include "core/db.h"
#include "core/result.h"
#include "platform/platform.h"

namespace vantrel {

// What the change log's restore does for a `GameConfig` backup of the change `tweak_id`, up to
// (not including) marking the row restored. Refused, before anything is copied, under another id
// than "game:config", while the game runs, and when an entry's file is not a settings file
// directly inside one of the settings folders (compared part by part, ".." never resolved;
// a link or a folder in its place is refused too) or its copy does not lie directly inside
// the backup folder. Then the copies go back in list order; a failure stops there, leaving
// the files before it restored. On success the expectation of the last apply is deleted.
Status restore_game_config(Db& db, platform::Platform& os, std::string_view tweak_id,
                           const backup::GameConfig& backup);

// The same as the change log's undo of a GameConfig backup, registered with its restore table
// by `register_gamesettings_undo`.
Status undo_game_config(const UndoRequest& request, const backup::GameConfig& backup);
void register_gamesettings_undo();

}  // namespace vantrel

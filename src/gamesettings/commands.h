// The game-settings module: the settings view, presets and recommendations, applying and
// restoring.
#pragma once

#include <string_view>

#include "core/commands.h"
#include "core/db.h"
#include "core/dispatch.h"
#include "core/json.h"
#include "core/programs.h"
#include "core/result.h"
#include "platform/platform.h"
#include "state/engine.h"
#include "state/hardware_info.h"

namespace vantrel {

void register_gamesettings_commands(Dispatcher& d, Engine& e);

// Each holds the database lock for its whole run (the recommendation only while it builds the
// view; the hardware inventory runs after it).
Result<JsonText> game_config_view(Database& db, platform::Platform& os);
Result<JsonText> game_config_profiles();
Result<JsonText> game_config_recommend(Database& db, platform::Platform& os,
                                       HardwareCache& hardware, std::string_view profile);
Result<JsonText> game_config_apply(Database& db, platform::Platform& os, const TextPairs& changes);
// The newest open "game:config" change undone through the change log's one undo routine.
Result<JsonText> game_config_restore(Database& db, platform::Platform& os, Elevation& elevation);

}  // namespace vantrel

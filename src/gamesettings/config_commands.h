// The handlers of the game-settings commands.
#pragma once

#include <string_view>

#include "core/commands.h"
#include "core/db.h"
#include "core/json.h"
#include "core/result.h"
#include "platform/platform.h"
#include "state/engine.h"

namespace vantrel {

// Each holds the database lock for its whole run (the recommendation only while it builds the
// view; the hardware inventory runs after it).
Result<JsonText> game_config_view(Database& db, platform::Platform& os);
Result<JsonText> game_config_profiles();
Result<JsonText> game_config_recommend(Engine& e, std::string_view profile);
Result<JsonText> game_config_apply(Database& db, platform::Platform& os, const TextPairs& changes);
// The newest open "game:config" change undone through the change log's one undo routine.
Result<JsonText> game_config_restore(Engine& e);

}  // namespace vantrel

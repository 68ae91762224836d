// What the page reads of the live state: the latest snapshot, the recent history and the
// process groups.
#pragma once

#include <string>

#include "state/live_state.h"

namespace vantrel {

// The latest snapshot's JSON (null before the first tick) and the newest 120 of the history.
std::string get_snapshot_json(LiveState& live);
std::string get_history_json(LiveState& live);
std::string get_processes_json(LiveState& live);

}  // namespace vantrel

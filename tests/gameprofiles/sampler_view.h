// The sampler's view of the game as the watcher reads it: the game's row among the process
// groups and the latest snapshot's flag.
#pragma once

#include <mutex>

#include "state/live_state.h"
#include "support/snapshots.h"

namespace vantrel::testing {

inline void show_game(LiveState& live, bool running) {
    {
        std::lock_guard lock(live.process_groups_mutex);
        live.process_groups.clear();
        if (running) live.process_groups.push_back({"cod.exe", 1, 30, 9800, "protected", false});
    }
    Snapshot s = sample();
    s.game_running = running;
    std::lock_guard lock(live.latest_mutex);
    live.latest = s;
}

}  // namespace vantrel::testing

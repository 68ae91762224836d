// Every change kind's undo registered with the change log's restore table, as the modules do
// when they register their commands.
#pragma once

#include "energy/power_plan.h"
#include "fps/perf_group.h"
#include "gamesettings/config_restore.h"
#include "tweaks/restore.h"

namespace vantrel::testing {

inline void register_every_undo() {
    register_tweaks_undo();
    register_energy_undo();
    register_fps_undo();
    register_gamesettings_undo();
}

}  // namespace vantrel::testing

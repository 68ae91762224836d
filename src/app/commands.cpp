#include "app/commands.h"

#include "analysis/commands.h"
#include "benchmark/commands.h"
#include "core/json.h"
#include "core/links.h"
#include "cpu/commands.h"
#include "drivers/commands.h"
#include "energy/commands.h"
#include "fps/commands.h"
#include "game/commands.h"
#include "gameadvice/commands.h"
#include "gameprofiles/commands.h"
#include "gamesettings/commands.h"
#include "monitor/commands.h"
#include "tweaks/commands.h"
#include "updates/commands.h"

namespace vantrel {

void register_core_commands(Dispatcher& d, Engine& e) {
    d.add_sync("app_version", [&e](const Args&) -> Result<JsonText> {
        return JsonText{json_string(e.app.config().version.text())};
    });
    d.add("is_admin", [&e](const Args&) -> Result<JsonText> {
        return JsonText{e.elevation.check(e.os) ? "true" : "false"};
    });
    d.add("open_url", [&e](const Args& a) { return null_reply(open_url(e.os, a.text("url"))); });
    d.add("open_device_manager",
          [&e](const Args&) { return null_reply(open_device_manager(e.os)); });
}

// Each module registers its own commands; this is the one list of them.
ModuleSetup register_all_commands(Dispatcher& d, Engine& e) {
    register_core_commands(d, e);
    ModuleSetup setup;
    setup.sensors_companion_dir = register_monitor_commands(d, e);
    register_cpu_commands(d, e);
    register_energy_commands(d, e);
    register_tweaks_commands(d, e);
    register_drivers_commands(d, e);
    register_analysis_commands(d, e);
    register_fps_commands(d, e);
    register_benchmark_commands(d, e);
    register_updates_commands(d, e);
    register_game_commands(d, e);
    register_gamesettings_commands(d, e);
    register_gameadvice_commands(d, e);
    register_gameprofiles_commands(d, e);
    return setup;
}

}  // namespace vantrel

#include "app/commands.h"

#include "benchmark/commands.h"
#include "core/json.h"
#include "monitor/commands.h"
#include "updates/commands.h"

namespace vantrel {

void register_core_commands(Dispatcher& d, Engine& e) {
    d.add_sync("app_version", [&e](const Args&) -> Result<JsonText> {
        return JsonText{json_string(e.app.config().version.text())};
    });
    d.add("is_admin", [&e](const Args&) -> Result<JsonText> {
        return JsonText{e.elevation.check(e.os) ? "true" : "false"};
    });
}

// Each module registers its own commands; this is the one list of them.
void register_all_commands(Dispatcher& d, Engine& e) {
    register_core_commands(d, e);
    register_monitor_commands(d, e);
    register_benchmark_commands(d, e);
    register_updates_commands(d, e);
}

}  // namespace vantrel

#include "benchmark/commands.h"
#include "core/engine.h"
#include "core/json.h"
#include "monitor/monitor.h"

namespace vantrel {

void register_core_commands(Dispatcher& d, Engine& e) {
    d.add_sync("app_version", [&e](const Args&) -> Result<JsonText> {
        return JsonText{json_string(e.app.config().version.text())};
    });
    d.add("is_admin", [&e](const Args&) -> Result<JsonText> {
        return JsonText{e.elevation.check(e.os) ? "true" : "false"};
    });
}

// Each module registers its own commands here.
void register_all_commands(Dispatcher& d, Engine& e) {
    register_core_commands(d, e);
    // The monitor refresh rate of the frame analysis comes from the hardware inventory.
    register_benchmark_commands(d, e, [&e]() -> Result<std::vector<std::uint32_t>> {
        auto hw = gather_hardware(e);
        if (!hw) return std::move(hw).take_error();
        std::vector<std::uint32_t> rates;
        for (const auto& g : hw->gpus) rates.push_back(g.refresh);
        return rates;
    });
    register_monitor_commands(d, e);
}

}  // namespace vantrel

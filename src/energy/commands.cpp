#include "energy/commands.h"

#include "core/record_json.h"
#include "energy/energy.h"
#include "energy/power_plan.h"

namespace vantrel {

void register_energy_commands(Dispatcher& d, Engine& e) {
    register_energy_undo();
    platform::Platform& os = e.os;
    Database& db = e.state.db;
    d.add("energy_plans", [&os](const Args&) { return energy_plans(os); });
    d.add("energy_set", [&os, &db](const Args& a) { return energy_set(os, db, a.text("guid")); });
    d.add("energy_apply_preset",
          [&os, &db](const Args& a) { return energy_apply_preset(os, db, a.text("preset")); });
    d.add("energy_create_custom", [&os](const Args& a) {
        return energy_create_custom(os, a.text("name"), a.u32("min"), a.u32("max"), a.u32("boost"));
    });
    d.add("energy_delete",
          [&os, &db](const Args& a) { return energy_delete(os, db, a.text("guid")); });
    d.add("energy_stats", [&e](const Args&) -> Result<JsonText> {
        return JsonText{record_json::to_json(energy_stats(e.os, *e.state.live, e.hardware))};
    });
}

}  // namespace vantrel

#include "gameadvice/commands.h"

#include "core/record_json.h"
#include "gameadvice/advice.h"

namespace vantrel {

void register_gameadvice_commands(Dispatcher& d, Engine& e) {
    d.add("warzone_graphics", [&e](const Args& a) {
        return warzone_graphics(e.os, e.hardware, *e.state.live, a.text("profile"));
    });
    d.add("warzone_bottleneck", [&e](const Args&) -> Result<JsonText> {
        return JsonText{record_json::to_json(warzone_bottleneck(*e.state.live))};
    });
}

}  // namespace vantrel

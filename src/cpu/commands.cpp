#include "cpu/commands.h"

#include "core/record_json.h"
#include "cpu/advice.h"

namespace vantrel {

void register_cpu_commands(Dispatcher& d, Engine& e) {
    d.add("cpu_advice", [&e](const Args&) -> Result<JsonText> {
        return JsonText{record_json::to_json(probe_cpu_topology(e.os, e.hardware))};
    });
}

}  // namespace vantrel

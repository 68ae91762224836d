#include "analysis/commands.h"

#include "analysis/system_analysis.h"

namespace vantrel {

void register_analysis_commands(Dispatcher& d, Engine& e) {
    d.add("analyze", [&e](const Args&) -> Result<JsonText> {
        return JsonText{
            write_system_analysis_json(analyze_system(e.os, e.hardware, *e.state.live))};
    });
}

}  // namespace vantrel

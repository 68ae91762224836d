#include "cpu/commands.h"

#include "cpu/advice.h"

namespace vantrel {

void register_cpu_commands(Dispatcher& d, Engine& e) {
    d.add("cpu_advice", [&e](const Args&) -> Result<JsonText> {
        std::string out;
        write_cpu_advice_json(probe_cpu_topology(e), out);
        return JsonText{std::move(out)};
    });
}

}  // namespace vantrel

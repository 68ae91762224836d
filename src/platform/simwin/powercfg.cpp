#include "platform/simwin/powercfg.h"

#include "core/text.h"
#include "platform/simwin/codepages.h"
#include "platform/simwin/machine.h"
#include "platform/simwin/store.h"

namespace vantrel::simwin {

namespace {

constexpr const char* kBalanced = "381b4222-f694-41f0-9685-ff5bb260df2e";

nlohmann::json power_state(SimMachine& m) {
    nlohmann::json s = load_json(m.dir() / "power.json");
    if (!s.contains("plans") || !s["plans"].is_array()) {
        s["plans"] = nlohmann::json::array({
            {{"guid", kBalanced}, {"name", "Equilibrado"}},
            {{"guid", "8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c"}, {"name", "Alto rendimiento"}},
            {{"guid", "a1841308-3541-4fab-bc81-f71556f20b4a"}, {"name", "Economizador"}},
        });
    }
    if (!s.contains("active") || !s["active"].is_string()) s["active"] = kBalanced;
    return s;
}

platform::ProgramExit failure(std::string message) {
    platform::ProgramExit r;
    r.exit_code = 1;
    r.err = to_cp850(message + "\r\n");
    return r;
}

}  // namespace

platform::ProgramExit powercfg_program(SimMachine& m, const std::vector<std::string>& args) {
    const nlohmann::json s = power_state(m);
    if (s.contains("fail") && s["fail"].is_string()) return failure(s["fail"].get<std::string>());
    if (args.size() == 1 && text::ascii_lower(args[0]) == "/getactivescheme") {
        const std::string active = s["active"].get<std::string>();
        std::string name;
        for (const auto& plan : s["plans"]) {
            if (plan.value("guid", std::string()) == active)
                name = plan.value("name", std::string());
        }
        platform::ProgramExit r;
        r.exit_code = 0;
        r.out = to_cp850("GUID del plan de energía: " + active + "  (" + name + ")\r\n");
        return r;
    }
    std::string line = "simwin: powercfg no sabe responder a";
    for (const auto& a : args) line += " " + a;
    return failure(line);
}

}  // namespace vantrel::simwin

#include "platform/simwin/powershell/scripts.h"

#include "platform/simwin/powershell/scripts/areas.h"

namespace vantrel::simwin {

const std::vector<PsScript>& ps_scripts() {
    static const std::vector<PsScript> table = [] {
        std::vector<PsScript> scripts;
        ScriptTable t(scripts);
        add_program_scripts(t);
        add_cim_scripts(t);
        add_processes_scripts(t);
        add_system_restore_scripts(t);
        add_schtasks_scripts(t);
        add_registry_scripts(t);
        add_services_scripts(t);
        add_launchers_scripts(t);
        add_drivers_scripts(t);
        add_presentmon_scripts(t);
        add_users_scripts(t);
        return scripts;
    }();
    return table;
}

std::optional<RecognisedScript> recognise_ps_script(std::string_view script, Mismatch& miss) {
    const NestedScript nested = [](std::string_view body, MatchProgress& progress) {
        Mismatch inner;
        const bool known = recognise_ps_script(body, inner).has_value();
        progress.reached = inner.at;
        if (inner.closest) {
            progress.within =
                inner.within.empty() ? std::string(inner.closest->name) : inner.within;
        }
        return known;
    };
    for (const PsScript& s : ps_scripts()) {
        MatchProgress progress;
        auto slots = s.text.match(script, nested, progress);
        if (!slots) {
            if (miss.reason.empty() && (!miss.closest || progress.reached > miss.at)) {
                miss = Mismatch{&s, progress.reached, std::move(progress.within), ""};
            }
            continue;
        }
        if (s.refuse) {
            if (auto why = s.refuse(*slots)) {
                miss = Mismatch{&s, script.size(), "", std::move(*why)};
                continue;
            }
        }
        return RecognisedScript{&s, std::move(*slots)};
    }
    return std::nullopt;
}

}  // namespace vantrel::simwin

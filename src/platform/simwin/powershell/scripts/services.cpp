// Services: the optional ones and their start type.
#include "platform/simwin/powershell/scripts/areas.h"

#include "platform/simwin/services.h"

namespace vantrel::simwin {

namespace {

// ---- services: the optional ones as hashtables, and their start type ----

constexpr std::string_view kOptionalServices =
    R"ps(ConvertTo-Json -Compress -Depth 5 -InputObject @(Get-CimInstance Win32_Service | )ps"
    R"ps(Where-Object { $_.Name -in 'Fax','MapsBroker','RetailDemo','WMPNetworkSvc','lfsvc',)ps"
    R"ps('PhoneSvc' } | ForEach-Object { @{ name=$_.Name; display=$_.DisplayName; )ps"
    R"ps(start_mode=$_.StartMode; state=$_.State } }))ps";

constexpr std::string_view kSetServiceStart =
    R"ps(Set-Service -Name «literal:name» -StartupType )ps";

PsRun optional_services(PsEnv& env, const Slots&) {
    return optional_services_query(env);
}
PsRun set_service_automatic(PsEnv& env, const Slots& s) {
    return set_service_start_type(env, s["name"], "Automatic");
}
PsRun set_service_manual(PsEnv& env, const Slots& s) {
    return set_service_start_type(env, s["name"], "Manual");
}
PsRun set_service_disabled(PsEnv& env, const Slots& s) {
    return set_service_start_type(env, s["name"], "Disabled");
}

}  // namespace

void add_services_scripts(ScriptTable& t) {
    t.add("la consulta de los servicios opcionales", kOptionalServices, optional_services);
    const std::string set_service(kSetServiceStart);
    t.add("Set-Service a automatico", set_service + "Automatic", set_service_automatic);
    t.add("Set-Service a manual", set_service + "Manual", set_service_manual);
    t.add("Set-Service a deshabilitado", set_service + "Disabled", set_service_disabled);
}

}  // namespace vantrel::simwin

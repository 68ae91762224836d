#include "tweaks/catalog.h"

#include <algorithm>
#include <array>

#include "core/programs.h"
#include "core/record_json.h"
#include "core/text.h"
#include "cpu/cpu_kind.h"
#include "energy/power_plan.h"
#include "monitor/services.h"
#include "monitor/startup.h"
#include "tweaks/registry_tweaks.h"

namespace vantrel {

namespace {

bool holds(platform::Platform& os, const RegWrite& w) {
    const auto now = reg_read(os, w.hive, w.path, w.name);
    return now && w.value && *now == *w.value;
}

Tweak registry_row(platform::Platform& os, const RegistryTweak& t) {
    Tweak row{"reg:" + t.key, "registry", t.category, t.title,  t.what, t.why,
              t.benefit,      t.risk,     t.admin,    t.reboot, false,  false};
    row.applied =
        std::all_of(t.ops.begin(), t.ops.end(), [&](const RegWrite& w) { return holds(os, w); });
    row.recommended = !row.applied && t.recommended;
    return row;
}

bool names_a_maximum_plan(const std::string& name) {
    if (name.starts_with("Vantrel")) return true;
    static constexpr std::array<std::string_view, 4> kWords = {
        "ultimate", "alto rendimiento", "high performance", "maximo rendimiento"};
    const std::string lower = text::to_lower(name);
    return std::any_of(kWords.begin(), kWords.end(),
                       [&](std::string_view w) { return lower.find(w) != std::string::npos; });
}

Tweak power_row(platform::Platform& os, HardwareCache& hardware) {
    const auto plan = active_power_plan(os);
    const std::string name = plan ? plan->name : std::string();
    const auto [kind, laptop] = detect_cpu_kind(os, hardware);
    Tweak row;
    row.kind = "power";
    row.category = "Energia";
    if (kind == CpuKind::DualCcdX3d) {
        row.id = "power:balanced_x3d";
        row.title = "Usar el plan Equilibrado de Windows (requerido por tu Ryzen X3D)";
        row.what = "Cambia el plan activo (ahora: " + name +
                   ") al plan 'Equilibrado' original de Windows.";
        row.why =
            "En los Ryzen X3D de doble CCD, el driver de AMD solo mueve los juegos a los nucleos "
            "con 3D V-Cache con el plan Equilibrado. Los planes de maximo rendimiento lo impiden.";
        row.benefit =
            "Warzone se ejecuta en los nucleos con cache 3D, que son los que dan mas FPS y mejores "
            "1% lows en este procesador.";
        row.risk = "Muy bajo. Restaurable al plan anterior.";
        row.applied = plan && plan->guid.size() == 36 && plan->guid == kBalancedGuid;
        row.recommended = !row.applied;
        return row;
    }
    row.id = "power:maximum";
    if (laptop) {
        row.title = "Usar plan Balanced Gaming (portatil)";
        row.what = "Cambia el plan activo (ahora: " + name +
                   ") a 'Vantrel - Balanced Gaming' (solo valores con cargador).";
    } else {
        row.title = "Usar plan de energia de maximo rendimiento";
        row.what = "Cambia el plan activo (ahora: " + name +
                   ") a 'Vantrel - Maximum Performance' (minimo CPU 100%, boost agresivo; solo "
                   "valores de corriente alterna).";
    }
    row.why =
        "El plan Equilibrado puede bajar la frecuencia del CPU entre cargas, provocando "
        "microtirones.";
    row.benefit =
        "Frecuencias mas estables; puede mejorar 1% lows en juegos limitados por CPU. A cambio, "
        "mayor consumo y temperatura en reposo.";
    row.risk =
        "Bajo. Solo se modifican los valores con cargador; la bateria no se toca. Restaurable al "
        "plan anterior.";
    row.applied = names_a_maximum_plan(name);
    row.recommended = !laptop && !row.applied;
    return row;
}

Tweak startup_row(const StartupItem& item) {
    Tweak row;
    row.id = "startup:" + item.name;
    row.kind = "startup";
    row.category = "Inicio";
    row.title = "Desactivar inicio automatico: " + item.name;
    row.what = "Marca '" + item.name + "' como deshabilitado en StartupApproved\\Run (" +
               item.scope + "). No desinstala nada.";
    row.why = "Cada programa de inicio consume RAM/CPU y retrasa el arranque.";
    row.benefit = "Menos procesos en segundo plano tras iniciar Windows.";
    row.risk = "Bajo. El programa no arrancara solo; puedes abrirlo manualmente o restaurar.";
    row.recommended = item.heavy_hint;
    return row;
}

Tweak service_row(const ServiceItem& s) {
    Tweak row;
    row.id = "svc:" + s.name;
    row.kind = "service";
    row.category = "Servicios";
    row.title = "Servicio " + s.display + " -> inicio Manual";
    row.what = "sc config " + s.name +
               ": tipo de inicio Automatico -> Manual (no se detiene ni se deshabilita).";
    for (const OptionalService& o : optional_services) {
        if (o.name == s.name) row.why = std::string(o.why);
    }
    row.benefit =
        "Menos servicios activos al arrancar; Windows lo inicia solo si algo lo necesita.";
    row.risk = "Bajo. Requiere permisos de administrador. Restaurable.";
    row.admin = true;
    return row;
}

}  // namespace

std::vector<Tweak> build_tweak_catalog(platform::Platform& os, HardwareCache& hardware) {
    std::vector<Tweak> rows;
    for (const RegistryTweak& t : registry_tweaks()) rows.push_back(registry_row(os, t));
    rows.push_back(power_row(os, hardware));
    for (const StartupItem& item : read_startup_entries(os)) {
        if (item.is_protected || !item.enabled) continue;
        rows.push_back(startup_row(item));
    }
    for (const ServiceItem& s : list_services(os)) {
        if (!text::iequals_ascii(s.start_mode, "Auto")) continue;
        rows.push_back(service_row(s));
    }
    return rows;
}

std::string write_tweaks_json(const std::vector<Tweak>& tweaks) {
    return record_json::to_json(tweaks);
}

JsonText tweak_catalog(platform::Platform& os, HardwareCache& hardware) {
    return JsonText{write_tweaks_json(build_tweak_catalog(os, hardware))};
}

}  // namespace vantrel

#include "energy/energy.h"

#include <cmath>
#include <variant>
#include <vector>

#include "core/backup.h"
#include "core/changelog.h"
#include "core/dispatch.h"
#include "core/record_json.h"
#include "core/text.h"
#include "monitor/hardware.h"

namespace vantrel {

namespace {

// Records the switch while holding the lock, lets go and, when the row could not be written,
// switches back.
Status record_switch(platform::Platform& os, Database& db, std::string_view tweak_id,
                     std::string_view title, const PlanSwitch& sw) {
    Status logged;
    {
        auto locked = db.lock();
        logged = log_power_change(locked, os, tweak_id, title, sw.previous.guid);
    }
    if (!logged) return fail(undo_unrecorded_switch(os, sw, logged.error()));
    return {};
}

// The custom plan's part of the name: letters, digits, blanks and "-", at most 40 of them kept,
// then trimmed.
std::string clean_plan_name(std::string_view name) {
    std::string kept;
    std::size_t count = 0;
    const auto points = text::code_points(text::utf8_lossy(name));
    for (char32_t c : points.value_or(std::u32string())) {
        if (count == 40) break;
        if (c == U' ' || c == U'-' || text::is_alphanumeric(c)) {
            text::append_utf8(kept, c);
            ++count;
        }
    }
    return std::string(text::trim(kept));
}

}  // namespace

std::optional<PowerPreset> parse_preset(std::string_view text) {
    if (text == "maximum") return PowerPreset::Maximum;
    if (text == "balanced") return PowerPreset::Balanced;
    if (text == "efficient") return PowerPreset::Efficient;
    return std::nullopt;
}

Status log_power_change(Database::Locked& db, platform::Platform& os, std::string_view tweak_id,
                        std::string_view title, std::string_view prev_guid) {
    return record_change(*db, os, tweak_id, title, backup::Power{std::string(prev_guid)});
}

std::string undo_unrecorded_switch(platform::Platform& os, const PlanSwitch& sw,
                                   std::string error) {
    if (set_active_plan(os, sw.previous.guid)) return error + " Se deshizo el cambio.";
    // Name what is active now, as far as it can still be read.
    std::string stays = sw.active_guid;
    if (auto now = active_power_plan(os)) {
        stays = now->name.empty() ? now->guid : now->name + " (" + now->guid + ")";
    }
    return error + " El cambio sigue aplicado sin registro: " + stays;
}

Result<std::string> create_custom_plan(platform::Platform& os, std::string_view name,
                                       std::uint32_t min, std::uint32_t max, std::uint32_t boost) {
    if (min > max || max > 100 || boost > 5)
        return fail("Valores fuera de rango (min<=max<=100, boost 0-5)");
    const std::string cleaned = clean_plan_name(name);
    if (cleaned.empty()) return fail("Nombre vacio");
    const std::string plan_name = "Vantrel Custom - " + cleaned;

    auto guid = duplicate_scheme(os, kBalancedGuid);
    if (!guid) return guid;
    if (auto s = rename_plan(os, *guid, plan_name, "Perfil personalizado de Vantrel"); !s)
        return std::move(s).take_error();
    set_ac_value(os, *guid, "SUB_PROCESSOR", "PROCTHROTTLEMIN", min);
    set_ac_value(os, *guid, "SUB_PROCESSOR", "PROCTHROTTLEMAX", max);
    set_ac_value(os, *guid, "SUB_PROCESSOR", "PERFBOOSTMODE", boost);
    return guid;
}

Result<JsonText> energy_plans(platform::Platform& os) {
    auto plans = list_power_plans(os);
    if (!plans) return std::move(plans).take_error();
    return JsonText{record_json::to_json(*plans)};
}

Status confirm_plan_kept(platform::Platform& os, const PlanSwitch& sw) {
    auto now = active_power_plan(os);
    // Unreadable now: the switch is taken as made, so that it is logged and can be undone.
    if (!now || now->guid == text::ascii_lower(sw.active_guid)) return {};
    if (now->guid != sw.previous.guid) (void)set_active_plan(os, sw.previous.guid);
    return fail(std::string(kPlanNotKept));
}

Result<JsonText> energy_set(platform::Platform& os, Database& db, std::string_view guid) {
    auto previous = active_power_plan(os);
    if (!previous) return std::move(previous).take_error();
    if (auto s = set_active_plan(os, guid); !s) return std::move(s).take_error();
    const PlanSwitch sw{std::move(*previous), std::string(guid)};
    if (!sw.changed()) return JsonText{"null"};
    if (auto s = confirm_plan_kept(os, sw); !s) return std::move(s).take_error();
    return null_reply(
        record_switch(os, db, "energy-manual", "Cambio manual de plan de energia", sw));
}

Result<JsonText> energy_apply_preset(platform::Platform& os, Database& db,
                                     std::string_view preset_text) {
    const auto preset = parse_preset(preset_text);
    if (!preset) return fail("Preset desconocido");
    auto sw = ensure_power_plan(os, *preset);
    if (!sw) return std::move(sw).take_error();
    const std::string name = power_plan_name(*preset);
    if (sw->changed()) {
        if (auto s = confirm_plan_kept(os, *sw); !s) return std::move(s).take_error();
        if (auto s = record_switch(os, db, "energy-preset", "Perfil de energia " + name, *sw); !s)
            return std::move(s).take_error();
    }
    return JsonText{json_string(name)};
}

Result<JsonText> energy_create_custom(platform::Platform& os, std::string_view name,
                                      std::uint32_t min, std::uint32_t max, std::uint32_t boost) {
    return text_reply(create_custom_plan(os, name, min, max, boost));
}

namespace {

// The open change that would switch back to the plan when restored, if any: its title and when
// it was made.
Result<std::optional<std::string>> change_needing_plan(Database& db, std::string_view guid) {
    auto conn = db.lock();
    auto stmt = conn->prepare(
        "SELECT title,backup,applied_at FROM changes WHERE restored_at IS NULL ORDER BY id DESC");
    if (!stmt) return std::move(stmt).take_error();
    for (;;) {
        auto row = stmt->step();
        if (!row) return std::move(row).take_error();
        if (!*row) return std::optional<std::string>();
        const auto backup = parse_backup(stmt->column_text(1).value_or(""));
        if (!backup || !std::holds_alternative<backup::Power>(*backup)) continue;
        if (text::ascii_lower(std::get<backup::Power>(*backup).prev_guid) != guid) continue;
        return std::optional<std::string>("\"" + stmt->column_text(0).value_or("") + "\" del " +
                                          stmt->column_text(2).value_or(""));
    }
}

}  // namespace

Result<JsonText> energy_delete(platform::Platform& os, Database& db, std::string_view guid) {
    if (!is_guid(guid)) return fail("GUID invalido");
    auto plans = list_power_plans(os);
    if (!plans) return std::move(plans).take_error();
    const PowerPlan* plan = nullptr;
    for (const PowerPlan& p : *plans) {
        if (p.guid == guid) {
            plan = &p;
            break;
        }
    }
    if (!plan) return fail("Plan no encontrado");
    if (!plan->name.starts_with("Vantrel") && !plan->name.starts_with("QuellVane"))
        return fail("Solo se pueden eliminar planes creados por Vantrel");
    if (plan->active) return fail("No se puede eliminar el plan activo");
    auto holder = change_needing_plan(db, guid);
    if (!holder) return std::move(holder).take_error();
    if (*holder) return fail("No se puede eliminar: lo necesita el cambio pendiente " + **holder);
    return null_reply(delete_power_plan(os, guid));
}

EnergyStats energy_stats(platform::Platform& os, LiveState& live, HardwareCache& hardware) {
    std::optional<Snapshot> latest;
    {
        std::lock_guard lock(live.latest_mutex);
        latest = live.latest;
    }
    // A reading that is not a number is no measurement.
    auto measured = [](std::optional<float> v) {
        return v && std::isfinite(*v) ? v : std::nullopt;
    };
    EnergyStats s;
    if (latest) {
        s.cpu_power_w = measured(latest->cpu_power_w);
        if (latest->gpu) {
            s.gpu_power_w = measured(latest->gpu->power_w);
            s.gpu_power_limit_w = measured(latest->gpu->power_limit_w);
        }
    }
    if (auto plan = active_power_plan(os)) s.plan = std::move(plan->name);
    if (s.gpu_power_w || s.cpu_power_w)
        s.measured_total_w = s.gpu_power_w.value_or(0.0f) + s.cpu_power_w.value_or(0.0f);

    std::vector<std::string_view> notes;
    if (!s.gpu_power_w) notes.push_back("Potencia de GPU no disponible");
    if (!s.cpu_power_w)
        notes.push_back("Potencia de CPU no disponible (requiere LibreHardwareMonitor)");
    notes.push_back("Total = suma de componentes medidos; no incluye placa, discos ni perifericos");
    for (std::size_t i = 0; i < notes.size(); ++i) {
        if (i) s.note += ". ";
        s.note += notes[i];
    }

    if (auto info = gather_hardware(os, hardware)) s.is_laptop = info->is_laptop;
    return s;
}

}  // namespace vantrel

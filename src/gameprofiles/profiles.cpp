#include "gameprofiles/profiles.h"

#include <algorithm>

#include "core/changelog.h"
#include "core/dispatch.h"
#include "core/record_json.h"
#include "core/timefmt.h"
#include "cpu/cpu_kind.h"
#include "energy/energy.h"
#include "energy/power_plan.h"
#include "game/game.h"
#include "monitor/processes.h"
#include "tweaks/restore.h"

namespace vantrel {

namespace {

const std::vector<WarzoneProfile>& profiles() {
    static const std::vector<WarzoneProfile> table = {
        {"competitive",
         "COMPETITIVE",
         "Prioridad a FPS estables y baja latencia.",
         "maximum",
         "high",
         {"Plan de energia Maximum Performance", "Prioridad de proceso Alta para el juego",
          "Cierra apps en segundo plano sugeridas",
          "Calidad grafica baja/media (ver recomendaciones)"}},
        {"balanced",
         "BALANCED",
         "Equilibrio entre calidad grafica y rendimiento.",
         "balanced",
         "abovenormal",
         {"Plan Balanced Gaming", "Prioridad Por encima de lo normal",
          "Calidad grafica media/alta segun VRAM"}},
        {"efficiency",
         "EFFICIENCY",
         "Menor consumo manteniendo buen rendimiento.",
         "efficient",
         "normal",
         {"Plan Energy Efficient (boost eficiente)", "Prioridad normal",
          "Limita FPS al refresco del monitor para ahorrar energia"}},
    };
    return table;
}

constexpr const char* kX3dNote =
    "Ryzen X3D de doble CCD: se usa el plan Equilibrado de Windows (requisito de AMD para que "
    "Warzone corra en los nucleos con 3D V-Cache).";
constexpr const char* kLaptopNote =
    "Portatil: se usa Balanced Gaming en lugar de Maximum Performance para respetar los limites "
    "termicos del fabricante.";
constexpr const char* kNotRunningNote =
    "Warzone no esta en ejecucion: la prioridad se aplicara cuando se detecte (activa "
    "'Auto-boost').";
constexpr const char* kPlanNotKeptNote =
    "Windows no mantuvo el plan elegido (politica del fabricante).";

}  // namespace

const WarzoneProfile* find_profile(std::string_view id) {
    for (const auto& p : profiles()) {
        if (p.id == id) return &p;
    }
    return nullptr;
}

std::vector<ProcessGroup> suggested_closes(const std::vector<ProcessGroup>& rows) {
    std::vector<ProcessGroup> out;
    for (const auto& r : rows) {
        if (r.class_ == "background") out.push_back(r);
    }
    const auto score = [](const ProcessGroup& g) {
        return g.cpu * 50.0f + static_cast<float>(g.mem_mb);
    };
    std::stable_sort(out.begin(), out.end(),
                     [&](const auto& a, const auto& b) { return score(a) > score(b); });
    if (out.size() > 8) out.resize(8);
    return out;
}

Result<ProfileApplyResult> apply_profile(Engine& e, std::string_view id,
                                         std::optional<std::int64_t>* recorded) {
    if (recorded) recorded->reset();
    const WarzoneProfile* profile = find_profile(id);
    if (!profile) return fail("Perfil desconocido");
    const auto preset = parse_preset(profile->power_preset);
    if (!preset) return fail("Preset invalido");

    const auto [kind, laptop] = detect_cpu_kind(e);
    PowerPreset mode = *preset;
    if (kind == CpuKind::DualCcdX3d) {
        mode = PowerPreset::WindowsBalanced;
    } else if (laptop && (*preset == PowerPreset::Maximum || *preset == PowerPreset::Balanced)) {
        mode = PowerPreset::Balanced;
    }

    auto before = active_power_plan(e.os);
    if (!before) return fail(before.error());
    auto plan_switch = activate_power_mode(e.os, mode);
    if (!plan_switch) return fail(plan_switch.error());
    if (plan_switch->changed()) {
        auto conn = e.state.db.lock();
        const std::string title = "Perfil Warzone " + profile->name + ": plan de energia";
        if (auto logged =
                log_power_change(conn, e.os, kProfileTweakId, title, plan_switch->previous.guid);
            !logged) {
            // A switch that cannot be undone from the log is not left in place.
            return fail(undo_unrecorded_switch(e.os, *plan_switch, logged.error()));
        }
        if (recorded) {
            if (auto row = find_open_change(*conn, kProfileTweakId)) *recorded = row->id;
        }
    }

    ProfileApplyResult out;
    out.profile = profile->name;
    out.previous_plan = before->name;
    if (mode == PowerPreset::WindowsBalanced) {
        out.notes.emplace_back(kX3dNote);
    } else if (mode != *preset) {
        out.notes.emplace_back(kLaptopNote);
    }

    std::vector<ProcessGroup> groups;
    {
        auto& live = *e.state.live;
        std::lock_guard lock(live.process_groups_mutex);
        groups = clone_process_groups(live.process_groups);
    }
    const auto game = running_game(groups);
    out.game_running = game.has_value();
    if (!game) {
        out.notes.emplace_back(kNotRunningNote);
    } else if (auto n = set_process_priority(e.os, *game, profile->priority)) {
        out.priority_applied = *n;
    }

    const auto kept = active_power_plan(e.os);
    if (!kept || kept->guid != plan_switch->active_guid) out.notes.emplace_back(kPlanNotKeptNote);

    out.suggested_close = suggested_closes(groups);
    auto after = active_power_plan(e.os);
    if (!after) return fail(after.error());
    out.active_plan = after->name;
    return out;
}

Result<std::string> restore_profile_row(platform::Platform& os, Elevation& elevation,
                                        Database::Locked& conn, std::int64_t row_id) {
    constexpr const char* kNoOpenChange =
        "No hay un cambio pendiente de restaurar para este elemento";
    auto stmt = conn->prepare(
        "SELECT backup FROM changes WHERE id=?1 AND tweak_id=?2 AND restored_at IS NULL");
    if (!stmt) return fail(stmt.error());
    if (auto s = stmt->bind_i64(1, row_id); !s) return fail(s.error());
    if (auto s = stmt->bind_text(2, kProfileTweakId); !s) return fail(s.error());
    auto found = stmt->step();
    if (!found) return fail(found.error());
    if (!*found) return fail(kNoOpenChange);
    ChangeLogEntry row;
    row.id = row_id;
    row.tweak_id = kProfileTweakId;
    row.backup = stmt->column_text(0).value_or("");
    // Only a plan switch is undone here, whatever else a row under this id might hold.
    auto parsed = parse_backup(row.backup);
    if (!parsed) return fail("Respaldo ilegible: " + parsed.error());
    if (!std::holds_alternative<backup::Power>(*parsed)) {
        return fail("Respaldo no valido para " + std::string(kProfileTweakId));
    }
    return restore_change_row(os, elevation, conn, row);
}

Result<JsonText> warzone_profiles() {
    return JsonText{record_json::to_json(profiles())};
}

Result<JsonText> warzone_apply(Engine& e, std::string_view profile) {
    auto r = apply_profile(e, profile);
    if (!r) return fail(r.error());
    return JsonText{record_json::to_json(*r)};
}

Result<JsonText> warzone_restore(Database& db, platform::Platform& os, Elevation& elevation) {
    auto conn = db.lock();
    return text_reply(restore_change(os, elevation, conn, kProfileTweakId));
}

}  // namespace vantrel

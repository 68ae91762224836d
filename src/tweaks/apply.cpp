#include "tweaks/apply.h"

#include <algorithm>
#include <optional>
#include <set>
#include <utility>
#include <variant>

#include "core/backup.h"
#include "core/changelog.h"
#include "core/programs.h"
#include "core/record_json.h"
#include "cpu/cpu_kind.h"
#include "energy/energy.h"
#include "energy/power_plan.h"
#include "monitor/services.h"
#include "monitor/startup.h"
#include "tweaks/reg_write.h"
#include "tweaks/registry_tweaks.h"
#include "tweaks/restore.h"
#include "tweaks/service_start.h"

namespace vantrel {

namespace {

constexpr std::string_view kUndone = " Se deshizo el cambio.";
constexpr std::string_view kStays = " El cambio sigue aplicado sin registro: ";

// 3 in the first byte: Explorer's "disabled", the rest zero.
const Bytes kStartupDisabled = {3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

std::string value_place(Hive hive, const std::string& path, const std::string& name) {
    return std::string(hive == Hive::Hklm ? "HKLM\\" : "HKCU\\") + path + "\\" + name;
}

// Whether a value's prior state can be written back as it was: only REG_SZ, REG_BINARY and a
// four-byte REG_DWORD come back with their type and bytes (or an absent value, deleted again).
bool restorable(const std::optional<platform::RegValue>& raw) {
    using platform::RegType;
    if (!raw) return true;
    if (raw->type == RegType::Dword) return raw->data.size() == 4;
    return raw->type == RegType::Sz || raw->type == RegType::Binary;
}

// Whether the backup of a REG_SZ, the text `reg_read` gives, writes back the bytes it was read
// from: not when the string lacks its final NUL, ends in more than one, or holds an unpaired
// surrogate (read as U+FFFD).
bool text_comes_back(platform::Platform& os, Hive hive, const std::string& path,
                     const std::string& name, const platform::RegValue& raw) {
    const auto kept = reg_read(os, hive, path, name);
    return kept && std::holds_alternative<RegStr>(*kept) &&
           platform::reg_sz(std::get<RegStr>(*kept).v).data == raw.data;
}

Status refuse_unrestorable(platform::Platform& os, Hive hive, const std::string& path,
                           const std::string& name, bool binary_only = false) {
    const auto raw = os.reg_get(to_root(hive), path, name);
    bool ok = binary_only ? !raw || raw->type == platform::RegType::Binary : restorable(raw);
    if (ok && raw && raw->type == platform::RegType::Sz) {
        ok = text_comes_back(os, hive, path, name, *raw);
    }
    if (ok) return {};
    return fail("Valor de registro con tipo no compatible: " + path + "\\" + name);
}

// Puts back the values that no longer hold what they held before: current-user values at once,
// local-machine values in one elevated run. Answers the error text with what was done about it;
// `error` unchanged when nothing had changed.
std::string undo_values(platform::Platform& os, Elevation& elevation,
                        const std::vector<RegBackup>& before, std::string error) {
    std::vector<RegWrite> back;
    for (const RegBackup& b : before) {
        if (reg_read(os, b.hive, b.path, b.name) != b.prev) {
            back.push_back({b.hive, b.path, b.name, b.prev});
        }
    }
    if (back.empty()) return error;
    if (write_reg_values(os, elevation, back)) return error + std::string(kUndone);
    std::string stays;
    for (const RegWrite& w : back) {
        if (reg_read(os, w.hive, w.path, w.name) == w.value) continue;
        if (!stays.empty()) stays += ", ";
        stays += value_place(w.hive, w.path, w.name);
    }
    if (stays.empty()) return error + std::string(kUndone);
    return error + std::string(kStays) + stays;
}

Result<std::string> apply_registry(platform::Platform& os, Elevation& elevation,
                                   Database::Locked& conn, std::string_view id,
                                   std::string_view key) {
    const auto tweaks = registry_tweaks();
    const auto tweak = std::find_if(tweaks.begin(), tweaks.end(),
                                    [&](const RegistryTweak& t) { return t.key == key; });
    if (tweak == tweaks.end()) return fail("Optimizacion desconocida");
    for (const RegWrite& w : tweak->ops) {
        if (auto s = refuse_unrestorable(os, w.hive, w.path, w.name); !s) {
            return std::move(s).take_error();
        }
    }
    backup::Reg before;
    for (const RegWrite& w : tweak->ops) {
        before.ops.push_back({w.hive, w.path, w.name, reg_read(os, w.hive, w.path, w.name)});
    }
    if (auto s = write_reg_values(os, elevation, tweak->ops); !s) {
        return fail(undo_values(os, elevation, before.ops, s.error()));
    }
    if (auto s = record_change(*conn, os, id, tweak->title, before); !s) {
        return fail(undo_values(os, elevation, before.ops, s.error()));
    }
    return std::string(tweak->reboot ? "Aplicado. Requiere reiniciar Windows." : "Aplicado.");
}

Result<std::string> apply_service(platform::Platform& os, Elevation& elevation,
                                  Database::Locked& conn, std::string_view id,
                                  std::string_view name) {
    const auto services = list_services(os);
    const auto svc = std::find_if(services.begin(), services.end(),
                                  [&](const ServiceItem& s) { return s.name == name; });
    if (svc == services.end()) return fail("Servicio fuera del catalogo permitido");
    if (auto s = run_powershell_elevated(os, elevation, set_service_start_script(name, "Manual"));
        !s) {
        return std::move(s).take_error();
    }
    const std::string title = "Servicio " + svc->name + " a Manual";
    auto recorded =
        record_change(*conn, os, id, title, backup::Service{svc->name, svc->start_mode});
    if (recorded) return std::string("Servicio configurado en Manual.");
    const std::string prev_type = start_type_for(svc->start_mode);
    std::string error = recorded.error();
    if (prev_type == "Manual") return fail(error);  // as it was
    if (run_powershell_elevated(os, elevation, set_service_start_script(name, prev_type))) {
        return fail(error + std::string(kUndone));
    }
    return fail(error + std::string(kStays) + "servicio " + svc->name + " con inicio Manual");
}

// The entry "startup:" + name changes: the first of that name that is enabled and not
// protected, which is the one the catalogue offers, else the first of that name.
std::optional<StartupItem> startup_target(platform::Platform& os, std::string_view name) {
    const auto items = read_startup_entries(os);
    const StartupItem* first = nullptr;
    for (const StartupItem& item : items) {
        if (item.name != name) continue;
        if (item.enabled && !item.is_protected) return item;
        if (!first) first = &item;
    }
    if (!first) return std::nullopt;
    return *first;
}

Result<std::string> apply_startup(platform::Platform& os, Elevation& elevation,
                                  Database::Locked& conn, std::string_view id,
                                  std::string_view name) {
    const auto item = startup_target(os, name);
    if (!item) return fail("Elemento de inicio no encontrado");
    if (item->is_protected) return fail("Elemento protegido (seguridad/controladores)");
    const auto [hive, path] = startup_approved_key(item->scope);
    const std::string value_name(name);
    if (auto s = refuse_unrestorable(os, hive, path, value_name, true); !s) {
        return std::move(s).take_error();
    }
    std::optional<Bytes> prev;
    if (auto now = reg_read(os, hive, path, value_name)) {
        if (const auto* bin = std::get_if<RegBin>(&*now)) prev = bin->v;
    }
    std::optional<RegData> prev_data;
    if (prev) prev_data = RegBin{*prev};
    const std::vector<RegBackup> before = {{hive, path, value_name, prev_data}};
    if (auto s =
            write_reg_values(os, elevation, {{hive, path, value_name, RegBin{kStartupDisabled}}});
        !s) {
        return fail(undo_values(os, elevation, before, s.error()));
    }
    const backup::Startup b{value_name, prev, hive, path};
    if (auto s = record_change(*conn, os, id, "Inicio automatico desactivado: " + value_name, b);
        !s) {
        return fail(undo_values(os, elevation, before, s.error()));
    }
    return std::string("Desactivado del inicio.");
}

Result<std::string> apply_power(platform::Platform& os, HardwareCache& hardware,
                                Database::Locked& conn, std::string_view id,
                                std::string_view rest) {
    const auto [kind, laptop] = detect_cpu_kind(os, hardware);
    PowerPreset mode;
    if (rest == "maximum") {
        mode = kind == CpuKind::DualCcdX3d ? PowerPreset::WindowsBalanced
               : laptop                    ? PowerPreset::Balanced
                                           : PowerPreset::Maximum;
    } else if (rest == "balanced_x3d") {
        mode = PowerPreset::WindowsBalanced;
    } else {
        return fail("Plan desconocido");
    }
    auto sw = activate_power_mode(os, mode);
    if (!sw) return std::move(sw).take_error();
    if (auto s = confirm_plan_kept(os, *sw); !s) return std::move(s).take_error();
    const std::string title = mode == PowerPreset::WindowsBalanced
                                  ? "Plan de energia: Equilibrado de Windows (Ryzen X3D)"
                                  : "Plan de energia: " + power_plan_name(mode);
    if (auto s = log_power_change(conn, os, id, title, sw->previous.guid); !s) {
        if (!sw->changed()) return std::move(s).take_error();
        return fail(undo_unrecorded_switch(os, *sw, s.error()));
    }
    return std::string("Plan de energia activado.");
}

}  // namespace

Result<std::string> apply_tweak_by_id(platform::Platform& os, Elevation& elevation,
                                      HardwareCache& hardware, Database::Locked& conn,
                                      std::string_view id) {
    const auto colon = id.find(':');
    if (colon == std::string_view::npos) return fail("Identificador invalido");
    const std::string_view prefix = id.substr(0, colon);
    const std::string_view rest = id.substr(colon + 1);
    if (prefix != "power") {
        auto open = find_open_change_checked(*conn, id);
        if (!open) return std::move(open).take_error();
        if (*open) {
            return fail("Ya esta aplicado. Restauralo primero si quieres volver a aplicarlo.");
        }
    }
    if (prefix == "reg") return apply_registry(os, elevation, conn, id, rest);
    if (prefix == "svc") return apply_service(os, elevation, conn, id, rest);
    if (prefix == "startup") return apply_startup(os, elevation, conn, id, rest);
    if (prefix == "power") return apply_power(os, hardware, conn, id, rest);
    return fail("Tipo de optimizacion desconocido");
}

Result<JsonText> apply_tweak(platform::Platform& os, Elevation& elevation, HardwareCache& hardware,
                             Database& database, std::string_view id) {
    auto conn = database.lock();
    auto r = apply_tweak_by_id(os, elevation, hardware, conn, id);
    if (!r) return std::move(r).take_error();
    return JsonText{json_string(*r)};
}

JsonText apply_many(platform::Platform& os, Elevation& elevation, HardwareCache& hardware,
                    Database& database, const std::vector<std::string>& ids) {
    auto conn = database.lock();
    std::vector<ApplyResult> results;
    for (const std::string& id : ids) {
        auto r = apply_tweak_by_id(os, elevation, hardware, conn, id);
        results.push_back({id, r.ok(), r ? *r : r.error()});
    }
    return JsonText{record_json::to_json(results)};
}

Result<JsonText> restore_tweak(platform::Platform& os, Elevation& elevation, Database& database,
                               std::string_view id) {
    auto conn = database.lock();
    auto r = restore_change(os, elevation, conn, id);
    if (!r) return std::move(r).take_error();
    return JsonText{json_string(*r)};
}

namespace {

constexpr std::string_view kStillOpen = "Restaurado, pero el cambio sigue pendiente en el registro";

constexpr const char* kOpenIds =
    "SELECT tweak_id FROM changes WHERE restored_at IS NULL AND tweak_id NOT LIKE "
    "'restore_point%' AND tweak_id NOT LIKE 'note:%' ORDER BY id DESC";

// The open ids, newest first; none when the query cannot run.
std::optional<std::vector<std::string>> open_ids(Db& db) {
    auto stmt = db.prepare(kOpenIds);
    if (!stmt) return std::nullopt;
    std::vector<std::string> ids;
    for (;;) {
        auto row = stmt->step();
        if (!row) return std::nullopt;
        if (!*row) return ids;
        if (auto id = stmt->column_text(0)) ids.push_back(std::move(*id));
    }
}

std::optional<std::int64_t> open_row(Db& db, const std::string& id) {
    auto r = find_open_change_checked(db, id);
    if (!r || !*r) return std::nullopt;
    return (*r)->id;
}

}  // namespace

JsonText restore_all(platform::Platform& os, Elevation& elevation, Database& database) {
    auto conn = database.lock();
    std::set<std::string> failed;
    std::vector<ApplyResult> results;
    for (;;) {
        const auto ids = open_ids(*conn);
        // Rows whose id cannot be read are skipped; none readable ends the run.
        if (!ids || ids->empty()) break;
        const auto next = std::find_if(ids->begin(), ids->end(),
                                       [&](const std::string& id) { return !failed.contains(id); });
        if (next == ids->end()) break;
        const std::string id = *next;
        const auto row = open_row(*conn, id);
        auto r = restore_change(os, elevation, conn, id);
        if (!r) {
            failed.insert(id);
        } else if (row && open_row(*conn, id) == row) {
            // Restored, yet its row is still open: the change is still in the log, so this is
            // no success, and trying it again would never end.
            failed.insert(id);
            r = fail(std::string(kStillOpen));
        }
        results.push_back({id, r.ok(), r ? *r : r.error()});
    }
    return JsonText{record_json::to_json(results)};
}

}  // namespace vantrel

#include "tweaks/restore.h"

#include <algorithm>
#include <variant>

#include "core/backup.h"
#include "core/changelog.h"
#include "core/text.h"
#include "core/timefmt.h"
#include "monitor/services.h"
#include "tweaks/reg_write.h"
#include "tweaks/registry_tweaks.h"
#include "tweaks/service_start.h"

namespace vantrel {

namespace {

constexpr std::string_view kNoOpenChange =
    "No hay un cambio pendiente de restaurar para este elemento";

Status undo_reg(const UndoRequest& request, const backup::Reg& b) {
    const std::string_view tweak_id = request.tweak_id;
    if (!tweak_id.starts_with("reg:")) {
        return fail("Respaldo de registro con identificador invalido");
    }
    const std::string_view key = tweak_id.substr(4);
    const auto tweaks = registry_tweaks();
    const auto tweak = std::find_if(tweaks.begin(), tweaks.end(),
                                    [&](const RegistryTweak& t) { return t.key == key; });
    if (tweak == tweaks.end()) return fail("Optimizacion desconocida");
    std::vector<RegWrite> writes;
    for (const RegBackup& op : b.ops) {
        const bool known =
            std::any_of(tweak->ops.begin(), tweak->ops.end(), [&](const RegWrite& w) {
                return w.hive == op.hive && w.path == op.path && w.name == op.name;
            });
        if (!known) {
            return fail("Respaldo no valido para " + std::string(tweak_id) + ": clave inesperada " +
                        op.path + "\\" + op.name);
        }
        writes.push_back({op.hive, op.path, op.name, op.prev});
    }
    return write_reg_values(request.os, request.elevation, writes);
}

Status undo_startup(const UndoRequest& request, const backup::Startup& b) {
    const bool machine = b.hive == Hive::Hklm;
    const std::string path = b.path.value_or(std::string(kApprovedRunKey));
    if (path != kApprovedRunKey && !(machine && path == kApprovedRun32Key)) {
        return fail("Respaldo de inicio no valido");
    }
    if (request.tweak_id != "startup:" + b.name) return fail("Respaldo de inicio no valido");
    std::optional<RegData> value;
    if (b.prev) value = RegBin{*b.prev};
    return write_reg_values(request.os, request.elevation,
                            {{machine ? Hive::Hklm : Hive::Hkcu, path, b.name, std::move(value)}});
}

Status undo_service(const UndoRequest& request, const backup::Service& b) {
    const std::string start_type = start_type_for(b.prev_start);
    const bool allowed = std::any_of(optional_services.begin(), optional_services.end(),
                                     [&](const OptionalService& s) { return s.name == b.name; });
    if (!allowed) return fail("Servicio fuera del catalogo permitido");
    return run_powershell_elevated(request.os, request.elevation,
                                   set_service_start_script(b.name, start_type));
}

}  // namespace

std::string start_type_for(std::string_view start_mode) {
    const std::string lower = text::to_lower(start_mode);
    if (lower == "disabled") return "Disabled";
    if (lower == "auto") return "Automatic";
    return "Manual";
}

void register_tweaks_undo() {
    register_undo<backup::Reg, undo_reg>();
    register_undo<backup::Startup, undo_startup>();
    register_undo<backup::Service, undo_service>();
}

Result<std::string> restore_change(platform::Platform& os, Elevation& elevation,
                                   Database::Locked& conn, std::string_view tweak_id) {
    // A database error is its own answer, never "nothing to restore".
    auto open = find_open_change_checked(*conn, tweak_id);
    if (!open) return std::move(open).take_error();
    if (!*open) return fail(std::string(kNoOpenChange));
    return restore_change_row(os, elevation, conn, **open);
}

Result<std::string> restore_change_row(platform::Platform& os, Elevation& elevation,
                                       Database::Locked& conn, const ChangeLogEntry& row) {
    const std::string_view tweak_id = row.tweak_id;
    auto parsed = parse_backup(row.backup);
    if (!parsed) return fail("Respaldo ilegible: " + parsed.error());

    Status undone = undo_backup({os, elevation, conn, tweak_id}, *parsed);
    if (!undone) return std::move(undone).take_error();

    if (auto s = mark_restored(*conn, row.id, local_now_rfc3339(os)); !s) {
        return std::move(s).take_error();
    }
    return std::string("Restaurado.");
}

}  // namespace vantrel

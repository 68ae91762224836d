#include "tweaks/restore_point.h"

#include "core/changelog.h"
#include "core/text.h"

namespace vantrel {

namespace {

constexpr std::size_t kReasonChars = 60;
// A `Note` without its text: the row is never undone.
constexpr std::string_view kPointBackup = R"({"kind":"Note"})";
constexpr std::string_view kProtectionTitle = "Proteccion del sistema activada en ";
constexpr std::string_view kProtectionNote =
    "La Proteccion del sistema (puntos de restauracion) se activo para poder crear el punto. "
    "Es recomendable dejarla activa; si quieres desactivarla: Panel de control > Sistema > "
    "Proteccion del sistema.";
constexpr std::string_view kNotCreated =
    "Windows no creo el punto (limite de frecuencia de 24 h o Proteccion del sistema "
    "desactivada).";

}  // namespace

std::string restore_point_description(std::string_view reason) {
    std::string out = "Vantrel: ";
    const auto cps = text::code_points(text::utf8_lossy(reason));
    std::size_t kept = 0;
    for (char32_t cp : cps.value_or(std::u32string())) {
        if (kept == kReasonChars) break;
        if (cp == U' ' || text::is_alphanumeric(cp)) {
            text::append_utf8(out, cp);
            ++kept;
        }
    }
    return out;
}

std::string restore_point_drive(platform::Platform& os) {
    const auto drive = os.env("SystemDrive");
    if (drive && drive->size() == 2 && (*drive)[1] == ':') return *drive;
    return "C:";
}

std::string restore_point_script(std::string_view root, std::string_view description) {
    // The newest SequenceNumber is read first: under Windows' 24-hour throttle
    // Checkpoint-Computer only warns, and an older point of ours must not pass for the new one.
    const std::string desc = ps_quote(description);
    std::string s = "Enable-ComputerRestore -Drive " + ps_quote(root) +
                    "; $before = [int64](Get-ComputerRestorePoint | Select-Object -Last "
                    "1).SequenceNumber; Checkpoint-Computer -Description " +
                    desc +
                    " -RestorePointType MODIFY_SETTINGS -WarningAction SilentlyContinue; $rp = "
                    "Get-ComputerRestorePoint | Select-Object -Last 1; if(-not $rp -or "
                    "[int64]$rp.SequenceNumber -le $before -or $rp.Description -cne " +
                    desc + "){ throw '";
    s += kNotCreated;
    s += "' }";
    return s;
}

Result<std::string> create_restore_point(platform::Platform& os, Elevation& elevation, Database& db,
                                         std::string_view reason) {
    auto conn = db.lock();
    const std::string description = restore_point_description(reason);
    const std::string drive = restore_point_drive(os);
    if (auto s =
            run_powershell_elevated(os, elevation, restore_point_script(drive + "\\", description));
        !s) {
        return std::move(s).take_error();
    }
    // The point exists whatever happens to its rows.
    (void)insert_change(*conn, os, kRestorePointId, description, kPointBackup);
    auto note = find_open_change_checked(*conn, kProtectionNoteId);
    if (note && !*note) {
        record_note(*conn, os, kProtectionNoteId, std::string(kProtectionTitle) + drive,
                    kProtectionNote);
    }
    return description;
}

}  // namespace vantrel

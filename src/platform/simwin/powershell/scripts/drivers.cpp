// Drivers: the inventory, a file's signature, and what Start-Process opens.
#include "platform/simwin/powershell/scripts/areas.h"

#include <filesystem>

#include "core/text.h"
#include "platform/simwin/drivers.h"
#include "platform/simwin/files.h"

namespace vantrel::simwin {

namespace {

namespace fs = std::filesystem;

// ---- drivers: the inventory, a file's signature, and what Start-Process opens ----

constexpr std::string_view kPnpDrivers =
    R"ps(ConvertTo-Json -Compress -Depth 5 -InputObject @(Get-CimInstance Win32_PnPSignedDriver | )ps"
    R"ps(Where-Object { $_.DeviceName -and $_.DeviceClass -in 'DISPLAY','SYSTEM','HDC','MEDIA',)ps"
    R"ps('NET','BLUETOOTH','USB','PROCESSOR','SCSIADAPTER' } | ForEach-Object { @{ )ps"
    R"ps(device=[string]$_.DeviceName; manufacturer=[string]$_.Manufacturer; )ps"
    R"ps(version=[string]$_.DriverVersion; date=$(if($_.DriverDate){$_.DriverDate.)ps"
    R"ps(ToUniversalTime().ToString('yyyy-MM-dd')}else{''}); class=[string]$_.DeviceClass; )ps"
    R"ps(signed=[bool]$_.IsSigned; signer=[string]$_.Signer } }))ps";
// An earlier form: the local time's date, and a class that no device has.
constexpr std::string_view kPnpDriversLocal =
    R"ps(ConvertTo-Json -Compress -Depth 5 -InputObject @(Get-CimInstance Win32_PnPSignedDriver | )ps"
    R"ps(Where-Object { $_.DeviceName -and $_.DeviceClass -in 'DISPLAY','SYSTEM','HDC','MEDIA',)ps"
    R"ps('NET','BLUETOOTH','USB','PROCESSOR','NVME' } | ForEach-Object { @{ device=[string]$_.DeviceName; )ps"
    R"ps(manufacturer=[string]$_.Manufacturer; version=[string]$_.DriverVersion; )ps"
    R"ps(date=$(if($_.DriverDate){$_.DriverDate.ToString('yyyy-MM-dd')}else{''}); )ps"
    R"ps(class=[string]$_.DeviceClass; signed=[bool]$_.IsSigned; signer=[string]$_.Signer } }))ps";

// The signature of one file, as a script block called in place; the same two statements in
// plain parentheses (which hold one pipeline only) do not parse.
constexpr std::string_view kSignatureBody =
    R"ps($s=Get-AuthenticodeSignature -LiteralPath «literal:path»; @{ status=[string]$s.Status; )ps"
    R"ps(subject=[string]$s.SignerCertificate.Subject; issuer=[string]$s.SignerCertificate.Issuer; )ps"
    R"ps(thumb=[string]$s.SignerCertificate.Thumbprint })ps";
std::string signature_text() {
    return "ConvertTo-Json -Compress -Depth 6 -InputObject (& { " + std::string(kSignatureBody) +
           " })";
}
std::string signature_unparsable_text() {
    return "ConvertTo-Json -Compress -Depth 6 -InputObject (" + std::string(kSignatureBody) + ")";
}

constexpr std::string_view kStartAddress = R"ps(Start-Process «literal:target»)ps";
constexpr std::string_view kStartDeviceManager = R"ps(Start-Process devmgmt.msc)ps";
constexpr std::string_view kStartFile = R"ps(Start-Process -FilePath «literal:path»)ps";

PsRun pnp_drivers_script(PsEnv& env, const Slots&) {
    return output(pnp_driver_output(env.machine,
                                    {"DISPLAY", "SYSTEM", "HDC", "MEDIA", "NET", "BLUETOOTH", "USB",
                                     "PROCESSOR", "SCSIADAPTER"},
                                    DriverDateAs::Utc));
}
PsRun pnp_drivers_local_script(PsEnv& env, const Slots&) {
    return output(pnp_driver_output(
        env.machine,
        {"DISPLAY", "SYSTEM", "HDC", "MEDIA", "NET", "BLUETOOTH", "USB", "PROCESSOR", "NVME"},
        DriverDateAs::Local));
}

PsRun signature(PsEnv& env, const Slots& s) {
    const fs::path file = platform::utf8_path(s["path"]);
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) {
        return error(cannot_find_path(s["path"]), "Get-AuthenticodeSignature");
    }
    return output(signature_output(env.machine, file));
}

// What PowerShell's parser says of two statements in parentheses: nothing of the script runs.
PsRun signature_unparsable(PsEnv&, const Slots&) {
    PsRun r;
    r.error =
        PsError{"Missing closing ')' in expression.", "",
                "At line:1 char:2\r\n"
                "+ ... -Depth 6 -InputObject ($s=Get-AuthenticodeSignature -LiteralPath ...\r\n"
                "Missing closing ')' in expression.\r\n"
                "Unexpected token ')' in expression or statement.\r\n"
                "    + CategoryInfo          : ParserError: (:) [], "
                "ParentContainsErrorRecordException\r\n"
                "    + FullyQualifiedErrorId : MissingEndParenthesisInExpression\r\n"};
    r.exit_code = 1;
    return r;
}

PsRun start_address(PsEnv& env, const Slots& s) {
    record_start(env.machine, {{"kind", "open"}, {"target", s["target"]}});
    return output("");
}
PsRun start_device_manager(PsEnv& env, const Slots&) {
    record_start(env.machine, {{"kind", "open"}, {"target", "devmgmt.msc"}});
    return output("");
}
// An installer is recorded with the SHA-256 of the bytes that would have started; it never
// runs.
PsRun start_file(PsEnv& env, const Slots& s) {
    const fs::path file = platform::utf8_path(s["path"]);
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) {
        return error(
            "This command cannot be run due to the error: The system cannot find the "
            "file specified.",
            "Start-Process");
    }
    record_start(env.machine, {{"kind", "installer"},
                               {"path", s["path"]},
                               {"sha256", text::sha256_hex(read_bytes(file))}});
    return output("");
}

}  // namespace

void add_drivers_scripts(ScriptTable& t) {
    t.add("el inventario de drivers", kPnpDrivers, pnp_drivers_script);
    t.add("el inventario de drivers en hora local", kPnpDriversLocal, pnp_drivers_local_script);
    t.add("la firma de un archivo", signature_text(), signature);
    t.add("la firma de un archivo entre parentesis", signature_unparsable_text(),
          signature_unparsable);
    t.add("Start-Process de una direccion", kStartAddress, start_address);
    t.add("Start-Process del Administrador de dispositivos", kStartDeviceManager,
          start_device_manager);
    t.add("Start-Process de un programa", kStartFile, start_file);
}

}  // namespace vantrel::simwin

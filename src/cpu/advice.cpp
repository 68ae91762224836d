#include "cpu/advice.h"

#include "core/programs.h"
#include "core/record_json.h"
#include "core/text.h"
#include "energy/power_plan.h"
#include "monitor/hardware.h"
#include "state/engine.h"

namespace vantrel {

namespace {

// The probe's hashtable entries, in this order.
constexpr std::string_view kProbeEntries[] = {
    R"ps(vcache_devices=@(Get-CimInstance Win32_PnPSignedDriver | Where-Object { $_.DeviceName -match 'V-Cache|PPM Provisioning' } | ForEach-Object { [string]$_.DeviceName }))ps",
    R"ps(vcache_service=[string](Get-Service -Name amd3dvcacheSvc -ErrorAction SilentlyContinue).Status)ps",
    R"ps(gamebar=[bool](Get-AppxPackage -Name Microsoft.XboxGamingOverlay -ErrorAction SilentlyContinue))ps",
    R"ps(battery_status=[int](Get-CimInstance Win32_Battery -ErrorAction SilentlyContinue | Select-Object -First 1).BatteryStatus)ps",
    R"ps(build=[int](Get-CimInstance Win32_OperatingSystem).BuildNumber)ps",
};

constexpr std::string_view kBalancedGuid = "381b4222-f694-41f0-9685-ff5bb260df2e";

// Game Mode's switch, in the current user's Game Bar settings.
constexpr std::string_view kGameBarKey = "Software\\Microsoft\\GameBar";
constexpr std::string_view kGameModeValue = "AutoGameModeEnabled";

struct KindTexts {
    std::string_view label;
    std::string_view summary;
};

KindTexts texts_of(CpuKind kind) {
    switch (kind) {
        case CpuKind::DualCcdX3d:
            return {"Ryzen X3D de doble CCD",
                    "Tu procesador tiene un CCD con 3D V-Cache (el rapido para juegos) y otro sin "
                    "ella. Vantrel usara siempre el plan Equilibrado de Windows en lugar de planes "
                    "de maximo rendimiento, porque estos impiden que AMD mueva el juego a los "
                    "nucleos con cache."};
        case CpuKind::SingleCcdX3d:
            return {"Ryzen X3D de un solo CCD",
                    "Todos los nucleos tienen 3D V-Cache: no requiere aparcado de nucleos. Puedes "
                    "usar cualquier perfil."};
        case CpuKind::IntelHybrid:
            return {"Intel hibrido (nucleos P + E)",
                    "Procesador con nucleos de rendimiento y de eficiencia. Mantener Windows 11 y "
                    "Game Mode activos es lo mas importante."};
        case CpuKind::Standard:
            break;
    }
    return {"Procesador estandar", "Sin requisitos especiales de planificacion."};
}

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& n : names) {
        if (!out.empty()) out += ", ";
        out += n;
    }
    return out;
}

void add_x3d_checks(std::vector<Check>& checks, const Probe& probe, const Result<PowerPlan>& plan) {
    const std::vector<std::string> none;
    const auto& devices = probe.vcache_devices ? *probe.vcache_devices : none;
    Check driver{"Driver de chipset AMD (3D V-Cache Performance Optimizer / PPM Provisioning)",
                 !devices.empty(), "Instalado: " + joined(devices), std::nullopt};
    if (devices.empty()) {
        driver.detail =
            "NO instalado: Windows no sabe que nucleos tienen la cache 3D y puede ejecutar Warzone "
            "en los nucleos lentos para juegos. Instala el AMD Chipset Driver de tu plataforma "
            "desde la web oficial de AMD y reinicia.";
        driver.action_url = std::string(kAmdChipsetDriversUrl);
    }
    checks.push_back(std::move(driver));

    const std::string status = probe.vcache_service.value_or("");
    checks.push_back(
        {"Servicio amd3dvcacheSvc", text::iequals_ascii(status, "Running"),
         status.empty() ? "No existe (se instala con el driver de chipset)" : "Estado: " + status,
         std::nullopt});

    Check balanced{"Plan de energia Equilibrado de Windows", std::nullopt, "No se pudo leer",
                   std::nullopt};
    if (plan) {
        balanced.ok = plan->guid == kBalancedGuid;
        balanced.detail = "Activo: " + plan->name;
        if (!*balanced.ok) {
            balanced.detail +=
                ". AMD requiere el plan Equilibrado para aparcar el CCD sin cache al "
                "jugar.";
        }
    }
    checks.push_back(std::move(balanced));

    checks.push_back({"Xbox Game Bar instalada (detecta que Warzone es un juego)", probe.gamebar,
                      "El driver de AMD usa la deteccion de juegos de Game Bar. No la desinstales; "
                      "desactivar solo la grabacion (Game DVR) no afecta.",
                      std::nullopt});
}

void add_hybrid_checks(std::vector<Check>& checks, const Probe& probe, bool game_mode) {
    std::optional<bool> windows11;
    if (probe.build) windows11 = *probe.build >= 22000;
    checks.push_back({"Windows 11 (Thread Director)", windows11,
                      "Windows 11 reparte mejor los hilos entre nucleos P (rendimiento) y E "
                      "(eficiencia).",
                      std::nullopt});
    checks.push_back({"Modo Juego activado", game_mode,
                      "Ayuda a que el juego en primer plano use los nucleos P.", std::nullopt});
}

// Game Mode is on unless its value is a DWORD other than 1; a missing value leaves it on.
bool game_mode_on(platform::Platform& os) {
    const auto value =
        reg_read(os, Hive::Hkcu, std::string(kGameBarKey), std::string(kGameModeValue));
    if (!value) return true;
    const auto* dword = std::get_if<RegDword>(&*value);
    return !dword || dword->v == 1;
}

}  // namespace

std::string cpu_probe_command() {
    std::string script = "@{ ";
    bool first = true;
    for (std::string_view entry : kProbeEntries) {
        if (!first) script += "; ";
        first = false;
        script += entry;
    }
    script += " }";
    return "ConvertTo-Json -Compress -Depth 6 -InputObject (" + script + ")";
}

Result<Probe> parse_probe(std::string_view text) {
    return record_json::from_json<Probe>(text, {.arrays = record_json::ArrayForm::AllFields});
}

CpuAdvice probe_cpu_topology(platform::Platform& os, HardwareCache& cache) {
    CpuAdvice advice;
    std::uint32_t cores = 0;
    if (auto info = gather_hardware(os, cache)) {
        advice.cpu_name = std::move(info->cpu.name);
        cores = info->cpu.cores;
        advice.is_laptop = info->is_laptop;
    }
    advice.kind = classify_cpu(advice.cpu_name, cores);
    const KindTexts texts = texts_of(advice.kind);
    advice.label = std::string(texts.label);
    advice.summary = std::string(texts.summary);

    // An answer that cannot be read counts as no answer at all.
    Probe probe;
    if (auto out = run_powershell(os, cpu_probe_command())) {
        if (auto read = parse_probe(*out)) probe = std::move(*read);
    }
    const Result<PowerPlan> plan = active_power_plan(os);
    if (advice.is_laptop && probe.battery_status) advice.on_battery = *probe.battery_status == 1;
    const bool game_mode = game_mode_on(os);

    switch (advice.kind) {
        case CpuKind::DualCcdX3d:
            add_x3d_checks(advice.checks, probe, plan);
            break;
        case CpuKind::IntelHybrid:
            add_hybrid_checks(advice.checks, probe, game_mode);
            break;
        case CpuKind::SingleCcdX3d:
        case CpuKind::Standard:
            break;
    }
    if (advice.is_laptop) {
        std::optional<bool> plugged;
        if (advice.on_battery) plugged = !*advice.on_battery;
        advice.checks.push_back({"Portatil conectado al cargador", plugged,
                                 "Con bateria la GPU y la CPU bajan su rendimiento por diseno del "
                                 "fabricante. Juega conectado. Vantrel nunca toca los valores de "
                                 "bateria.",
                                 std::nullopt});
    }
    advice.avoid_max_plan = advice.kind == CpuKind::DualCcdX3d || advice.is_laptop;
    return advice;
}

void write_cpu_advice_json(const CpuAdvice& advice, std::string& out) {
    record_json::append_json(out, advice);
}

}  // namespace vantrel

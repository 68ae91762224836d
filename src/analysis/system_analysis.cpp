#include "analysis/system_analysis.h"

#include <algorithm>
#include <cstdint>
#include <mutex>

#include "core/record_json.h"
#include "monitor/hardware.h"
#include "monitor/processes.h"

namespace vantrel {

namespace {

__extension__ typedef unsigned __int128 Wide;

constexpr std::uint64_t kSmallestVolume = 1'000'000'000;
constexpr std::uint64_t kBytesPerGb = 1'000'000'000;
constexpr std::size_t kStartupEntriesAdvised = 12;
constexpr std::size_t kMaxHogs = 10;
constexpr float kHogCpu = 5.0f;
constexpr std::uint64_t kHogMemMb = 800;

// num / den rounded to the nearest whole number, an exact half to the even one (den > 0).
std::uint64_t rounded_quotient(Wide num, Wide den) {
    Wide q = num / den;
    const Wide twice_rest = (num % den) * 2;
    if (twice_rest > den || (twice_rest == den && (q & 1) != 0)) ++q;
    return static_cast<std::uint64_t>(q);
}

}  // namespace

std::vector<SystemFinding> cpu_advice_findings(const CpuAdvice& advice) {
    std::vector<SystemFinding> out;
    for (const Check& c : advice.checks) {
        if (c.ok != false) continue;
        out.push_back({c.action_url ? "high" : "medium", advice.label + ": " + c.name, c.detail});
    }
    return out;
}

std::vector<SystemFinding> disk_findings(const std::vector<platform::VolumeInfo>& volumes) {
    std::vector<SystemFinding> out;
    for (const auto& v : volumes) {
        if (v.total_bytes < kSmallestVolume) continue;
        const Wide free = v.free_bytes;
        const Wide total = v.total_bytes;
        // free / total < 10 % and < 20 %, without rounding: 10 free < total, 5 free < total.
        const bool under_10 = free * 10 < total;
        const bool under_20 = free * 5 < total;
        if (!under_20) continue;
        const std::string pct = std::to_string(rounded_quotient(free * 100, total));
        const std::string gb = std::to_string(rounded_quotient(free, kBytesPerGb));
        if (under_10) {
            out.push_back({"high", "Disco " + v.mount_point + " casi lleno (" + pct + "% libre)",
                           "Quedan " + gb +
                               " GB. Poco espacio degrada el rendimiento de SSD, actualizaciones "
                               "y archivos temporales del juego."});
        } else {
            out.push_back({"medium",
                           "Disco " + v.mount_point + " con poco espacio (" + pct + "% libre)",
                           "Quedan " + gb + " GB; conviene mantener >20% libre en SSD."});
        }
    }
    return out;
}

std::optional<SystemFinding> startup_finding(const std::vector<StartupItem>& entries) {
    const auto enabled = static_cast<std::size_t>(
        std::count_if(entries.begin(), entries.end(), [](const auto& e) { return e.enabled; }));
    if (enabled <= kStartupEntriesAdvised) return std::nullopt;
    return SystemFinding{"medium", std::to_string(enabled) + " programas se inician con Windows",
                         "Revisa los no esenciales en el asistente de optimizacion."};
}

std::vector<SystemFinding> snapshot_findings(const Snapshot& snapshot) {
    std::vector<SystemFinding> out;
    if (!snapshot.cpu_temp) {
        out.push_back({"info", "Temperatura de CPU no disponible",
                       "Windows no expone este sensor sin un driver. Ejecuta LibreHardwareMonitor "
                       "(con 'Remote Web Server' no es necesario; basta con abrirlo) para "
                       "habilitar temperaturas y potencia de CPU."});
    }
    for (const std::string& reason : snapshot.health.reasons) {
        if (reason.starts_with("Sin alertas")) continue;
        out.push_back({"medium", reason, "Detectado por la monitorizacion en tiempo real."});
    }
    return out;
}

std::vector<ProcessGroup> select_hogs(const std::vector<ProcessGroup>& groups) {
    std::vector<ProcessGroup> out;
    for (const ProcessGroup& g : groups) {
        if (g.can_close && (g.cpu > kHogCpu || g.mem_mb > kHogMemMb)) out.push_back(g);
    }
    return out;
}

SystemAnalysis analyze_system(platform::Platform& os, HardwareCache& hardware, LiveState& live) {
    SystemAnalysis a;
    {
        std::lock_guard lock(live.latest_mutex);
        if (live.latest) a.snapshot = clone_snapshot(*live.latest);
    }
    a.cpu = probe_cpu_topology(os, hardware);

    a.findings = cpu_advice_findings(a.cpu);
    for (auto& f : disk_findings(os.volumes())) a.findings.push_back(std::move(f));
    if (auto f = startup_finding(read_startup_entries(os))) a.findings.push_back(std::move(*f));
    if (a.snapshot) {
        for (auto& f : snapshot_findings(*a.snapshot)) a.findings.push_back(std::move(f));
    }

    {
        std::lock_guard lock(live.process_groups_mutex);
        a.hogs = select_hogs(live.process_groups);
    }
    sort_groups_by_memory(a.hogs);
    if (a.hogs.size() > kMaxHogs) a.hogs.resize(kMaxHogs);

    if (auto info = gather_hardware(os, hardware)) a.hardware = std::move(*info);
    a.tweaks = build_tweak_catalog(os, hardware);
    return a;
}

std::string write_system_analysis_json(const SystemAnalysis& a) {
    return record_json::to_json(a);
}

}  // namespace vantrel

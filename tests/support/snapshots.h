// A telemetry sample with every required field set and nothing optional, and its JSON text.
#pragma once

#include <string>

#include "state/snapshot.h"

namespace vantrel::testing {

inline Snapshot sample() {
    Snapshot s;
    s.ts = 1735689600123;
    s.cpu_usage = 12.5f;
    s.cpu_per_core = {10.0f, 15.0f};
    s.cpu_freq_mhz = 3600;
    s.ram_total_mb = 32693;
    s.ram_used_mb = 10240;
    s.health = Health{100, "Excelente", {"Sin alertas con los sensores disponibles"}};
    s.temp_source = "no disponible (instala/ejecuta LibreHardwareMonitor)";
    return s;
}

inline std::string json_of(const Snapshot& s) {
    std::string out;
    write_snapshot_json(s, out);
    return out;
}

}  // namespace vantrel::testing

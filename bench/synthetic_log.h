// A long synthetic PresentMon log (the --v2_metrics columns) for the benchmarks: a game near
// 500 fps with jitter, GPU-bound busy times, not-displayed frames (NA latency), a few composed
// frames and a stutter every few seconds. Deterministic; generated at run time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace vantrel::bench {

inline std::string synthetic_presentmon_log(std::size_t frames) {
    std::string out;
    out.reserve(frames * 170 + 512);
    out +=
        "Application,ProcessID,SwapChainAddress,PresentRuntime,SyncInterval,PresentFlags,"
        "AllowsTearing,PresentMode,CPUStartTime,FrameTime,CPUBusy,CPUWait,GPULatency,GPUTime,"
        "GPUBusy,GPUWait,DisplayLatency,DisplayedTime,AnimationError,AnimationTime,"
        "AllInputToPhotonLatency,ClickToPhotonLatency\r\n";
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    auto next = [&state] {  // uniform in [0, 1)
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<double>(state >> 11) * (1.0 / 9007199254740992.0);
    };
    double t = 15234.5678;
    char row[512];
    for (std::size_t i = 0; i < frames; ++i) {
        double ft = 1.85 + next() * 0.3;
        const bool stutter = i % 3500 == 1700 || (i < 60000 && i % 900 == 450);
        if (stutter) ft = 18.0 + next() * 20.0;
        const double gpu = stutter && i % 2 ? ft * 0.9 : ft * (0.80 + next() * 0.15);
        const double cpu = ft * (0.45 + next() * 0.2);
        const bool shown = next() > 0.02;
        const char* mode = next() < 0.05 ? "Composed: Flip" : "Hardware: Independent Flip";
        t += ft;
        char latency[32] = "NA";
        if (shown) std::snprintf(latency, sizeof latency, "%.4f", 4.0 + next() * 2.0);
        const int n = std::snprintf(
            row, sizeof row,
            "cod.exe,4242,0x1F2E3D4C5B60,DXGI,0,0,1,%s,%.4f,%.4f,%.4f,%.4f,%.4f,%.4f,%.4f,%.4f,"
            "%s,%.4f,%.4f,%.4f,NA,NA\r\n",
            mode, t, ft, cpu, ft - cpu, 0.3 + next() * 0.2, gpu, gpu, ft - gpu, latency, ft,
            next() * 0.1 - 0.05, t / 1000.0);
        out.append(row, static_cast<std::size_t>(n));
    }
    return out;
}

}  // namespace vantrel::bench

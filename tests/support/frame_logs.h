// Small frame logs for tests, written the way PresentMon and CapFrameX write them.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "state/frame_sample.h"

namespace vantrel::testing {

// One frame to be written to a log. The default is about 60 fps, and a busy time left unset is
// written as "NA".
struct LogRow {
    float frame_ms = 16.6667f;
    std::optional<float> cpu_busy_ms;
    std::optional<float> gpu_busy_ms;
    int sync_interval = 0;
    std::string present_mode = "Hardware: Independent Flip";
};

// Formats a number with four decimals, as 16.6667, or "NA" for a missing value, so that absent and
// zero stay distinct in the log.
inline std::string cell(std::optional<float> v) {
    if (!v) return "NA";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.4f", static_cast<double>(*v));
    return buf;
}

// PresentMon 2.3 with --v2_metrics.
inline std::string presentmon_v2_log(const std::vector<LogRow>& rows, const char* eol = "\n") {
    // The 22 column names must match the cells written per row below in number and order; a column
    // added here needs its cell there.
    std::string out =
        "Application,ProcessID,SwapChainAddress,PresentRuntime,SyncInterval,PresentFlags,"
        "AllowsTearing,PresentMode,CPUStartTime,FrameTime,CPUBusy,CPUWait,GPULatency,GPUTime,"
        "GPUBusy,GPUWait,DisplayLatency,DisplayedTime,AnimationError,AnimationTime,"
        "AllInputToPhotonLatency,ClickToPhotonLatency";
    out += eol;
    double t = 0;
    for (const LogRow& r : rows) {
        // Added before the row is written, so the first row already carries its own frame time:
        // rows of 10 ms start at 10, 20 and 30. The sum is kept in double so that rounding does
        // not build up over long logs.
        t += r.frame_ms;
        // The GPU busy value is written twice, for GPUTime and for GPUBusy. Cells that LogRow does
        // not control are constants.
        out += "cod.exe,4242,0x1F2E3D4C5B60,DXGI," + std::to_string(r.sync_interval) + ",0,1," +
               r.present_mode + "," + cell(static_cast<float>(t)) + "," + cell(r.frame_ms) + "," +
               cell(r.cpu_busy_ms) + ",0.5000,1.0000," + cell(r.gpu_busy_ms) + "," +
               cell(r.gpu_busy_ms) + ",0.2000,24.1000,16.6667,NA,1.0000,NA,NA";
        out += eol;
    }
    return out;
}

// CapFrameX's capture columns (frame time "MsBetweenPresents", busy "MsCPUBusy"/"MsGPUBusy").
inline std::string capframex_log(const std::vector<LogRow>& rows) {
    // Has 27 columns in a different order from the PresentMon log, so a reader has to find them by
    // name.
    std::string out =
        "Application,ProcessID,SwapChainAddress,PresentRuntime,SyncInterval,PresentFlags,"
        "AllowsTearing,PresentMode,TimeInSeconds,MsBetweenSimulationStart,MsBetweenPresents,"
        "MsBetweenDisplayChange,MsInPresentAPI,MsRenderPresentLatency,MsUntilDisplayed,"
        "MsPCLatency,CPUStartQPCTimeInMs,MsBetweenAppStart,MsCPUBusy,MsCPUWait,MsGPULatency,"
        "MsGPUTime,MsGPUBusy,MsGPUWait,MsAnimationError,AnimationTime,MsFlipDelay\n";
    double t = 0;
    for (const LogRow& r : rows) {
        t += r.frame_ms;
        // Time is in seconds here, so 16.6667 ms is written as 0.0167, while the frame time stays
        // in milliseconds and fills both MsBetweenPresents and MsBetweenAppStart.
        out += "cod.exe,4242,0x1F2E3D4C5B60,DXGI," + std::to_string(r.sync_interval) + ",0,1," +
               r.present_mode + "," + cell(static_cast<float>(t / 1000)) + ",NA," +
               cell(r.frame_ms) + ",16.6667,0.3000,2.0000,20.0000,NA,0.0000," + cell(r.frame_ms) +
               "," + cell(r.cpu_busy_ms) + ",0.5000,1.0000," + cell(r.gpu_busy_ms) + "," +
               cell(r.gpu_busy_ms) + ",0.2000,NA,1.0000,NA\n";
    }
    return out;
}

// Rows differ from the defaults just in frame time, so their busy cells are "NA".
inline std::vector<LogRow> steady_rows(std::size_t n, float frame_ms) {
    std::vector<LogRow> rows(n);
    for (auto& r : rows) r.frame_ms = frame_ms;
    return rows;
}

// Sets the frame time alone; the other fields keep the defaults of FrameSample. An empty list
// gives no frames.
inline std::vector<FrameSample> frames_of(const std::vector<float>& times) {
    std::vector<FrameSample> frames(times.size());
    for (std::size_t i = 0; i < times.size(); ++i) frames[i].frame_ms = times[i];
    return frames;
}

inline std::vector<FrameSample> steady_frames(std::size_t n, float frame_ms) {
    return frames_of(std::vector<float>(n, frame_ms));
}

}  // namespace vantrel::testing

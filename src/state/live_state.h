// The live state shared by the samplers, the frame capture, the benchmark session and the
// commands.
#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "state/bench_session.h"
#include "state/capture_state.h"
#include "state/process_group.h"
#include "state/sensor_readings.h"
#include "state/snapshot.h"

namespace vantrel {

// Every member has its own lock (or none), held only long enough to copy or replace the
// value. Locks are never nested.
struct LiveState {
    std::shared_ptr<CaptureShared> capture = std::make_shared<CaptureShared>();

    std::mutex latest_mutex;
    std::optional<Snapshot> latest;

    std::mutex history_mutex;
    std::deque<Snapshot> history;  // oldest first, at most 600

    std::mutex process_groups_mutex;
    std::vector<ProcessGroup> process_groups;

    std::mutex sensor_readings_mutex;
    SensorReadings sensor_readings;

    std::mutex bench_session_mutex;
    std::optional<BenchSession> bench_session;

    std::atomic<bool> nvidia_ok{false};
};

}  // namespace vantrel

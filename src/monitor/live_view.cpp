/*
 * Serves the shared live state as JSON text. Each getter copies its part while holding that part's
 * own mutex and writes the JSON after releasing it, so threads updating the state wait only for
 * the copy.
 */
#include "monitor/live_view.h"

#include <algorithm>
#include <vector>

namespace vantrel {

namespace {

constexpr std::size_t kHistoryReply = 120;

}  // namespace

std::string get_snapshot_json(LiveState& live) {
    std::optional<Snapshot> copy;
    {
        std::lock_guard lock(live.latest_mutex);
        if (live.latest) copy = clone_snapshot(*live.latest);
    }
    if (!copy) return "null";
    std::string out;
    write_snapshot_json(*copy, out);
    return out;
}

std::string get_history_json(LiveState& live) {
    std::vector<Snapshot> copies;
    {
        std::lock_guard lock(live.history_mutex);
        const std::size_t n = live.history.size();
        const std::size_t k = std::min(n, kHistoryReply);
        copies.reserve(k);
        // Takes the tail in stored order: with 500 entries it copies indexes 380 to 499, with 50
        // it copies them all, and an empty history yields "[]".
        for (std::size_t i = n - k; i < n; ++i) copies.push_back(clone_snapshot(live.history[i]));
    }
    std::string out = "[";
    for (std::size_t i = 0; i < copies.size(); ++i) {
        if (i) out.push_back(',');
        write_snapshot_json(copies[i], out);
    }
    out.push_back(']');
    return out;
}

std::string get_processes_json(LiveState& live) {
    std::vector<ProcessGroup> rows;
    {
        std::lock_guard lock(live.process_groups_mutex);
        rows = clone_process_groups(live.process_groups);
    }
    std::string out;
    write_process_groups_json(rows, out);
    return out;
}

}  // namespace vantrel

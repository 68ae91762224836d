/*
 * Checks the JSON answers built from LiveState: null or empty lists before any data, then at most
 * the newest 120 history entries, oldest first, and the latest snapshot on its own.
 */
#include "monitor/live_view.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/snapshots.h"

namespace vantrel {
namespace {

using testing::json_of;
using testing::sample;

TEST(HistoryCommands, NullAndEmptyBeforeTheFirstTickThenTheNewest120OldestFirst) {
    LiveState live;
    EXPECT_EQ(get_snapshot_json(live), "null");
    EXPECT_EQ(get_history_json(live), "[]");
    EXPECT_EQ(get_processes_json(live), "[]");

    auto push = [&](int n) {
        for (int i = 0; i < n; ++i) {
            Snapshot s = sample();
            // The timestamp equals the entry's index, so with 600 entries the newest 120 must run
            // from 480 to 599.
            s.ts = static_cast<std::int64_t>(live.history.size());
            live.history.push_back(s);
        }
    };
    push(37);
    auto history = nlohmann::json::parse(get_history_json(live));
    ASSERT_EQ(history.size(), 37u);
    EXPECT_EQ(history.front()["ts"], 0);
    EXPECT_EQ(history.back()["ts"], 36);

    push(600 - 37);
    history = nlohmann::json::parse(get_history_json(live));
    ASSERT_EQ(history.size(), 120u);
    EXPECT_EQ(history.front()["ts"], 480);
    EXPECT_EQ(history.back()["ts"], 599);

    live.latest = sample();
    EXPECT_EQ(get_snapshot_json(live), json_of(sample()));
}

}  // namespace
}  // namespace vantrel

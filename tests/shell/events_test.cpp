#include "shell/events.h"

#include <gtest/gtest.h>

namespace vantrel::shell {
namespace {

using namespace std::chrono_literals;

TEST(EventHub, ASlowSubscriberLosesItsOldestEventsAndNeverBlocksTheSender) {
    EventHub hub;
    auto slow = hub.subscribe(3);
    auto fast = hub.subscribe(100);
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(hub.emit("snapshot", std::to_string(i)));
    auto got = slow->drain();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0]->payload, "7");
    EXPECT_EQ(got[2]->payload, "9");
    EXPECT_EQ(slow->dropped(), 7u);
    auto all = fast->drain();
    ASSERT_EQ(all.size(), 10u);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(all[i]->payload, std::to_string(i));
    hub.unsubscribe(slow);
    hub.unsubscribe(fast);
    EXPECT_FALSE(hub.emit("snapshot", "x"));
}

TEST(EventHub, PopWaitsForAnEventOrTimesOut) {
    EventHub hub;
    auto s = hub.subscribe();
    EXPECT_FALSE(s->pop(10ms).has_value());
    hub.emit("update-progress", "42");
    auto e = s->pop(10ms);
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ((*e)->name, "update-progress");
    EXPECT_EQ((*e)->payload, "42");
}

}  // namespace
}  // namespace vantrel::shell

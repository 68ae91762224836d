// The real executable while another program holds the change log's write lock: ended with
// SIGKILL while an apply waits, the next start finds the machine as it was or the change
// recorded so that restoring brings it back; left to wait, the apply answers the lock and
// changes nothing.
#include <gtest/gtest.h>
#include <signal.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "core/db.h"
#include "core/store.h"
#include "platform/simwin/machine.h"
#include "support/served.h"
#include "support/wait.h"

namespace vantrel {
namespace {

using nlohmann::json;

constexpr const char* kBgApps =
    R"(Software\Microsoft\Windows\CurrentVersion\BackgroundAccessApplications)";

class ServedCrash : public testing::ServedEngine {
  protected:
    std::optional<platform::RegValue> bg_apps() {
        simwin::SimMachine m{sim};
        return m.reg_get(platform::RegRoot::CurrentUser, kBgApps, "GlobalUserDisabled");
    }
    std::filesystem::path database() {
        simwin::SimMachine m{sim};
        return data_dir(m) / "vantrel.db";
    }
    void kill_engine() {
        ::kill(static_cast<pid_t>(child->pid()), SIGKILL);
        child->wait();
        child.reset();
    }
};

bool same(const std::optional<platform::RegValue>& a, const std::optional<platform::RegValue>& b) {
    if (!a || !b) return !a && !b;
    return a->type == b->type && a->data == b->data;
}

// Another program holds the database's write lock: the apply waits for it (up to five seconds)
// and the engine is killed meanwhile.
TEST_F(ServedCrash, AKillWhileTheLogIsLockedLeavesTheValueRestorable) {
    const auto original = bg_apps();
    Db holder = Db::open(database()).value();
    ASSERT_TRUE(holder.exec("BEGIN IMMEDIATE").ok());

    std::thread apply([this] { (void)call("apply_tweak", json{{"id", "reg:bg_apps_off"}}); });
    // The value changes at once when the apply writes it before it can record it; otherwise
    // nothing happens while it waits, and the engine is killed before the wait ends.
    (void)testing::eventually([&] { return !same(bg_apps(), original); }, std::chrono::seconds(3));
    kill_engine();
    apply.join();
    ASSERT_TRUE(holder.exec("ROLLBACK").ok());

    ServedEngine::SetUp();
    ASSERT_FALSE(HasFatalFailure());
    const json log = ok("change_log");
    if (same(bg_apps(), original)) {
        EXPECT_EQ(log, json::array()) << "a row for a change that is not there";
    } else {
        ASSERT_EQ(log.size(), 1u) << log.dump();
        EXPECT_EQ(log[0]["tweak_id"], "reg:bg_apps_off");
        EXPECT_EQ(log[0]["restored_at"], nullptr);
    }
    const json restored = ok("restore_all");
    for (const json& r : restored) EXPECT_EQ(r["ok"], true) << r.dump();
    EXPECT_TRUE(same(bg_apps(), original));
    // The catalogue agrees with the machine, and applying again backs up the original.
    for (const json& t : ok("tweak_catalog")) {
        if (t["id"] == "reg:bg_apps_off") {
            EXPECT_EQ(t["applied"], false);
        }
    }
    ok("apply_tweak", json{{"id", "reg:bg_apps_off"}});
    ok("restore_tweak", json{{"id", "reg:bg_apps_off"}});
    EXPECT_TRUE(same(bg_apps(), original));
    EXPECT_EQ(ok("verify_log"), nullptr);
}

// Without the kill: the apply gives up when the wait ends, before it has changed anything.
TEST_F(ServedCrash, AnApplyThatCannotJournalAnswersTheLockAndChangesNothing) {
    const auto original = bg_apps();
    Db holder = Db::open(database()).value();
    ASSERT_TRUE(holder.exec("BEGIN IMMEDIATE").ok());
    const auto [status, answer] = call("apply_tweak", json{{"id", "reg:bg_apps_off"}});
    ASSERT_TRUE(holder.exec("ROLLBACK").ok());
    EXPECT_NE(status, 200);
    EXPECT_EQ(answer, "database is locked") << answer.dump();
    EXPECT_TRUE(same(bg_apps(), original));
    EXPECT_EQ(ok("change_log"), json::array());
}

}  // namespace
}  // namespace vantrel

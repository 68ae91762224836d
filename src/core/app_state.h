// The shared state of the running application.
#pragma once

#include <atomic>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "benchmark/session.h"
#include "core/db.h"
#include "fps/capture.h"
#include "monitor/process_group.h"
#include "monitor/sensor_readings.h"
#include "monitor/snapshot.h"

namespace vantrel {

// State shared by the commands and the background threads; every member has its own lock
// (or none), held only long enough to copy or replace the value. Locks are never nested.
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

// The one database connection and its lock. Every statement runs while the lock is held;
// the tweak commands keep it for a whole operation, outside programs included.
class Database {
public:
    explicit Database(Db db) : db_(std::move(db)) {}

    class Locked {
    public:
        Locked(std::mutex& m, Db& db) : lock_(m), db_(db) {}
        Db& operator*() { return db_; }
        Db* operator->() { return &db_; }

    private:
        std::unique_lock<std::mutex> lock_;
        Db& db_;
    };

    Locked lock() { return Locked(mutex_, db_); }

private:
    std::mutex mutex_;
    Db db_;
};

struct AppState {
    std::shared_ptr<LiveState> live;
    Database db;

    std::mutex auto_profile_mutex;
    std::string auto_profile;

    std::atomic<bool> auto_boost{false};

    AppState(std::shared_ptr<LiveState> live_state, Db connection, std::string profile, bool boost)
        : live(std::move(live_state)), db(std::move(connection)), auto_profile(std::move(profile)) {
        auto_boost.store(boost);
    }
};

// Values set once for the whole process by the setup step; unset before it runs.
class SetOnce {
public:
    // The first setting wins; later ones are ignored.
    void set(std::filesystem::path p) {
        std::call_once(once_, [&] { value_ = std::move(p); ready_.store(true); });
    }
    std::optional<std::filesystem::path> get() const {
        if (!ready_.load()) return std::nullopt;
        return value_;
    }

private:
    std::once_flag once_;
    std::atomic<bool> ready_{false};
    std::filesystem::path value_;
};

}  // namespace vantrel

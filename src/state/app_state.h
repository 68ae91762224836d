// The shared state of the running application.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "core/db.h"
#include "state/live_state.h"

namespace vantrel {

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

}  // namespace vantrel

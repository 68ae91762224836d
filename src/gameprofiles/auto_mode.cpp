#include "gameprofiles/auto_mode.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "core/changelog.h"
#include "core/record_json.h"
#include "core/settings.h"
#include "fps/live_capture.h"
#include "game/game.h"
#include "gameprofiles/profiles.h"

namespace vantrel {

namespace {

// The live capture for the running game, started only when it needs no consent prompt and no
// capture is active (one started from the page is left alone). It ends with the game: PresentMon
// exits with its target and the reader then marks the capture ended.
void start_game_capture(Engine& e) {
    auto& live = *e.state.live;
    std::optional<std::string> game;
    {
        std::lock_guard lock(live.process_groups_mutex);
        game = running_game(live.process_groups);
    }
    if (!game) return;
    CaptureShared& capture = *live.capture;
    if (!direct_capture_available(e.os, e.elevation, capture)) return;
    {
        std::lock_guard lock(capture.status_mutex);
        if (capture.status.active) return;
    }
    auto context = capture_context(e);
    (void)start_capture(context, *game);
}

}  // namespace

void auto_pass(Engine& e, AutoWatcher& watcher) {
    auto& live = *e.state.live;
    bool have_snapshot = false;
    bool game_running = false;
    {
        std::lock_guard lock(live.latest_mutex);
        if (live.latest) {
            have_snapshot = true;
            game_running = live.latest->game_running;
        }
    }
    if (have_snapshot && e.state.auto_boost.load() && game_running) {
        if (watcher.applied) return;
        std::string profile;
        {
            std::lock_guard lock(e.state.auto_profile_mutex);
            profile = e.state.auto_profile;
        }
        (void)apply_profile(e, profile, &watcher.own_row);
        start_game_capture(e);
        watcher.applied = true;
        return;
    }
    if (!watcher.applied) return;
    if (watcher.own_row) {
        // Only while its row is the newest open one: a profile applied since (from the page)
        // is the user's choice, and undoing the older switch would drop it.
        auto conn = e.state.db.lock();
        const auto newest = find_open_change_checked(*conn, kProfileTweakId);
        if (newest && *newest && (*newest)->id == *watcher.own_row) {
            (void)restore_profile_row(e.os, e.elevation, conn, *watcher.own_row);
        }
    }
    watcher.applied = false;
    watcher.own_row.reset();
}

void warzone_auto_loop(Engine& e, std::stop_token stop) {
    std::mutex m;
    std::condition_variable_any wake;
    AutoWatcher watcher;
    while (!stop.stop_requested()) {
        {
            std::unique_lock lock(m);
            (void)wake.wait_for(lock, stop, std::chrono::seconds(4), [] { return false; });
        }
        if (stop.stop_requested()) break;
        auto_pass(e, watcher);
    }
}

Result<JsonText> warzone_auto(AppState& state, bool enabled, std::string_view profile) {
    if (!find_profile(profile)) return fail("Perfil desconocido");
    state.auto_boost.store(enabled);
    {
        std::lock_guard lock(state.auto_profile_mutex);
        state.auto_profile = std::string(profile);
    }
    {
        auto conn = state.db.lock();
        (void)settings_set(*conn, "auto_boost", enabled ? "1" : "0");
        (void)settings_set(*conn, "auto_profile", profile);
    }
    return JsonText{record_json::to_json(AutoState{enabled, std::string(profile)})};
}

Result<JsonText> warzone_auto_state(AppState& state) {
    AutoState s;
    s.enabled = state.auto_boost.load();
    {
        std::lock_guard lock(state.auto_profile_mutex);
        s.profile = state.auto_profile;
    }
    return JsonText{record_json::to_json(s)};
}

}  // namespace vantrel

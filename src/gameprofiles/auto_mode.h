// The automatic profile mode: the saved profile is applied when the game starts, with a live
// capture of the game when it needs no consent prompt, and its plan switch undone when the game
// ends or the mode is switched off. A watcher thread looks at the latest snapshot every 4
// seconds.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <type_traits>

#include "core/result.h"
#include "state/engine.h"

namespace vantrel {

struct AutoState {
    bool enabled = false;
    std::string profile;
};

template <class R, class V>
requires std::same_as<std::remove_const_t<R>, AutoState>
void for_each_field(R& r, V&& v) {
    v("enabled", r.enabled);
    v("profile", r.profile);
}

// What the watcher remembers between passes: whether it applied the profile for this run of the
// game, and the change-log row that apply recorded (none when it recorded nothing). It undoes
// only its own row, and only while that row is the newest open profile row: a profile the user
// applied from the page since then is the user's choice, and its plan stays.
struct AutoWatcher {
    bool applied = false;
    std::optional<std::int64_t> own_row;
};

// One pass of the watcher (without its sleep).
void auto_pass(Engine& e, AutoWatcher& watcher);
// The watcher: a pass every 4 seconds until `stop` is requested.
void warzone_auto_loop(Engine& e, std::stop_token stop);

Result<JsonText> warzone_auto(AppState& state, bool enabled, std::string_view profile);
Result<JsonText> warzone_auto_state(AppState& state);

}  // namespace vantrel

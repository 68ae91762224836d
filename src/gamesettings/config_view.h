// What the game-settings tab shows and proposes: the settings view with the check of the last
// apply, the five presets and the recommendations for one of them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/db.h"
#include "gamesettings/settings_file.h"
#include "platform/platform.h"
#include "state/hardware_info.h"

namespace vantrel {

// Whether the values the last apply wrote are still in the file.
struct ConfigCheck {
    static constexpr std::string_view json_name = "ConfigCheck";
    std::string applied_at;
    std::uint64_t total = 0;
    std::uint64_t kept = 0;
    std::vector<std::vector<std::string>> reverted;  // each: uid, expected, current
};

template <class R, class V>
requires std::same_as<std::remove_const_t<R>, ConfigCheck>
void for_each_field(R& r, V&& v) {
    v("applied_at", r.applied_at);
    v("total", r.total);
    v("kept", r.kept);
    v("reverted", r.reverted);
}

struct GameConfigView {
    static constexpr std::string_view json_name = "GameConfigView";
    bool found = false;
    std::string path;
    std::vector<std::string> files;
    std::string game_tag;
    std::string modified;
    bool game_running = false;
    std::vector<ConfigEntry> entries;
    std::optional<ConfigCheck> check;
};

template <class R, class V>
requires std::same_as<std::remove_const_t<R>, GameConfigView>
void for_each_field(R& r, V&& v) {
    v("found", r.found);
    v("path", r.path);
    v("files", r.files);
    v("game_tag", r.game_tag);
    v("modified", r.modified);
    v("game_running", r.game_running);
    v("entries", r.entries);
    v("check", r.check);
}

struct ConfigPreset {
    static constexpr std::string_view json_name = "ConfigPreset";
    std::string id;
    std::string name;
    std::string desc;
};

template <class R, class V>
requires std::same_as<std::remove_const_t<R>, ConfigPreset>
void for_each_field(R& r, V&& v) {
    v("id", r.id);
    v("name", r.name);
    v("desc", r.desc);
}

struct ConfigRecommendation {
    static constexpr std::string_view json_name = "ConfigRecommendation";
    std::string uid;
    std::string desc;
    std::string from;
    std::string to;
    std::string why;
};

template <class R, class V>
requires std::same_as<std::remove_const_t<R>, ConfigRecommendation>
void for_each_field(R& r, V&& v) {
    v("uid", r.uid);
    v("desc", r.desc);
    v("from", r.from);
    v("to", r.to);
    v("why", r.why);
}

// The view of the newest settings file; the caller holds the database lock.
GameConfigView build_config_view(Db& db, platform::Platform& os);

// The check of the stored expectation (setting "game_cfg_expected") against the entries; none
// when there is no expectation or it is not an object with an object "values". Values are
// compared without one pair of surrounding quotes.
std::optional<ConfigCheck> config_check(std::optional<std::string> expectation,
                                        const std::vector<ConfigEntry>& entries);

std::vector<ConfigPreset> config_presets();

// The GPU the recommendations are made for: the one with the most video memory (the later one
// on a tie), never a basic display adapter.
std::optional<GpuInfo> primary_gpu(const std::vector<GpuInfo>& gpus);

// The proposals of a preset for these entries, for a GPU of this vendor label (any case).
std::vector<ConfigRecommendation> recommend_config(std::string_view profile,
                                                   const std::vector<ConfigEntry>& entries,
                                                   std::string_view vendor_label);

}  // namespace vantrel

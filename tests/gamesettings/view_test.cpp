// The settings view's check, the recommendations and the primary GPU.
#include "gamesettings/config_view.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/settings.h"
#include "platform/simwin/gamefiles.h"
#include "support/engine.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using Triples = std::vector<std::vector<std::string>>;

TEST(ConfigCheck, ComparesTheExpectationWithTheFile) {
    const auto entries = parse_config("A = 1 // 0 to 9\nQ = \"x y\" // one of x y, z\n");
    struct Case {
        std::optional<std::string> stored;
        bool present;
        std::string applied_at;
        std::uint64_t total, kept;
        Triples reverted;
    };
    const Case cases[] = {
        {R"({"at":"x","values":{"A":"1","B":"2"}})",
         true,
         "x",
         2,
         1,
         {{"B", "2", "(ya no existe)"}}},
        {R"({"values":{"A":1}})", true, "", 1, 0, {{"A", "", "1"}}},
        {R"({"at":"t","values":{"Q":"x y"}})", true, "t", 1, 1, {}},
        {R"({"at":"t","values":{"Q":"z"}})", true, "t", 1, 0, {{"Q", "z", "\"x y\""}}},
        {R"({"at":"t","values":[]})", false, "", 0, 0, {}},
        {"not json", false, "", 0, 0, {}},
        {std::nullopt, false, "", 0, 0, {}},
    };
    for (const auto& c : cases) {
        const auto check = config_check(c.stored, entries);
        ASSERT_EQ(check.has_value(), c.present) << c.stored.value_or("(none)");
        if (!check) continue;
        EXPECT_EQ(check->applied_at, c.applied_at);
        EXPECT_EQ(check->total, c.total);
        EXPECT_EQ(check->kept, c.kept);
        EXPECT_EQ(check->reverted, c.reverted);
    }
}

TEST(Recommend, FollowsPresetVendorAndWhatTheFileAllows) {
    const auto entries = parse_config(
        "NvidiaReflex = Disabled // one of Disabled, Enabled, Enabled + boost\n"
        "AmdAntilag2 = false\n"
        "MaxFpsOutOfFocus = 30.000000 // 1 to 300\n"
        "MaxFpsOutOfFocus@1 = 60 // 1 to 300\n"
        "ShadowQuality = High // one of Medium, High\n"
        "DisplayMode = \"Fullscreen\" // one of Windowed, Fullscreen\n");
    const auto uids_to = [&](std::string_view profile, std::string_view vendor) {
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& r : recommend_config(profile, entries, vendor))
            out.emplace_back(r.uid, r.to);
        return out;
    };
    using P = std::vector<std::pair<std::string, std::string>>;
    // Row 1 for NVIDIA under competitive, never row 2; 30.000000 already holds 30; "Low" is no
    // option of ShadowQuality; the quoted "Fullscreen" is already set.
    EXPECT_EQ(uids_to("competitive", "NVIDIA"),
              (P{{"NvidiaReflex", "Enabled + boost"}, {"MaxFpsOutOfFocus@1", "30"}}));
    EXPECT_EQ(uids_to("balanced", "nvidia"),
              (P{{"NvidiaReflex", "Enabled"}, {"MaxFpsOutOfFocus@1", "30"}}));
    EXPECT_EQ(uids_to("competitive", "AMD"),
              (P{{"AmdAntilag2", "true"}, {"MaxFpsOutOfFocus@1", "30"}}));
    EXPECT_EQ(uids_to("competitive", ""), (P{{"MaxFpsOutOfFocus@1", "30"}}));
    EXPECT_EQ(uids_to("quality", ""), (P{{"MaxFpsOutOfFocus@1", "30"}}));
    EXPECT_TRUE(uids_to("ultra", "NVIDIA").empty());
}

TEST(PrimaryGpu, MostVideoMemoryLaterOnATieNeverTheBasicAdapter) {
    const auto gpu = [](const char* name, std::uint64_t vram) {
        GpuInfo g;
        g.name = name;
        g.vram_mb = vram;
        return g;
    };
    EXPECT_EQ(primary_gpu({gpu("Microsoft Basic Display Adapter", 0)}), std::nullopt);
    EXPECT_EQ(primary_gpu({}), std::nullopt);
    EXPECT_EQ(primary_gpu({gpu("A", 8192), gpu("B", 8192), gpu("Microsoft BASIC", 99999)})->name,
              "B");
    EXPECT_EQ(primary_gpu({gpu("A", 12288), gpu("B", 8192)})->name, "A");
}

class ConfigView : public testing::SimEngine {};

TEST_F(ConfigView, ShowsTheNewestFileOrNothing) {
    const fs::path dir = simwin::game_players_dir(machine);
    {
        auto conn = state.db.lock();
        ASSERT_TRUE(
            settings_set(*conn, "game_cfg_expected", R"({"at":"x","values":{"VSync":"Disabled"}})")
                .ok());
        const auto v = build_config_view(*conn, machine);
        EXPECT_TRUE(v.found);
        EXPECT_EQ(v.path, (dir / "s.1.0.cod24.txt0").string());
        EXPECT_EQ(v.files.size(), 2u);
        EXPECT_EQ(v.game_tag, "cod24");
        EXPECT_EQ(v.modified.size(), 16u);
        EXPECT_FALSE(v.entries.empty());
        ASSERT_TRUE(v.check);
        EXPECT_EQ(v.check->reverted, (Triples{{"VSync", "Disabled", "Enabled"}}));
    }
    // A file that cannot be read: found, no entries, every expected uid gone.
    fs::permissions(dir / "s.1.0.cod24.txt0", fs::perms::none);
    if (!std::ifstream(dir / "s.1.0.cod24.txt0")) {
        auto conn = state.db.lock();
        const auto v = build_config_view(*conn, machine);
        EXPECT_TRUE(v.found);
        EXPECT_TRUE(v.entries.empty());
        EXPECT_EQ(v.check->reverted, (Triples{{"VSync", "Disabled", "(ya no existe)"}}));
    }
    fs::remove_all(dir);
    auto conn = state.db.lock();
    const auto v = build_config_view(*conn, machine);
    EXPECT_FALSE(v.found);
    EXPECT_EQ(v.check, std::nullopt);
    EXPECT_TRUE(v.files.empty());
    EXPECT_EQ(v.modified, "");
}

}  // namespace
}  // namespace vantrel

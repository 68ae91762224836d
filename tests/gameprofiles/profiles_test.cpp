#include "gameprofiles/profiles.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/changelog.h"
#include "core/settings.h"
#include "energy/power_plan.h"
#include "gameprofiles/auto_mode.h"
#include "gameprofiles/sampler_view.h"
#include "platform/simwin/game.h"
#include "platform/simwin/powercfg.h"
#include "platform/simwin/powershell/cim.h"
#include "platform/simwin/processes.h"
#include "platform/simwin/store.h"
#include "support/engine.h"

namespace vantrel {
namespace {

constexpr const char* kBalanced = "381b4222-f694-41f0-9685-ff5bb260df2e";

class Profiles : public testing::SimEngine {
  protected:
    std::string active_name() {
        for (auto& p : simwin::power_plans(machine)) {
            if (p.active) return p.name;
        }
        return "";
    }
    std::string active_guid() {
        for (auto& p : simwin::power_plans(machine)) {
            if (p.active) return p.guid;
        }
        return "";
    }
    void knob(const char* key, nlohmann::json value) {
        simwin::update_json(machine.dir() / "power.json",
                            [&](nlohmann::json& s) { s[key] = value; });
    }
    // Open "warzone-profile" rows, oldest first.
    std::vector<std::int64_t> open_rows() {
        auto db = state.db.lock();
        auto s = db->prepare(
                       "SELECT id FROM changes WHERE tweak_id='warzone-profile' AND restored_at IS "
                       "NULL ORDER BY id")
                     .value();
        std::vector<std::int64_t> out;
        while (s.step().value()) out.push_back(s.column_i64(0));
        return out;
    }
    void show_game(bool running) { testing::show_game(live(), running); }
};

TEST_F(Profiles, PlanPerProcessorAndMachine) {
    struct Case {
        const char* machine_profile;
        const char* id;
        std::string plan;
        std::vector<std::string> notes;  // besides the not-running one
    };
    const std::string x3d =
        "Ryzen X3D de doble CCD: se usa el plan Equilibrado de Windows (requisito de AMD para que "
        "Warzone corra en los nucleos con 3D V-Cache).";
    const std::string laptop =
        "Portatil: se usa Balanced Gaming en lugar de Maximum Performance para respetar los "
        "limites termicos del fabricante.";
    const Case cases[] = {
        {"gaming", "competitive", "Vantrel - Maximum Performance", {}},
        {"gaming", "balanced", "Vantrel - Balanced Gaming", {}},
        {"gaming", "efficiency", "Vantrel - Energy Efficient", {}},
        {"x3d_dual", "competitive", "Equilibrado", {x3d}},
        {"x3d_dual", "efficiency", "Equilibrado", {x3d}},
        {"laptop", "competitive", "Vantrel - Balanced Gaming", {laptop}},
        {"laptop", "balanced", "Vantrel - Balanced Gaming", {}},
        {"laptop", "efficiency", "Vantrel - Energy Efficient", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.machine_profile) + " " + c.id);
        simwin::set_machine_profile(machine, c.machine_profile);
        Engine fresh{machine, app, state, {}, {}, {}};  // the inventory is kept per engine
        ASSERT_TRUE(set_active_plan(machine, simwin::kHighPerformanceScheme));
        auto r = apply_profile(fresh, c.id);
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(r->active_plan, c.plan);
        EXPECT_EQ(active_name(), c.plan);
        EXPECT_EQ(r->previous_plan, "Alto rendimiento");
        auto notes = c.notes;
        notes.push_back(
            "Warzone no esta en ejecucion: la prioridad se aplicara cuando se detecte (activa "
            "'Auto-boost').");
        EXPECT_EQ(r->notes, notes);
        EXPECT_FALSE(r->game_running);
        EXPECT_EQ(r->priority_applied, 0u);
    }
}

TEST_F(Profiles, RecordingUndoingAndNotes) {
    // Unknown ids, the name included.
    for (const char* id : {"COMPETITIVE", "quality", ""}) {
        auto r = apply_profile(engine, id);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "Perfil desconocido");
    }
    // A switch is recorded once; the same plan again records nothing.
    auto first = apply_profile(engine, "competitive");
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(open_rows().size(), 1u);
    auto again = apply_profile(engine, "competitive");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->previous_plan, again->active_plan);
    EXPECT_EQ(open_rows().size(), 1u);
    auto restored = warzone_restore(state.db, machine, engine.elevation);
    ASSERT_TRUE(restored) << restored.error();
    EXPECT_EQ(restored->text, "\"Restaurado.\"");
    EXPECT_EQ(active_guid(), kBalanced);
    auto none = warzone_restore(state.db, machine, engine.elevation);
    ASSERT_FALSE(none);

    // The game at two processes of one name gets its priority.
    show_game(true);
    simwin::set_game_running(machine, true);
    simwin::start_sim_process(machine, {0, "cod.exe", 1, 100, false, "Normal"});
    auto with_game = apply_profile(engine, "balanced");
    ASSERT_TRUE(with_game);
    EXPECT_TRUE(with_game->game_running);
    EXPECT_EQ(with_game->priority_applied, 2u);
    EXPECT_TRUE(with_game->notes.empty());

    // A manufacturer's policy keeps the plan.
    knob("oem_policy", true);
    auto kept = apply_profile(engine, "efficiency");
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->notes, std::vector<std::string>{
                               "Windows no mantuvo el plan elegido (politica del fabricante)."});
    knob("oem_policy", false);

    // A switch that cannot be recorded is undone.
    ASSERT_TRUE(set_active_plan(machine, kBalanced));
    {
        auto db = state.db.lock();
        ASSERT_TRUE(db->exec(
            "CREATE TRIGGER closed BEFORE INSERT ON changes BEGIN SELECT RAISE(ABORT, 'registro "
            "cerrado'); END;"));
    }
    auto unrecorded = apply_profile(engine, "competitive");
    ASSERT_FALSE(unrecorded);
    EXPECT_EQ(unrecorded.error(), "registro cerrado Se deshizo el cambio.");
    EXPECT_EQ(active_guid(), kBalanced);
}

TEST(SuggestedCloses, BackgroundRowsByScore) {
    std::vector<ProcessGroup> rows = {
        {"a.exe", 1, 0, 150, "background", true},
        {"b.exe", 1, 2, 100, "background", true},
        {"game.exe", 1, 90, 9000, "protected", false},
        {"app.exe", 1, 50, 900, "app", true},
    };
    for (int i = 0; i < 8; ++i)
        rows.push_back({"c" + std::to_string(i), 1, 0, 10, "background", true});
    const auto out = suggested_closes(rows);
    ASSERT_EQ(out.size(), 8u);
    EXPECT_EQ(out[0].name, "b.exe");
    EXPECT_EQ(out[1].name, "a.exe");
    for (std::size_t i = 2; i < 8; ++i) EXPECT_EQ(out[i].name, "c" + std::to_string(i - 2));
}

TEST_F(Profiles, WatcherUndoesOnlyItsOwnSwitch) {
    AutoWatcher w;
    state.auto_boost = true;
    // The user's own apply from the page, made before, with the plan already the profile's.
    ASSERT_TRUE(apply_profile(engine, "competitive"));
    const auto page_row = open_rows();
    ASSERT_EQ(page_row.size(), 1u);
    const std::string competitive = active_guid();

    show_game(true);
    auto_pass(engine, w);
    EXPECT_TRUE(w.applied);
    EXPECT_EQ(w.own_row, std::nullopt);  // nothing switched, nothing recorded
    show_game(false);
    auto_pass(engine, w);
    EXPECT_FALSE(w.applied);
    EXPECT_EQ(open_rows(), page_row);
    EXPECT_EQ(active_guid(), competitive);

    // Its own switch is undone when the game ends, once.
    ASSERT_TRUE(warzone_restore(state.db, machine, engine.elevation));
    show_game(true);
    auto_pass(engine, w);
    auto_pass(engine, w);
    ASSERT_TRUE(w.own_row);
    EXPECT_EQ(open_rows().size(), 1u);
    EXPECT_EQ(active_guid(), competitive);
    show_game(false);
    auto_pass(engine, w);
    auto_pass(engine, w);
    EXPECT_FALSE(w.applied);
    EXPECT_TRUE(open_rows().empty());
    EXPECT_EQ(active_guid(), kBalanced);

    // A profile the user applies from the page during the game is the newer choice: when the
    // game ends the watcher's switch stays open and the user's plan stays active.
    show_game(true);
    auto_pass(engine, w);
    ASSERT_TRUE(w.own_row);
    ASSERT_TRUE(apply_profile(engine, "efficiency"));
    const std::string efficient = active_guid();
    ASSERT_NE(efficient, competitive);
    const auto during = open_rows();
    ASSERT_EQ(during.size(), 2u);
    show_game(false);
    auto_pass(engine, w);
    EXPECT_FALSE(w.applied);
    EXPECT_EQ(open_rows(), during);
    EXPECT_EQ(active_guid(), efficient);
    // Undone newest first, the two rows give back the watcher's plan, then the one before it.
    ASSERT_TRUE(warzone_restore(state.db, machine, engine.elevation));
    EXPECT_EQ(active_guid(), competitive);
    ASSERT_TRUE(warzone_restore(state.db, machine, engine.elevation));
    EXPECT_EQ(active_guid(), kBalanced);

    // Switching the mode off while the game runs undoes it at the next pass.
    show_game(true);
    auto_pass(engine, w);
    EXPECT_EQ(open_rows().size(), 1u);
    state.auto_boost = false;
    auto_pass(engine, w);
    EXPECT_TRUE(open_rows().empty());
    // Without a snapshot nothing is applied.
    state.auto_boost = true;
    {
        std::lock_guard lock(live().latest_mutex);
        live().latest.reset();
    }
    auto_pass(engine, w);
    EXPECT_FALSE(w.applied);
}

TEST_F(Profiles, AutoCommands) {
    EXPECT_EQ(warzone_auto_state(state)->text, R"({"enabled":false,"profile":"competitive"})");
    auto bad = warzone_auto(state, false, "quality");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "Perfil desconocido");
    EXPECT_EQ(warzone_auto(state, true, "balanced")->text,
              R"({"enabled":true,"profile":"balanced"})");
    EXPECT_EQ(warzone_auto_state(state)->text, R"({"enabled":true,"profile":"balanced"})");
    auto db = state.db.lock();
    EXPECT_EQ(settings_get(*db, "auto_boost"), "1");
    EXPECT_EQ(settings_get(*db, "auto_profile"), "balanced");
}

}  // namespace
}  // namespace vantrel

// Applying and restoring tweaks on the simulated machine: ids, each kind's round trip with its
// consent prompts, refusals that change nothing, and the undo of a change the log cannot take.
#include "tweaks/apply.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/changelog.h"
#include "core/journal.h"
#include "energy/energy.h"
#include "energy/power_plan.h"
#include "fps/live_capture.h"
#include "monitor/services.h"
#include "monitor/startup.h"
#include "platform/simwin/powercfg.h"
#include "platform/simwin/powershell/cim.h"
#include "platform/simwin/services.h"
#include "platform/simwin/store.h"
#include "support/engine.h"
#include "tweaks/catalog.h"
#include "tweaks/change_log.h"
#include "tweaks/registry_tweaks.h"
#include "tweaks/restore.h"

namespace vantrel {
namespace {

using platform::RegRoot;
using platform::RegType;
using platform::RegValue;

constexpr std::string_view kAlready =
    "Ya esta aplicado. Restauralo primero si quieres volver a aplicarlo.";
constexpr std::string_view kElevationRefused =
    "Operacion con permisos de administrador cancelada o fallida. ";
constexpr const char* kApproved =
    R"(Software\Microsoft\Windows\CurrentVersion\Explorer\StartupApproved\Run)";
constexpr const char* kGraphics = R"(SYSTEM\CurrentControlSet\Control\GraphicsDrivers)";

// What the tweaks touch: every registry value with its type and bytes, the approval values of
// the entries tried here, the services' start modes and the active plan.
struct World {
    std::map<std::string, std::optional<std::pair<RegType, std::string>>> values;
    std::map<std::string, std::string> services;
    std::string plan;
    bool operator==(const World&) const = default;
};

class Tweaks : public testing::SimEngine {
  protected:
    Result<std::string> apply(std::string_view id) {
        auto conn = state.db.lock();
        return apply_tweak_by_id(machine, engine.elevation, engine.hardware, conn, id);
    }
    Result<std::string> restore(std::string_view id) {
        auto conn = state.db.lock();
        return restore_change(machine, engine.elevation, conn, id);
    }
    std::vector<ChangeLogEntry> log() { return change_log(state.db).value(); }
    std::string active_plan() { return active_power_plan(machine)->guid; }

    World world() {
        World w;
        const auto keep = [&](RegRoot root, const std::string& key, const std::string& name) {
            auto v = machine.registry().get(root, key, name);
            std::optional<std::pair<RegType, std::string>> raw;
            if (v) raw = std::make_pair(v->type, v->data);
            w.values[std::to_string(static_cast<int>(root)) + key + "\\" + name] = raw;
        };
        for (const RegistryTweak& t : registry_tweaks())
            for (const RegWrite& op : t.ops) keep(to_root(op.hive), op.path, op.name);
        for (const char* name : {"Spotify", "Razer Synapse"})
            keep(RegRoot::CurrentUser, kApproved, name);
        for (const char* name : {"[Vendor] Updater", "Razer Synapse"})
            keep(RegRoot::LocalMachine, kApproved, name);
        // With the delayed start: Set-Service leaves it as it is, so an undo to Automatic
        // brings MapsBroker back delayed.
        for (const auto& s : simwin::sim_services(machine)) {
            w.services[s.name] = s.start_mode + (s.delayed ? " (delayed)" : "");
        }
        w.plan = active_plan();
        return w;
    }
    const StartupItem* entry(const std::vector<StartupItem>& items, std::string_view name,
                             std::string_view scope) {
        for (const auto& i : items)
            if (i.name == name && i.scope == scope) return &i;
        return nullptr;
    }
    void refuse_inserts() {
        auto conn = state.db.lock();
        ASSERT_TRUE(conn->exec("CREATE TRIGGER refuse BEFORE INSERT ON changes BEGIN SELECT "
                               "RAISE(ABORT,'el registro no admite filas'); END")
                        .ok());
    }
};

TEST_F(Tweaks, IdsThatAreRefusedBeforeAnythingChanges) {
    {
        auto conn = state.db.lock();
        record_note(*conn, machine, "note:pawnio", "PawnIO", "Desinstalalo a mano.");
    }
    const std::pair<std::string, std::string> cases[] = {
        {"gamemode", "Identificador invalido"},
        {"foo:bar", "Tipo de optimizacion desconocido"},
        {"powers:x", "Tipo de optimizacion desconocido"},
        {"fps:perf_group", "Tipo de optimizacion desconocido"},
        {"note:pawnio", std::string(kAlready)},
        {"reg:nope", "Optimizacion desconocida"},
        {"reg:", "Optimizacion desconocida"},
        {"power:minimum", "Plan desconocido"},
        {"svc:Spooler", "Servicio fuera del catalogo permitido"},     // installed, not one of six
        {"svc:RetailDemo", "Servicio fuera del catalogo permitido"},  // not installed
        {"svc:fax", "Servicio fuera del catalogo permitido"},
        {"startup:Nada", "Elemento de inicio no encontrado"},
        {"startup:SecurityHealth", "Elemento protegido (seguridad/controladores)"},
        {"startup:NvBackend", "Elemento protegido (seguridad/controladores)"},
    };
    const World before = world();
    for (const auto& [id, error] : cases) {
        auto r = apply(id);
        ASSERT_FALSE(r.ok()) << id;
        EXPECT_EQ(r.error(), error) << id;
    }
    EXPECT_EQ(world(), before);
    EXPECT_EQ(log().size(), 1u);
    EXPECT_EQ(machine.prompt_count(), 0);
}

// A log that cannot be read refuses first: nothing is changed on the machine's side.
TEST_F(Tweaks, ADatabaseErrorRefusesBeforeAnyChange) {
    {
        auto conn = state.db.lock();
        ASSERT_TRUE(conn->exec("ALTER TABLE changes RENAME TO elsewhere").ok());
    }
    const World before = world();
    for (const char* id : {"reg:game_mode", "svc:Fax", "startup:Spotify"}) {
        auto r = apply(id);
        ASSERT_FALSE(r.ok()) << id;
        EXPECT_NE(r.error().find("no such table: changes"), std::string::npos) << r.error();
        r = restore(id);
        ASSERT_FALSE(r.ok()) << id;
        EXPECT_NE(r.error().find("no such table: changes"), std::string::npos) << r.error();
    }
    EXPECT_EQ(world(), before);
    EXPECT_EQ(machine.prompt_count(), 0);
}

TEST_F(Tweaks, ApplyManyAnswersEachIdInOrderWithoutStopping) {
    const auto r = apply_many(machine, engine.elevation, engine.hardware, state.db,
                              {"reg:game_mode", "reg:nope", "reg:game_mode", "reg:hags_on"});
    EXPECT_EQ(
        r.text,
        R"([{"id":"reg:game_mode","ok":true,"message":"Aplicado."},)"
        R"({"id":"reg:nope","ok":false,"message":"Optimizacion desconocida"},)"
        R"({"id":"reg:game_mode","ok":false,"message":")" +
            std::string(kAlready) +
            R"("},{"id":"reg:hags_on","ok":true,"message":"Aplicado. Requiere reiniciar Windows."}])");
    EXPECT_EQ(apply_many(machine, engine.elevation, engine.hardware, state.db, {}).text, "[]");
    // Restored, it applies again.
    EXPECT_EQ(restore("reg:game_mode").value(), "Restaurado.");
    EXPECT_EQ(apply("reg:game_mode").value(), "Aplicado.");
}

// Each kind: applied, the lists show it, restored, and everything is as it was, types and
// bytes included; machine-wide values and services cost one prompt each way.
TEST_F(Tweaks, EachKindRoundTripsThroughTheMachine) {
    struct Case {
        std::string id, answer;
        int prompts;  // per apply and per restore
        std::function<bool()> shows;
    };
    const auto catalogued = [&](std::string id) {
        return [this, id] {
            for (const Tweak& t : build_tweak_catalog(machine, engine.hardware))
                if (t.id == id) return t.applied;
            return false;
        };
    };
    const auto disabled = [&](std::string name, std::string scope) {
        return [this, name, scope] {
            const auto items = read_startup_entries(machine);
            const StartupItem* e = entry(items, name, scope);
            return e && !e->enabled;
        };
    };
    const Case cases[] = {
        {"reg:game_mode", "Aplicado.", 0, catalogued("reg:game_mode")},
        {"reg:mouse_accel_off", "Aplicado.", 0, catalogued("reg:mouse_accel_off")},
        {"reg:hags_on", "Aplicado. Requiere reiniciar Windows.", 1, catalogued("reg:hags_on")},
        {"startup:Spotify", "Desactivado del inicio.", 0, disabled("Spotify", "usuario")},
        {"startup:[Vendor] Updater", "Desactivado del inicio.", 1,
         disabled("[Vendor] Updater", "equipo")},
        {"svc:Fax", "Servicio configurado en Manual.", 1,
         [this] { return list_services(machine).at(0).start_mode == "Manual"; }},
        {"svc:MapsBroker", "Servicio configurado en Manual.", 1,
         [this] { return list_services(machine).at(2).start_mode == "Manual"; }},
        {"power:maximum", "Plan de energia activado.", 0,
         [this] { return active_power_plan(machine)->name == "Vantrel - Maximum Performance"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const World before = world();
        const int prompts = machine.prompt_count();
        ASSERT_EQ(apply(c.id).value(), c.answer);
        EXPECT_EQ(machine.prompt_count(), prompts + c.prompts);
        EXPECT_TRUE(c.shows());
        EXPECT_NE(world(), before);
        EXPECT_EQ(log().front().tweak_id, c.id);
        EXPECT_FALSE(log().front().restored_at.has_value());

        ASSERT_EQ(restore(c.id).value(), "Restaurado.");
        EXPECT_EQ(machine.prompt_count(), prompts + 2 * c.prompts);
        EXPECT_FALSE(c.shows());
        EXPECT_EQ(world(), before);
        EXPECT_TRUE(log().front().restored_at.has_value());
    }
    EXPECT_EQ(verify_log(state.db).value(), std::nullopt);
}

TEST_F(Tweaks, WhatEachKindRecords) {
    machine.set_elevated(true);
    ASSERT_TRUE(apply("reg:game_mode").ok());
    ASSERT_TRUE(apply("startup:Spotify").ok());
    ASSERT_TRUE(apply("startup:[Vendor] Updater").ok());
    ASSERT_TRUE(apply("svc:MapsBroker").ok());
    ASSERT_TRUE(apply("power:maximum").ok());
    const auto rows = log();
    ASSERT_EQ(rows.size(), 5u);
    const std::pair<std::string, std::string> expected[] = {
        {"Plan de energia: Vantrel - Maximum Performance",
         R"({"kind":"Power","prev_guid":"381b4222-f694-41f0-9685-ff5bb260df2e"})"},
        {"Servicio MapsBroker a Manual",
         R"({"kind":"Service","name":"MapsBroker","prev_start":"Auto"})"},
        {"Inicio automatico desactivado: [Vendor] Updater",
         R"({"kind":"Startup","name":"[Vendor] Updater","prev":null,"hive":"Hklm","path":"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run"})"},
        {"Inicio automatico desactivado: Spotify",
         R"({"kind":"Startup","name":"Spotify","prev":[2,0,0,0,0,0,0,0,0,0,0,0],"hive":"Hkcu","path":"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run"})"},
        {"Activar Modo Juego de Windows",
         R"({"kind":"Reg","ops":[{"hive":"Hkcu","path":"Software\\Microsoft\\GameBar","name":"AutoGameModeEnabled","prev":null},{"hive":"Hkcu","path":"Software\\Microsoft\\GameBar","name":"AllowAutoGameMode","prev":{"t":"Dword","v":1}}]})"},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].title, expected[i].first);
        EXPECT_EQ(rows[i].backup, expected[i].second);
    }
}

// The power tweak by processor class and form factor; every apply is a row of its own.
TEST_F(Tweaks, PowerTweaksPickTheirPlanAndRestoreNewestFirst) {
    struct Case {
        std::string profile, id, plan, title;
    };
    const Case cases[] = {
        {"gaming", "power:maximum", "Vantrel - Maximum Performance",
         "Plan de energia: Vantrel - Maximum Performance"},
        {"laptop", "power:maximum", "Vantrel - Balanced Gaming",
         "Plan de energia: Vantrel - Balanced Gaming"},
        {"x3d_dual", "power:maximum", "Equilibrado",
         "Plan de energia: Equilibrado de Windows (Ryzen X3D)"},
        {"gaming", "power:balanced_x3d", "Equilibrado",
         "Plan de energia: Equilibrado de Windows (Ryzen X3D)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile + " " + c.id);
        simwin::set_machine_profile(machine, c.profile);
        // A fresh inventory cache: the first inventory is kept for the process's life.
        HardwareCache fresh;
        // Start from High performance, so that every switch changes the plan.
        ASSERT_TRUE(set_active_plan(machine, kHighPerformanceGuid).ok());
        {
            auto conn = state.db.lock();
            ASSERT_EQ(apply_tweak_by_id(machine, engine.elevation, fresh, conn, c.id).value(),
                      "Plan de energia activado.");
        }
        EXPECT_EQ(active_power_plan(machine)->name, c.plan);
        EXPECT_EQ(log().front().title, c.title);
    }
    // Two more on top: restore_all takes every power row, newest first, and ends where the
    // first switch started.
    ASSERT_TRUE(set_active_plan(machine, kBalancedGuid).ok());
    ASSERT_TRUE(apply("power:balanced_x3d").ok());
    const auto results = restore_all(machine, engine.elevation, state.db).value();
    EXPECT_EQ(std::count(results.text.begin(), results.text.end(), '{'), 5);
    EXPECT_EQ(results.text.find("false"), std::string::npos) << results.text;
    EXPECT_EQ(active_plan(), kHighPerformanceGuid);
    EXPECT_EQ(restore_all(machine, engine.elevation, state.db).value().text, "[]");
}

// A manufacturer's policy that puts its own plan back at once: the switch did not happen, so
// nothing is logged and the answer says so.
TEST_F(Tweaks, APowerSwitchWindowsDoesNotKeepIsAnError) {
    ASSERT_TRUE(set_active_plan(machine, kHighPerformanceGuid).ok());
    simwin::update_json(machine.dir() / "power.json",
                        [](nlohmann::json& s) { s["oem_policy"] = true; });
    for (const char* id : {"power:maximum", "power:balanced_x3d"}) {
        SCOPED_TRACE(id);
        auto r = apply(id);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), "Windows no mantuvo el plan elegido (politica del fabricante).");
        EXPECT_EQ(active_plan(), kHighPerformanceGuid);
    }
    EXPECT_TRUE(log().empty());
}

// Only the row the catalogue offers is changed: the first enabled, unprotected entry of that
// name; with none such, the first of that name.
TEST_F(Tweaks, AStartupNameInTwoScopesChangesTheOfferedEntry) {
    const auto user_approval =
        machine.registry().get(RegRoot::CurrentUser, kApproved, "Razer Synapse");
    ASSERT_EQ(apply("startup:Razer Synapse").value(), "Desactivado del inicio.");
    auto items = read_startup_entries(machine);
    EXPECT_FALSE(entry(items, "Razer Synapse", "equipo")->enabled);
    EXPECT_EQ(machine.registry().get(RegRoot::CurrentUser, kApproved, "Razer Synapse")->data,
              user_approval->data);
    EXPECT_EQ(machine.prompt_count(), 1);
    ASSERT_EQ(restore("startup:Razer Synapse").value(), "Restaurado.");
    items = read_startup_entries(machine);
    EXPECT_TRUE(entry(items, "Razer Synapse", "equipo")->enabled);
    EXPECT_FALSE(entry(items, "Razer Synapse", "usuario")->enabled);

    // Both disabled: the first one, the user's, is written again.
    ASSERT_TRUE(machine.registry()
                    .set(RegRoot::LocalMachine, kApproved, "Razer Synapse",
                         {RegType::Binary, std::string(12, '\x03')})
                    .ok());
    ASSERT_TRUE(apply("startup:Razer Synapse").ok());
    EXPECT_NE(log().front().backup.find(R"("hive":"Hkcu")"), std::string::npos);
}

TEST_F(Tweaks, ARefusedPromptIsTheElevationErrorAndRecordsNothing) {
    machine.set_consent(simwin::Consent::Refuse);
    const World before = world();
    int prompts = 0;
    for (const char* id : {"reg:hags_on", "svc:Fax", "startup:[Vendor] Updater"}) {
        SCOPED_TRACE(id);
        auto r = apply(id);
        ASSERT_FALSE(r.ok());
        EXPECT_TRUE(r.error().starts_with(kElevationRefused)) << r.error();
        EXPECT_EQ(r.error().find("Se deshizo"), std::string::npos);
        EXPECT_EQ(machine.prompt_count(), ++prompts);
    }
    EXPECT_EQ(world(), before);
    EXPECT_TRUE(log().empty());
}

// A prior value whose type a restore could not give back is never overwritten.
TEST_F(Tweaks, ValuesOfTypesThatCannotBeRestoredAreRefusedBeforeWriting) {
    struct Case {
        RegRoot root;
        std::string key, name;
        RegValue value;
        std::string id;
    };
    const auto expand = platform::reg_sz("%X%", RegType::ExpandSz);
    const Case cases[] = {
        {RegRoot::CurrentUser, R"(Control Panel\Mouse)", "MouseThreshold2", expand,
         "reg:mouse_accel_off"},
        {RegRoot::CurrentUser,
         R"(Software\Microsoft\GameBar)",
         "AllowAutoGameMode",
         {RegType::Qword, std::string(8, '\x01')},
         "reg:game_mode"},
        {RegRoot::CurrentUser,
         R"(Software\Microsoft\GameBar)",
         "AllowAutoGameMode",
         {RegType::Dword, std::string(2, '\x01')},
         "reg:game_mode"},
        {RegRoot::LocalMachine,
         kGraphics,
         "HwSchMode",
         {RegType::MultiSz, std::string(4, '\0')},
         "reg:hags_on"},
        {RegRoot::CurrentUser,
         kApproved,
         "Spotify",
         {RegType::Dword, std::string(4, '\0')},
         "startup:Spotify"},
        {RegRoot::LocalMachine, kApproved, "[Vendor] Updater", expand, "startup:[Vendor] Updater"},
        // Strings whose bytes would not come back as they are: without the final NUL (one would
        // be added), with a lone surrogate (it would come back as U+FFFD), with two NULs at the
        // end (one would be dropped).
        {RegRoot::CurrentUser,
         R"(Control Panel\Mouse)",
         "MouseThreshold2",
         {RegType::Sz, std::string("6\0", 2)},
         "reg:mouse_accel_off"},
        {RegRoot::CurrentUser,
         R"(Control Panel\Mouse)",
         "MouseThreshold2",
         {RegType::Sz, std::string("6\0\x00\xD8\0\0", 6)},
         "reg:mouse_accel_off"},
        {RegRoot::CurrentUser,
         R"(Control Panel\Mouse)",
         "MouseThreshold2",
         {RegType::Sz, std::string("6\0\0\0\0\0", 6)},
         "reg:mouse_accel_off"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        ASSERT_TRUE(machine.registry().set(c.root, c.key, c.name, c.value).ok());
        const World before = world();
        auto r = apply(c.id);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), "Valor de registro con tipo no compatible: " + c.key + "\\" + c.name);
        EXPECT_EQ(world(), before);
    }
    EXPECT_TRUE(log().empty());
    EXPECT_EQ(machine.prompt_count(), 0);
}

// A change the log refuses is undone at once: current-user values and the plan directly,
// machine-wide values and services through one more prompt.
TEST_F(Tweaks, AChangeTheLogRefusesIsUndone) {
    std::string refused;
    {
        refuse_inserts();
        auto conn = state.db.lock();
        refused = insert_change(*conn, machine, "x", "x", "{}").error();
    }
    const std::pair<std::string, int> cases[] = {
        {"reg:game_mode", 0},   {"reg:mouse_accel_off", 0},      {"reg:hags_on", 2},
        {"startup:Spotify", 0}, {"startup:[Vendor] Updater", 2}, {"svc:Fax", 2},
        {"power:maximum", 0},
    };
    for (const auto& [id, prompts] : cases) {
        SCOPED_TRACE(id);
        const World before = world();
        const int before_prompts = machine.prompt_count();
        auto r = apply(id);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), refused + ". Se deshizo el cambio.");
        EXPECT_EQ(world(), before);
        EXPECT_EQ(machine.prompt_count(), before_prompts + prompts);
    }
    EXPECT_TRUE(log().empty());
}

// When the undo fails as well, the answer names what stays changed.
TEST_F(Tweaks, AnUndoThatFailsNamesWhatStays) {
    std::string refused;
    {
        refuse_inserts();
        auto conn = state.db.lock();
        refused = insert_change(*conn, machine, "x", "x", "{}").error();
    }
    machine.set_consent(simwin::Consent::Refuse);
    machine.accept_next_prompts(1);
    EXPECT_EQ(
        apply("reg:hags_on").error(),
        refused + ". El cambio sigue aplicado sin registro: HKLM\\" + kGraphics + "\\HwSchMode");
    EXPECT_EQ(reg_read(machine, Hive::Hklm, kGraphics, "HwSchMode"), RegData{RegDword{2}});
    machine.accept_next_prompts(1);
    EXPECT_EQ(apply("svc:Fax").error(),
              refused + ". El cambio sigue aplicado sin registro: servicio Fax con inicio Manual");

    // The plan: the switch back fails.
    simwin::update_json(machine.dir() / "power.json", [](nlohmann::json& d) {
        d["fail_verbs"]["/setactive"] = {{"text", "No se pudo activar."}, {"after", 1}};
    });
    auto r = apply("power:maximum");
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().starts_with(refused +
                                      ". El cambio sigue aplicado sin registro: Vantrel - Maximum "
                                      "Performance ("))
        << r.error();
    EXPECT_TRUE(log().empty());
}

// A list that fails part-way puts back the values it had written.
TEST_F(Tweaks, AWriteFailingAtTheSecondValueUndoesTheFirst) {
    const std::string dvr = R"(Software\Microsoft\Windows\CurrentVersion\GameDVR)";
    machine.registry().set_denied(RegRoot::CurrentUser, dvr, true);
    const World before = world();
    auto r = apply("reg:game_dvr_off");
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().starts_with(dvr + ": ")) << r.error();
    EXPECT_TRUE(r.error().ends_with(" Se deshizo el cambio.")) << r.error();
    EXPECT_EQ(reg_read(machine, Hive::Hkcu, R"(System\GameConfigStore)", "GameDVR_Enabled"),
              std::nullopt);
    EXPECT_EQ(world(), before);
    EXPECT_TRUE(log().empty());
}

TEST_F(Tweaks, RestoreAllSkipsPointsAndNotesAndGoesOnPastAFailure) {
    {
        auto conn = state.db.lock();
        ASSERT_TRUE(
            insert_change(*conn, machine, "restore_point", "Vantrel: x", R"({"kind":"Note"})")
                .ok());
        record_note(*conn, machine, "note:system_protection", "Proteccion", "texto");
    }
    EXPECT_EQ(restore_all(machine, engine.elevation, state.db).value().text, "[]");
    ASSERT_TRUE(apply("reg:game_mode").ok());
    ASSERT_TRUE(apply("reg:transparency_off").ok());
    {
        // The newest change can no longer be undone: a backup naming another value.
        auto conn = state.db.lock();
        ASSERT_TRUE(
            insert_change(
                *conn, machine, "reg:bg_apps_off", "t",
                R"({"kind":"Reg","ops":[{"hive":"Hkcu","path":"X","name":"Y","prev":null}]})")
                .ok());
    }
    EXPECT_EQ(
        restore_all(machine, engine.elevation, state.db).value().text,
        R"([{"id":"reg:bg_apps_off","ok":false,"message":"Respaldo no valido para reg:bg_apps_off: clave inesperada X\\Y"},)"
        R"({"id":"reg:transparency_off","ok":true,"message":"Restaurado."},)"
        R"({"id":"reg:game_mode","ok":true,"message":"Restaurado."}])");
    std::vector<std::string> open;
    for (const auto& row : log())
        if (!row.restored_at) open.push_back(row.tweak_id);
    EXPECT_EQ(open, (std::vector<std::string>{"reg:bg_apps_off", "note:system_protection",
                                              "restore_point"}));
}

// Each kind writes its journal entry before the machine is touched: with the entry refused,
// nothing changes and nothing is asked.
TEST_F(Tweaks, NoJournalEntryNoChange) {
    {
        auto conn = state.db.lock();
        ASSERT_TRUE(conn->exec("CREATE TRIGGER refuse BEFORE INSERT ON pending_changes BEGIN "
                               "SELECT RAISE(ABORT,'disco lleno'); END")
                        .ok());
    }
    // The error of a reply, none when it succeeded.
    const auto error_of = [](const auto& r) -> std::optional<std::string> {
        if (r) return std::nullopt;
        return r.error();
    };
    const std::pair<std::string, std::function<std::optional<std::string>()>> cases[] = {
        {"reg:game_mode", [&] { return error_of(apply("reg:game_mode")); }},
        {"reg:hags_on", [&] { return error_of(apply("reg:hags_on")); }},
        {"startup:Spotify", [&] { return error_of(apply("startup:Spotify")); }},
        {"svc:Fax", [&] { return error_of(apply("svc:Fax")); }},
        {"power:maximum", [&] { return error_of(apply("power:maximum")); }},
        {"energy_set",
         [&] { return error_of(energy_set(machine, state.db, kHighPerformanceGuid)); }},
        {"energy_apply_preset",
         [&] { return error_of(energy_apply_preset(machine, state.db, "balanced")); }},
        {"fps_enable_direct",
         [&] { return error_of(fps_enable_direct(machine, engine.elevation, state.db)); }},
    };
    for (const auto& [name, run] : cases) {
        SCOPED_TRACE(name);
        const World before = world();
        const auto members = machine.dir() / "groups.json";
        const std::string users_before = testing::read_file(members);
        const int prompts = machine.prompt_count();
        EXPECT_EQ(run(), "disco lleno");
        EXPECT_EQ(world(), before);
        EXPECT_EQ(testing::read_file(members), users_before);
        EXPECT_EQ(machine.prompt_count(), prompts);
    }
    EXPECT_TRUE(log().empty());
}

// An apply that could neither record its row nor undo its change keeps its journal entry: the
// next start puts the machine back.
TEST_F(Tweaks, WhatStaysUnrecordedIsPutBackAtTheNextStart) {
    const World start = world();
    refuse_inserts();
    machine.set_consent(simwin::Consent::Refuse);
    for (const char* id : {"reg:hags_on", "svc:Fax"}) {
        machine.accept_next_prompts(1);
        auto r = apply(id);
        ASSERT_FALSE(r.ok());
        EXPECT_NE(r.error().find("El cambio sigue aplicado sin registro"), std::string::npos)
            << r.error();
    }
    EXPECT_NE(world(), start);
    machine.set_consent(simwin::Consent::Accept);
    const auto settled = reconcile_pending_changes(machine, engine.elevation, state.db);
    ASSERT_EQ(settled.size(), 2u);
    for (const Reconciled& r : settled) EXPECT_TRUE(r.undone) << r.title << ": " << r.detail;
    EXPECT_EQ(world(), start);
    EXPECT_TRUE(log().empty());
    auto conn = state.db.lock();
    EXPECT_TRUE(pending_changes(*conn)->empty());
}

// Each switch put back the plan the one before it left: the older one waits for the newer.
TEST_F(Tweaks, PowerSwitchesAreRestoredNewestFirst) {
    const std::string start = active_plan();
    ASSERT_TRUE(apply("power:maximum").ok());
    ASSERT_TRUE(energy_apply_preset(machine, state.db, "balanced").ok());
    const std::string balanced_gaming = active_plan();
    auto refused = restore("power:maximum");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(),
              "Hay un cambio de plan de energia posterior sin restaurar: restaura antes "
              "\"Perfil de energia Vantrel - Balanced Gaming\"");
    EXPECT_EQ(active_plan(), balanced_gaming);
    EXPECT_EQ(log().size(), 2u);
    for (const auto& row : log()) EXPECT_FALSE(row.restored_at.has_value()) << row.tweak_id;

    const auto all = restore_all(machine, engine.elevation, state.db).value();
    EXPECT_EQ(all.text.find("false"), std::string::npos) << all.text;
    EXPECT_EQ(active_plan(), start);
}

// A log that cannot be read is an error, never "nothing to restore".
TEST_F(Tweaks, RestoreAllAnswersTheDatabasesError) {
    ASSERT_TRUE(apply("reg:game_mode").ok());
    {
        auto conn = state.db.lock();
        ASSERT_TRUE(conn->exec("ALTER TABLE changes RENAME TO lost").ok());
    }
    auto r = restore_all(machine, engine.elevation, state.db);
    ASSERT_FALSE(r.ok()) << r->text;
    EXPECT_NE(r.error().find("no such table: changes"), std::string::npos) << r.error();
}

// A restore that succeeds while its row stays open (the mark refused without an error) has not
// taken the change out of the log: it is a failure, and the run goes on to the next.
TEST_F(Tweaks, RestoreAllCountsARowThatStaysOpenAsFailed) {
    ASSERT_TRUE(apply("reg:game_mode").ok());
    ASSERT_TRUE(apply("reg:transparency_off").ok());
    {
        auto conn = state.db.lock();
        ASSERT_TRUE(conn->exec("CREATE TRIGGER keep_open BEFORE UPDATE ON changes WHEN "
                               "OLD.tweak_id = 'reg:transparency_off' BEGIN SELECT "
                               "RAISE(IGNORE); END")
                        .ok());
    }
    EXPECT_EQ(
        restore_all(machine, engine.elevation, state.db).value().text,
        R"([{"id":"reg:transparency_off","ok":false,"message":"Restaurado, pero el cambio sigue pendiente en el registro"},)"
        R"({"id":"reg:game_mode","ok":true,"message":"Restaurado."}])");
}

}  // namespace
}  // namespace vantrel

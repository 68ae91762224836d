// The real executable on a new simulated machine, through the loopback bridge: the catalogue,
// every kind of tweak applied and restored, refused consent prompts, power switches undone
// together and restore points under Windows' throttle.
#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>

#include "platform/host/host.h"
#include "platform/simwin/machine.h"
#include "platform/simwin/powercfg.h"
#include "platform/simwin/services.h"
#include "support/served.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The tests send named commands to the served engine and check the outcome twice: in the answers
// of its own lists, and in the files the simulated machine keeps under the sim folder. ok() gives
// the answer of a command expected to succeed, while call() also gives the status, for commands
// expected to fail. world() takes a snapshot of the machine, so a test can compare the state
// before and after a round of commands. Tests also open their own SimMachine on that folder to set
// the consent answer and count prompts.
class ServedTweaks : public testing::ServedEngine {
  protected:
    // What the tweaks change, as the machine keeps it: its registry, its services and its
    // active plan.
    struct World {
        // This is the raw text of the registry file, so equality is strict: a leftover value
        // anywhere makes two snapshots differ.
        std::string registry;
        json services;
        std::string active;
        // The defaulted comparison covers all three fields, so a field added here is compared as
        // well.
        bool operator==(const World&) const = default;
    };
    // A new SimMachine is opened on the folder at each call, so the snapshot shows what the
    // engine's commands have changed there. With no active plan, the field stays empty.
    World world() {
        simwin::SimMachine m{sim};
        World w;
        std::ifstream in(sim / "registry.json");
        w.registry.assign(std::istreambuf_iterator<char>(in), {});
        for (const auto& s : simwin::sim_services(m)) w.services[s.name] = s.start_mode;
        for (const auto& p : simwin::power_plans(m))
            if (p.active) w.active = p.guid;
        return w;
    }
};

// Order and duplicates are kept, as the tests compare both. Starting from json::array() makes an
// empty list come out as [] and not null.
json ids_of(const json& rows) {
    json ids = json::array();
    for (const auto& r : rows) ids.push_back(r["id"]);
    return ids;
}

TEST_F(ServedTweaks, EveryKindAppliedShownAndRestoredToTheMachineAsItWas) {
    const json catalog = ok("tweak_catalog");
    ASSERT_TRUE(catalog.is_array());
    // The order is checked too: registry tweaks first, then the power plan, startup entries and
    // services.
    EXPECT_EQ(ids_of(catalog),
              json({"reg:game_mode", "reg:game_dvr_off", "reg:gamebar_tips_off", "reg:bg_apps_off",
                    "reg:hags_on", "reg:mouse_accel_off", "reg:transparency_off", "power:maximum",
                    "startup:Spotify", "startup:Discord", "startup:Razer Synapse",
                    "startup:[Vendor] Updater", "startup:AdobeAAMUpdater-1.0", "svc:Fax",
                    "svc:MapsBroker"}));
    // The seven registry tweaks fill positions 0 to 6, and only the first three are recommended.
    for (int i = 0; i < 7; ++i) EXPECT_EQ(catalog[i]["recommended"], i < 3) << i;

    // Whether the machine's own lists show the tweak.
    const auto row_of = [&](const json& rows, const std::string& key, const std::string& value) {
        // When nothing matches, the result is a null value. Indexing that yields null again, so a
        // missing row simply compares unequal instead of throwing.
        for (const auto& r : rows)
            if (r[key] == value) return r;
        return json();
    };
    const auto applied = [&](const std::string& id) {
        return row_of(ok("tweak_catalog"), "id", id)["applied"] == true;
    };
    // The name alone is not enough, because an entry is identified by its scope as well. An entry
    // that is not listed counts as not switched off.
    const auto startup_off = [&](const std::string& name, const std::string& scope) {
        for (const auto& r : ok("startup_items"))
            if (r["name"] == name && r["scope"] == scope) return r["enabled"] == false;
        return false;
    };
    // The check is a function because it runs three times per case: before applying, after
    // applying and after restoring.
    struct Case {
        std::string id;
        std::function<bool()> shows;
    };
    const Case cases[] = {
        {"reg:game_mode", [&] { return applied("reg:game_mode"); }},
        {"reg:mouse_accel_off", [&] { return applied("reg:mouse_accel_off"); }},
        {"reg:hags_on", [&] { return applied("reg:hags_on"); }},
        {"startup:Spotify", [&] { return startup_off("Spotify", "usuario"); }},
        {"startup:[Vendor] Updater", [&] { return startup_off("[Vendor] Updater", "equipo"); }},
        {"svc:Fax",
         [&] { return row_of(ok("services"), "name", "Fax")["start_mode"] == "Manual"; }},
        {"power:maximum",
         [&] {
             // The plan is looked up by name. Before the tweak is first applied no such row need
             // exist, and the check is then false just as for an inactive plan.
             return row_of(ok("energy_plans"), "name", "Vantrel - Maximum Performance")["active"] ==
                    true;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const World before = world();
        // The tweak must be off at the start, or the later check would pass without apply_tweak
        // having done anything.
        EXPECT_FALSE(c.shows());
        const json answer = ok("apply_tweak", {{"id", c.id}});
        EXPECT_TRUE(answer.is_string()) << answer.dump();
        EXPECT_TRUE(c.shows());
        const json log = ok("change_log");
        // The log lists its newest row first, so the change just made is at index 0.
        EXPECT_EQ(log[0]["tweak_id"], c.id);
        EXPECT_EQ(ok("restore_tweak", {{"id", c.id}}), "Restaurado.");
        EXPECT_FALSE(c.shows());
        World after = world();
        if (c.id == "power:maximum") {
            EXPECT_EQ(after.active, before.active);  // the plan made stays, the active one is back
        } else {
            // Registry text, service modes and active plan must all be back, so each case also
            // hands the next one an unchanged machine.
            EXPECT_EQ(after, before);
        }
    }
    EXPECT_TRUE(ok("verify_log").is_null());
}

TEST_F(ServedTweaks, RefusedPromptsAnswerTheElevationErrorAndRecordNothing) {
    simwin::SimMachine m{sim};
    // Consent is set through the test's own SimMachine, and the served engine meets it because
    // both work on the same folder.
    m.set_consent(simwin::Consent::Refuse);
    const World before = world();
    const json log = ok("change_log");
    int prompts = m.prompt_count();
    // Each of these calls needs administrator rights: a machine-wide registry value, a service, a
    // machine-wide startup entry and a restore point.
    const std::pair<std::string, json> calls[] = {
        {"apply_tweak", {{"id", "reg:hags_on"}}},
        {"apply_tweak", {{"id", "svc:Fax"}}},
        {"apply_tweak", {{"id", "startup:[Vendor] Updater"}}},
        {"create_restore_point", {{"reason", "Manual"}}},
    };
    for (const auto& [name, args] : calls) {
        SCOPED_TRACE(args.dump());
        auto [status, answer] = call(name, args);
        EXPECT_EQ(status, 400);
        // Only the fixed opening of the message is compared; the detail after it is left open.
        EXPECT_TRUE(answer.get<std::string>().starts_with(
            "Operacion con permisos de administrador cancelada o fallida. "))
            << answer;
        // One prompt per call means that a refusal is not followed by a second attempt.
        EXPECT_EQ(m.prompt_count(), ++prompts);
    }
    EXPECT_EQ(ok("change_log"), log);
    EXPECT_EQ(world(), before);
}

TEST_F(ServedTweaks, PlanSwitchesUndoneTogetherAndOneRestorePointPerDay) {
    // Plan a is the one active at the start. The switches go from a to b, from b to c, and from c
    // to the maximum plan, each row keeping the plan it replaced. Undone newest first, they
    // activate c, then b, then a.
    const std::string a = "381b4222-f694-41f0-9685-ff5bb260df2e";
    const std::string b = "8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c";
    const std::string c = "a1841308-3541-4fab-bc81-f71556f20b4a";
    EXPECT_TRUE(ok("energy_set", {{"guid", b}}).is_null());
    EXPECT_TRUE(ok("energy_set", {{"guid", c}}).is_null());
    EXPECT_EQ(ok("apply_tweak", {{"id", "power:maximum"}}), "Plan de energia activado.");
    const json results = ok("restore_all");
    // Both energy-manual rows appear, so restore_all undoes every switch and not just the latest
    // one of each id.
    EXPECT_EQ(ids_of(results), json({"power:maximum", "energy-manual", "energy-manual"}));
    for (const auto& r : results) EXPECT_EQ(r["ok"], true) << r.dump();
    EXPECT_EQ(world().active, a);

    EXPECT_EQ(ok("create_restore_point", {{"reason", "Antes de optimizar"}}),
              "Vantrel: Antes de optimizar");
    // The log is taken after the successful point, so the comparison below shows that the refused
    // second one adds no row.
    const json log = ok("change_log");
    auto [status, answer] = call("create_restore_point", {{"reason", "Otra vez"}});
    EXPECT_EQ(status, 400);
    EXPECT_EQ(answer,
              "Windows no creo el punto (limite de frecuencia de 24 h o Proteccion del sistema "
              "desactivada).");
    EXPECT_EQ(ok("change_log"), log);
    EXPECT_EQ(ok("restore_all"), json::array());  // the point and its note are never undone
    EXPECT_TRUE(ok("verify_log").is_null());
}

}  // namespace
}  // namespace vantrel

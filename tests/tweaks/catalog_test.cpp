// The tweak catalogue on the simulated machine: which rows it holds, and when a row counts as
// applied or advised.
#include "tweaks/catalog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/simwin/powercfg.h"
#include "platform/simwin/powershell/cim.h"
#include "platform/simwin/services.h"
#include "support/engine.h"

namespace vantrel {
namespace {

using platform::RegRoot;
using platform::RegType;
using platform::RegValue;

// Builds the value by the same platform function throughout, so a test differs from its neighbour
// in type or number and not in encoding.
RegValue dword(std::uint32_t v) {
    return platform::reg_dword(v);
}
RegValue sz(std::string_view s) {
    return platform::reg_sz(s);
}

// The catalogue is built afresh from the simulated machine on each rows() call, so a test changes
// the machine first and asks afterwards; a vector taken earlier keeps its old answers.
class Catalog : public testing::SimEngine {
  protected:
    std::vector<Tweak> rows() { return build_tweak_catalog(machine, engine.hardware); }
    // The result refers into the vector passed in, so the caller must keep that vector alive while
    // using the row. An unknown id records a failure and falls back to the first row so that the
    // test can run on, which needs a vector that is not empty.
    const Tweak& row(const std::vector<Tweak>& all, std::string_view id) {
        for (const Tweak& t : all)
            if (t.id == id) return t;
        ADD_FAILURE() << "no row " << id;
        return all.front();
    }
    // ASSERT_TRUE returns from this helper alone: after a failed write the test is marked failed,
    // but the caller's next statement still runs.
    void put(RegRoot root, const std::string& key, const std::string& name, const RegValue& v) {
        ASSERT_TRUE(machine.registry().set(root, key, name, v).ok());
    }
    // powercfg is given the plan's GUID, so the name is first looked up among the machine's plans.
    // An exit code other than 0 fails the test, and so does a name that no plan bears.
    void activate(const std::string& name) {
        for (const auto& p : simwin::power_plans(machine)) {
            if (p.name == name) {
                ASSERT_EQ(
                    std::get<platform::ProgramExit>(machine.run("powercfg", {"/setactive", p.guid}))
                        .exit_code,
                    0u);
                // Leaving here keeps a plan that was found from reaching the FAIL after the loop.
                return;
            }
        }
        FAIL() << "no plan " << name;
    }
};

// Comparing whole id lists catches a missing, an extra and a moved row alike. Other tests lean on
// this order: seven registry rows come first, which puts the power row at index 7.
TEST_F(Catalog, AFreshMachineOffersEveryKindInOrder) {
    const auto all = rows();
    std::vector<std::string> ids;
    for (const Tweak& t : all) ids.push_back(t.id);
    // The disabled user entry of Razer Synapse and the protected ones give no row; its
    // enabled machine-wide entry does.
    EXPECT_EQ(ids, (std::vector<std::string>{
                       "reg:game_mode", "reg:game_dvr_off", "reg:gamebar_tips_off",
                       "reg:bg_apps_off", "reg:hags_on", "reg:mouse_accel_off",
                       "reg:transparency_off", "power:maximum", "startup:Spotify",
                       "startup:Discord", "startup:Razer Synapse", "startup:[Vendor] Updater",
                       "startup:AdobeAAMUpdater-1.0", "svc:Fax", "svc:MapsBroker"}));
    std::vector<std::string> recommended;
    // No row is applied here, yet 7 of the 15 are advised, so advice is not just the opposite of
    // applied: reg:hags_on is neither.
    for (const Tweak& t : all) {
        EXPECT_FALSE(t.applied) << t.id;
        if (t.recommended) recommended.push_back(t.id);
    }
    EXPECT_EQ(recommended,
              (std::vector<std::string>{"reg:game_mode", "reg:game_dvr_off", "reg:gamebar_tips_off",
                                        "power:maximum", "startup:Spotify", "startup:Discord",
                                        "startup:AdobeAAMUpdater-1.0"}));
    const Tweak& hags = row(all, "reg:hags_on");
    EXPECT_TRUE(hags.admin && hags.reboot);
    const Tweak& razer = row(all, "startup:Razer Synapse");
    EXPECT_EQ(razer.what,
              "Marca 'Razer Synapse' como deshabilitado en StartupApproved\\Run (equipo). No "
              "desinstala nada.");
    const Tweak& fax = row(all, "svc:Fax");
    EXPECT_EQ(fax.kind, "service");
    EXPECT_TRUE(fax.admin);
    EXPECT_EQ(fax.what,
              "sc config Fax: tipo de inicio Automatico -> Manual (no se detiene ni se "
              "deshabilita).");
    EXPECT_EQ(fax.why, "Se usa solo con modems de fax; inutil en la practica.");
}

// A row counts as applied when its values match in both data and registry type. The pairs of cases
// differ by one value, so the step from false to true can be put down to that value alone.
TEST_F(Catalog, RegistryRowsAreAppliedOnlyWhenEveryValueHoldsWithItsType) {
    const std::string game_bar = R"(Software\Microsoft\GameBar)";
    const std::string mouse = R"(Control Panel\Mouse)";
    struct Case {
        std::string what;
        std::function<void()> setup;
        std::string id;
        bool applied, recommended;
    };
    const Case cases[] = {
        {"only one of two values",
         [&] {
             // One of the two values is set and the other removed, so the row is half done and
             // still advised. The next case adds the missing one, after which it is applied and
             // the advice goes.
             put(RegRoot::CurrentUser, game_bar, "AutoGameModeEnabled", dword(1));
             ASSERT_TRUE(machine.registry()
                             .delete_value(RegRoot::CurrentUser, game_bar, "AllowAutoGameMode")
                             .ok());
         },
         "reg:game_mode", false, true},
        {"both values", [&] { put(RegRoot::CurrentUser, game_bar, "AllowAutoGameMode", dword(1)); },
         "reg:game_mode", true, false},
        {"a DWORD where text is written",
         [&] {
             // The number 0 is not the text "0": the two thresholds are right, but this type keeps
             // the row from being applied. The next case rewrites MouseSpeed alone and relies on
             // the thresholds set here.
             put(RegRoot::CurrentUser, mouse, "MouseSpeed", dword(0));
             put(RegRoot::CurrentUser, mouse, "MouseThreshold1", sz("0"));
             put(RegRoot::CurrentUser, mouse, "MouseThreshold2", sz("0"));
         },
         "reg:mouse_accel_off", false, false},
        {"the three texts", [&] { put(RegRoot::CurrentUser, mouse, "MouseSpeed", sz("0")); },
         "reg:mouse_accel_off", true, false},
        {"text where a DWORD is written",
         [&] {
             // The opposite mix-up: the text "2" does not pass for the DWORD 2 that the following
             // case writes under the same name.
             put(RegRoot::LocalMachine, R"(SYSTEM\CurrentControlSet\Control\GraphicsDrivers)",
                 "HwSchMode", sz("2"));
         },
         "reg:hags_on", false, false},
        {"scheduling on",
         [&] {
             put(RegRoot::LocalMachine, R"(SYSTEM\CurrentControlSet\Control\GraphicsDrivers)",
                 "HwSchMode", dword(2));
         },
         "reg:hags_on", true, false},
    };
    // Each case builds on the ones before it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.setup();
        const auto all = rows();
        // The row is looked up by id, so these cases do not depend on its place in the catalogue.
        EXPECT_EQ(row(all, c.id).applied, c.applied);
        EXPECT_EQ(row(all, c.id).recommended, c.recommended);
    }
}

// The processor can change the row's id and title, and the same plan then gets another verdict:
// Equilibrado is not applied on the gaming profile but is on x3d_dual. On the laptop profile it is
// neither applied nor advised.
TEST_F(Catalog, ThePowerRowFollowsTheProcessorTheFormFactorAndTheActivePlan) {
    struct Case {
        std::string profile, plan, id, title;
        bool applied, recommended;
    };
    const Case cases[] = {
        {"gaming", "Equilibrado", "power:maximum", "Usar plan de energia de maximo rendimiento",
         false, true},
        {"gaming", "Alto rendimiento", "power:maximum",
         "Usar plan de energia de maximo rendimiento", true, false},
        {"laptop", "Equilibrado", "power:maximum", "Usar plan Balanced Gaming (portatil)", false,
         false},
        {"x3d_dual", "Equilibrado", "power:balanced_x3d",
         "Usar el plan Equilibrado de Windows (requerido por tu Ryzen X3D)", true, false},
        {"x3d_dual", "Economizador", "power:balanced_x3d",
         "Usar el plan Equilibrado de Windows (requerido por tu Ryzen X3D)", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile + " / " + c.plan);
        simwin::set_machine_profile(machine, c.profile);
        // A new cache for each case, in place of engine.hardware, so that nothing held from an
        // earlier profile can decide this row.
        HardwareCache fresh;
        // The plan is looked up by name on the machine as it stands after the profile change, so
        // the profile has to be set first.
        activate(c.plan);
        const auto all = build_tweak_catalog(machine, fresh);
        const Tweak& power = all.at(7);
        EXPECT_EQ(power.id, c.id);
        EXPECT_EQ(power.title, c.title);
        EXPECT_EQ(power.applied, c.applied);
        EXPECT_EQ(power.recommended, c.recommended);
        // The description also quotes the active plan, as in "(ahora: Economizador)", whether or
        // not the row is applied.
        EXPECT_NE(power.what.find("(ahora: " + c.plan + ")"), std::string::npos) << power.what;
    }
}

// The verdict rests on the plan's name: "MAXIMO RENDIMIENTO" counts in capitals and inside a
// longer name, while the accented "Máximo rendimiento" does not.
TEST_F(Catalog, PlanNamesThatCountAsMaximum) {
    const std::pair<std::string, bool> cases[] = {
        {"Vantrel - Balanced Gaming", true},
        {"Ultimate Performance", true},
        {"High performance", true},
        {"Plan de MAXIMO RENDIMIENTO", true},
        {"Máximo rendimiento", false},
        {"vantrel - Maximum Performance", false},
        {"Equilibrado", false},
    };
    for (const auto& [name, applied] : cases) {
        SCOPED_TRACE(name);
        // One plan, Windows' Balanced under its well-known GUID, is renamed again and again, so
        // its identity stays the same and the name alone changes. The last argument is the plan's
        // description.
        ASSERT_EQ(std::get<platform::ProgramExit>(
                      machine.run("powercfg", {"/changename",
                                               "381b4222-f694-41f0-9685-ff5bb260df2e", name, "x"}))
                      .exit_code,
                  0u);
        EXPECT_EQ(rows().at(7).applied, applied);
    }
}

// The start type decides, not whether the service runs: Fax is stopped and lfsvc is running, and
// both get a row. Manual and Disabled give none.
TEST_F(Catalog, ServicesStartingAutomaticallyInAnyCaseGiveRows) {
    simwin::set_sim_services(machine, {{"Fax", "Fax", "auto", "Stopped"},
                                       {"MapsBroker", "Mapas", "Manual", "Stopped"},
                                       {"lfsvc", "Geolocalizacion", "AUTO", "Running"},
                                       {"PhoneSvc", "Telefono", "Disabled", "Stopped"}});
    std::vector<std::string> ids;
    // The loop keeps the temporary vector alive until its end, so t stays valid without a named
    // copy.
    for (const Tweak& t : rows())
        if (t.kind == "service") ids.push_back(t.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"svc:Fax", "svc:lfsvc"}));
    // Output that cannot be parsed costs the service rows and nothing more: the catalogue is still
    // built.
    simwin::set_services_query_output(machine, "no es JSON");
    for (const Tweak& t : rows()) EXPECT_NE(t.kind, "service");
}

// The braces fill the fields by position, so the four flags at the end are admin, reboot, applied
// and recommended. Moving a field in the struct would change what this row means, and the text is
// compared byte for byte.
TEST_F(Catalog, TheJsonFormKeepsItsKeyOrder) {
    EXPECT_EQ(write_tweaks_json(
                  {{"reg:x", "registry", "C", "T", "W", "Y", "B", "R", true, false, false, true}}),
              R"([{"id":"reg:x","kind":"registry","category":"C","title":"T","what":"W","why":"Y",)"
              R"("benefit":"B","risk":"R","admin":true,"reboot":false,"applied":false,)"
              R"("recommended":true}])");
}

}  // namespace
}  // namespace vantrel

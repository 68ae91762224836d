#include "energy/power_plan.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/simwin/codepages.h"
#include "platform/simwin/machine.h"
#include "platform/simwin/powercfg.h"
#include "platform/simwin/store.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

TEST(PowerPlan, GuidShape) {
    EXPECT_TRUE(is_guid("381b4222-f694-41f0-9685-ff5bb260df2e"));
    EXPECT_TRUE(is_guid("381B4222-F694-41F0-9685-FF5BB260DF2E"));
    EXPECT_FALSE(is_guid("381b4222-f694-41f0-9685-ff5bb260df2"));
    EXPECT_FALSE(is_guid("381b4222-f694-41f0-9685-ff5bb260df2e0"));
    EXPECT_FALSE(is_guid("381b4222f694-41f0-9685-ff5bb260df2e-"));
    EXPECT_FALSE(is_guid("381b4222-f694-41f0-9685-ff5bb260df2g"));
    EXPECT_FALSE(is_guid("{381b4222-f694-41f0-9685-ff5bb260df2e}"));
    EXPECT_FALSE(is_guid("{381b4222-f694-41f0-9685-ff5bb260d}"));
    EXPECT_FALSE(is_guid("381b42220f694-41f0-9685-ff5bb260df2e"));
    EXPECT_FALSE(is_guid("381b4222-f694-41f0-9685-ff5bb260-f2e"));
    EXPECT_FALSE(is_guid("381b4222-f694-41f0-9685-ff5bb260df2 "));
}

TEST(PowerPlan, OneLineOfPowercfg) {
    struct Case {
        const char* line;
        const char* guid;  // null: no plan
        const char* name;
        bool active;
    };
    const Case cases[] = {
        {"Power Scheme GUID: 381b4222-f694-41f0-9685-ff5bb260df2e  (Balanced)",
         "381b4222-f694-41f0-9685-ff5bb260df2e", "Balanced", false},
        {"GUID del plan de energía: 8C5E7FDA-E8BF-4A96-9A85-A6E23A8C635C  (Alto rendimiento) *",
         "8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c", "Alto rendimiento", true},
        {"GUID: (381b4222-f694-41f0-9685-ff5bb260df2e)(Mi plan (copia))",
         "381b4222-f694-41f0-9685-ff5bb260df2e",
         "381b4222-f694-41f0-9685-ff5bb260df2e)(Mi plan (copia)", false},
        {"GUID:\xC2\xA0"
         "381b4222-f694-41f0-9685-ff5bb260df2e",
         "381b4222-f694-41f0-9685-ff5bb260df2e", "", false},
        {"Power Scheme GUID: 381B4222-F694-41F0-9685-FF5BB260DF2E  (Balanced) *",
         "381b4222-f694-41f0-9685-ff5bb260df2e", "Balanced", true},
        {"Power Scheme GUID: 381B4222-F694-41F0-9685-FF5BB260DF2E  (Balanced) *  \t",
         "381b4222-f694-41f0-9685-ff5bb260df2e", "Balanced", true},
        {"Power Scheme GUID: 381b4222-f694-41f0-9685-ff5bb260df2e  (Balanced *)",
         "381b4222-f694-41f0-9685-ff5bb260df2e", "Balanced *", false},
        {"Existing Power Schemes (* Active)", nullptr, "", false},
        {"Esquemas de energía existentes (* Activo)", nullptr, "", false},
        {"-----------------------------------", nullptr, "", false},
        {"GUID: 381b4222-f694-41f0-9685-ff5bb260df2ex (x)", nullptr, "", false},
        {"", nullptr, "", false},
    };
    for (const Case& c : cases) {
        const auto plan = parse_powercfg_line(c.line);
        ASSERT_EQ(plan.has_value(), c.guid != nullptr) << c.line;
        if (!plan) continue;
        EXPECT_EQ(plan->guid, c.guid);
        EXPECT_EQ(plan->name, c.name);
        EXPECT_EQ(plan->active, c.active);
    }
}

class SimPowercfg : public ::testing::Test {
  protected:
    void SetUp() override {
        machine_ = std::make_unique<simwin::SimMachine>(dir_.path());
        seen_ = 0;
    }

    // The arguments of the powercfg runs since the last call.
    std::vector<std::vector<std::string>> powercfg_runs() {
        std::vector<std::vector<std::string>> out;
        const auto runs = machine_->runs();
        for (std::size_t i = seen_; i < runs.size(); ++i) {
            if (runs[i].program == "powercfg") out.push_back(runs[i].args);
        }
        seen_ = runs.size();
        return out;
    }
    std::optional<simwin::SimPowerPlan> plan_named(const std::string& name) {
        for (auto& p : simwin::power_plans(*machine_)) {
            if (p.name == name) return p;
        }
        return std::nullopt;
    }
    std::string active_guid() {
        for (auto& p : simwin::power_plans(*machine_)) {
            if (p.active) return p.guid;
        }
        return "";
    }
    void knobs(const nlohmann::json& values) {
        simwin::update_json(dir_ / "power.json", [&](nlohmann::json& s) {
            for (const auto& [k, v] : values.items()) s[k] = v;
        });
    }

    testing::TempDir dir_;
    std::unique_ptr<simwin::SimMachine> machine_;
    std::size_t seen_ = 0;
};

TEST_F(SimPowercfg, ActivePlanOfTheSimulatedMachine) {
    auto plan = active_power_plan(*machine_);
    ASSERT_TRUE(plan) << plan.error();
    EXPECT_EQ(plan->guid, "381b4222-f694-41f0-9685-ff5bb260df2e");
    EXPECT_EQ(plan->name, "Equilibrado");
    ASSERT_EQ(machine_->runs().back().program, "powercfg");
    EXPECT_EQ(machine_->runs().back().args, std::vector<std::string>{"/getactivescheme"});

    simwin::update_json(dir_ / "power.json", [](nlohmann::json& s) {
        s["plans"] = {
            {{"guid", "e9a42b02-d5df-448d-aa00-03f14749eb61"}, {"name", "Máximo rendimiento"}}};
        s["active"] = "e9a42b02-d5df-448d-aa00-03f14749eb61";
    });
    plan = active_power_plan(*machine_);
    ASSERT_TRUE(plan) << plan.error();
    EXPECT_EQ(plan->name, "Máximo rendimiento");  // written in the console's code page

    simwin::update_json(dir_ / "power.json", [](nlohmann::json& s) { s["active"] = "ninguno"; });
    EXPECT_EQ(active_power_plan(*machine_).error(), "No se pudo leer el plan activo");

    simwin::update_json(dir_ / "power.json", [](nlohmann::json& s) {
        s["fail"] = "Error: no se puede leer la configuración de energía.";
    });
    plan = active_power_plan(*machine_);
    ASSERT_FALSE(plan);
    EXPECT_EQ(plan.error(),
              "powercfg (codigo Some(1)): Error: no se puede leer la configuración de energía.");
}

// Whole outputs as powercfg prints them (bytes in the console's code page or plain ASCII, CRLF or
// LF), read into plans; the engine's three readers over the same outputs.
TEST_F(SimPowercfg, OutputsOfPowercfgRead) {
    struct Case {
        const char* what;
        std::string out;  // standard output
        std::uint32_t exit_code;
        std::vector<PowerPlan> listed;  // /list
        std::string active;             // /getactivescheme: the GUID, or the error
        std::string copied;             // /duplicatescheme: the GUID, or the error
    };
    const std::string balanced = "381b4222-f694-41f0-9685-ff5bb260df2e";
    const std::string high = "8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c";
    const Case cases[] = {
        {"a Spanish list in code page 850",
         simwin::to_cp850("\r\nEsquemas de energía existentes (* Activo)\r\n"
                          "-----------------------------------\r\n"
                          "GUID del plan de energía: 381b4222-f694-41f0-9685-ff5bb260df2e  "
                          "(Equilibrado) *\r\n"
                          "GUID del plan de energía: 8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c  "
                          "(Máximo rendimiento)\r\n"),
         0,
         {{balanced, "Equilibrado", true}, {high, "Máximo rendimiento", false}},
         balanced,
         balanced},
        {"an English list with line feeds",
         "Existing Power Schemes (* Active)\n-----------------------------------\n"
         "Power Scheme GUID: 8C5E7FDA-E8BF-4A96-9A85-A6E23A8C635C  (High performance) *\n"
         "Power Scheme GUID: 381b4222-f694-41f0-9685-ff5bb260df2e  (Balanced)\n",
         0,
         {{high, "High performance", true}, {balanced, "Balanced", false}},
         high,
         high},
        {"headings only",
         "Existing Power Schemes (* Active)\r\n\r\n",
         0,
         {},
         "No se pudo leer el plan activo",
         "powercfg no devolvio el GUID del plan"},
        {"nothing",
         "",
         0,
         {},
         "No se pudo leer el plan activo",
         "powercfg no devolvio el GUID del plan"},
    };
    std::string printed;
    std::uint32_t code = 0;
    machine_->add_program("powercfg", [&](simwin::SimMachine&, const std::vector<std::string>&) {
        platform::ProgramExit r;
        r.exit_code = code;
        r.out = printed;
        return platform::RunOutcome(r);
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        printed = c.out;
        code = c.exit_code;
        auto plans = list_power_plans(*machine_);
        ASSERT_TRUE(plans) << plans.error();
        ASSERT_EQ(plans->size(), c.listed.size());
        for (std::size_t i = 0; i < c.listed.size(); ++i) {
            EXPECT_EQ((*plans)[i].guid, c.listed[i].guid);
            EXPECT_EQ((*plans)[i].name, c.listed[i].name);
            EXPECT_EQ((*plans)[i].active, c.listed[i].active);
        }
        auto active = active_power_plan(*machine_);
        EXPECT_EQ(active ? active->guid : active.error(), c.active);
        auto copy = duplicate_scheme(*machine_, balanced);
        EXPECT_EQ(copy ? *copy : copy.error(), c.copied);
    }

    // A failed run is its error, in each reader.
    printed = "";
    code = 1;
    const std::string error = "powercfg (codigo Some(1)): ";
    EXPECT_EQ(list_power_plans(*machine_).error(), error);
    EXPECT_EQ(active_power_plan(*machine_).error(), error);
    EXPECT_EQ(set_active_plan(*machine_, balanced).error(), error);
    EXPECT_EQ(duplicate_scheme(*machine_, balanced).error(), error);
}

TEST_F(SimPowercfg, EachStepIsOneRunWithItsArgumentsApart) {
    const std::string guid = "8C5E7FDA-E8BF-4A96-9A85-A6E23A8C635C";
    ASSERT_TRUE(set_active_plan(*machine_, guid));
    EXPECT_EQ(active_guid(), "8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c");
    auto copy = duplicate_scheme(*machine_, "8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c");
    ASSERT_TRUE(copy) << copy.error();
    ASSERT_TRUE(rename_plan(*machine_, *copy, "Mi plan (copia)", "Una descripcion"));
    set_ac_value(*machine_, *copy, "SUB_PROCESSOR", "PROCTHROTTLEMIN", 42);
    ASSERT_TRUE(delete_power_plan(*machine_, *copy));
    using Runs = std::vector<std::vector<std::string>>;
    EXPECT_EQ(powercfg_runs(),
              (Runs{{"/setactive", guid},
                    {"/duplicatescheme", "8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c"},
                    {"/changename", *copy, "Mi plan (copia)", "Una descripcion"},
                    {"/setacvalueindex", *copy, "SUB_PROCESSOR", "PROCTHROTTLEMIN", "42"},
                    {"/delete", *copy}}));

    // A text that is not a GUID runs nothing; a failing value is ignored.
    for (const char* bad : {"", "SCHEME_BALANCED", "{381b4222-f694-41f0-9685-ff5bb260df2e}"}) {
        EXPECT_EQ(set_active_plan(*machine_, bad).error(), "GUID de plan invalido");
    }
    set_ac_value(*machine_, "381b4222-f694-41f0-9685-ff5bb260df2e", "SUB_PROCESSOR",
                 "PROCTHROTTLEMIN", 1000);
    EXPECT_EQ(powercfg_runs().size(), 1u);
    EXPECT_EQ(plan_named("Equilibrado")->ac("SUB_PROCESSOR/PROCTHROTTLEMIN"), 5u);
}

// Each preset on a fresh machine: the plan made from its base scheme with its four plugged-in
// values, the battery values left as the base had them, activated, in at most eleven runs; the
// second time it is found by name and only activated.
TEST_F(SimPowercfg, PresetPlansAreMadeOnceThenOnlyActivated) {
    struct Case {
        PowerPreset preset;
        bool ultimate_copy_fails;
        const char* name;
        const char* base;  // the base scheme's name, as the copy first bears it
        std::uint32_t min, boost, aspm;
        std::size_t runs;
    };
    const Case cases[] = {
        {PowerPreset::Maximum, false, "Vantrel - Maximum Performance", "Máximo rendimiento", 100, 2,
         0, 9},
        {PowerPreset::Maximum, true, "Vantrel - Maximum Performance", "Alto rendimiento", 100, 2, 0,
         10},
        {PowerPreset::Balanced, false, "Vantrel - Balanced Gaming", "Equilibrado", 20, 2, 1, 9},
        {PowerPreset::Efficient, false, "Vantrel - Energy Efficient", "Equilibrado", 5, 3, 2, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + std::string(c.ultimate_copy_fails ? ", Ultimate failing" : ""));
        SetUp();
        fs::remove(dir_ / "power.json");
        knobs({{"ultimate_copy_fails", c.ultimate_copy_fails}});
        const auto base = *plan_named(c.base);
        powercfg_runs();

        auto sw = ensure_power_plan(*machine_, c.preset);
        ASSERT_TRUE(sw) << sw.error();
        const auto runs = powercfg_runs();
        EXPECT_EQ(runs.size(), c.runs);
        EXPECT_LE(runs.size(), 11u);
        EXPECT_EQ(sw->previous.guid, "381b4222-f694-41f0-9685-ff5bb260df2e");
        EXPECT_EQ(sw->previous.name, "Equilibrado");
        EXPECT_TRUE(sw->changed());
        const auto made = plan_named(c.name);
        ASSERT_TRUE(made);
        EXPECT_EQ(made->guid, sw->active_guid);
        EXPECT_TRUE(made->active);
        EXPECT_FALSE(made->hidden);
        EXPECT_EQ(made->description, "Creado por Vantrel");
        EXPECT_EQ(made->ac("SUB_PROCESSOR/PROCTHROTTLEMIN"), c.min);
        EXPECT_EQ(made->ac("SUB_PROCESSOR/PROCTHROTTLEMAX"), 100u);
        EXPECT_EQ(made->ac("SUB_PROCESSOR/PERFBOOSTMODE"), c.boost);
        EXPECT_EQ(made->ac("SUB_PCIEXPRESS/ASPM"), c.aspm);
        EXPECT_EQ(made->dc_values, base.dc_values);
        EXPECT_EQ(runs.back(), (std::vector<std::string>{"/setactive", sw->active_guid}));

        // Found again: read, list, activate; nothing made, its values untouched.
        ASSERT_TRUE(set_active_plan(*machine_, "381b4222-f694-41f0-9685-ff5bb260df2e"));
        knobs({{"ultimate_copy_fails", false}});
        powercfg_runs();
        const auto before = simwin::power_plans(*machine_).size();
        auto again = ensure_power_plan(*machine_, c.preset);
        ASSERT_TRUE(again) << again.error();
        EXPECT_EQ(again->active_guid, sw->active_guid);
        EXPECT_EQ(powercfg_runs(),
                  (std::vector<std::vector<std::string>>{
                      {"/getactivescheme"}, {"/list"}, {"/setactive", sw->active_guid}}));
        EXPECT_EQ(simwin::power_plans(*machine_).size(), before);
        EXPECT_EQ(plan_named(c.name)->ac_values, made->ac_values);

        // Already active: the switch changes nothing.
        auto same = ensure_power_plan(*machine_, c.preset);
        ASSERT_TRUE(same) << same.error();
        EXPECT_FALSE(same->changed());
    }
}

TEST_F(SimPowercfg, PresetPlansWhenPowercfgFails) {
    const std::string name = "Vantrel - Maximum Performance";
    // The user's own capitalisation is another plan: a new one is made.
    auto first = ensure_power_plan(*machine_, PowerPreset::Maximum);
    ASSERT_TRUE(first) << first.error();
    ASSERT_TRUE(rename_plan(*machine_, first->active_guid, "vantrel - maximum performance", ""));
    auto second = ensure_power_plan(*machine_, PowerPreset::Maximum);
    ASSERT_TRUE(second) << second.error();
    EXPECT_NE(second->active_guid, first->active_guid);
    EXPECT_EQ(second->previous.name, "vantrel - maximum performance");
    EXPECT_EQ(plan_named(name)->guid, second->active_guid);

    // Every copy failing: the last attempt's error, nothing made, nothing activated.
    SetUp();
    fs::remove(dir_ / "power.json");
    knobs({{"fail_verbs", {{"/duplicatescheme", "Error al copiar el plan."}}}});
    auto none = ensure_power_plan(*machine_, PowerPreset::Maximum);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), "powercfg (codigo Some(1)): Error al copiar el plan.");
    EXPECT_EQ(powercfg_runs().size(), 5u);  // read, list, three copies
    EXPECT_EQ(simwin::power_plans(*machine_).size(), 4u);
    EXPECT_EQ(active_guid(), "381b4222-f694-41f0-9685-ff5bb260df2e");

    // A failed rename: the error; the copy stays under its base scheme's name.
    knobs({{"fail_verbs", {{"/changename", "Acceso denegado."}}}});
    auto unnamed = ensure_power_plan(*machine_, PowerPreset::Balanced);
    ASSERT_FALSE(unnamed);
    EXPECT_EQ(unnamed.error(), "powercfg (codigo Some(1)): Acceso denegado.");
    EXPECT_EQ(simwin::power_plans(*machine_).size(), 5u);
    EXPECT_EQ(simwin::power_plans(*machine_).back().name, "Equilibrado");
    EXPECT_EQ(active_guid(), "381b4222-f694-41f0-9685-ff5bb260df2e");

    // Failing values are ignored: the plan is a plain copy of its base, and stays one.
    knobs({{"fail_verbs", {{"/setacvalueindex", "Acceso denegado."}}}});
    auto plain = ensure_power_plan(*machine_, PowerPreset::Efficient);
    ASSERT_TRUE(plain) << plain.error();
    const auto balanced = *plan_named("Equilibrado");
    EXPECT_EQ(plan_named("Vantrel - Energy Efficient")->ac_values, balanced.ac_values);
    knobs({{"fail_verbs", nlohmann::json::object()}});
    ASSERT_TRUE(ensure_power_plan(*machine_, PowerPreset::Efficient));
    EXPECT_EQ(plan_named("Vantrel - Energy Efficient")->ac_values, balanced.ac_values);

    // A failed activation of the new plan: the error; the named plan stays and is found next
    // time.
    ASSERT_TRUE(set_active_plan(*machine_, "381b4222-f694-41f0-9685-ff5bb260df2e"));
    knobs({{"fail_verbs", {{"/setactive", "Acceso denegado."}}}});
    auto inactive = ensure_power_plan(*machine_, PowerPreset::Balanced);
    ASSERT_FALSE(inactive);
    EXPECT_EQ(inactive.error(), "powercfg (codigo Some(1)): Acceso denegado.");
    const auto left = plan_named("Vantrel - Balanced Gaming");
    ASSERT_TRUE(left);
    EXPECT_FALSE(left->active);
    knobs({{"fail_verbs", nlohmann::json::object()}});
    powercfg_runs();
    auto found = ensure_power_plan(*machine_, PowerPreset::Balanced);
    ASSERT_TRUE(found) << found.error();
    EXPECT_EQ(found->active_guid, left->guid);
    EXPECT_EQ(powercfg_runs().size(), 3u);
}

TEST_F(SimPowercfg, WindowsBalancedMode) {
    ASSERT_TRUE(set_active_plan(*machine_, "8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c"));
    powercfg_runs();
    auto sw = activate_power_mode(*machine_, PowerPreset::WindowsBalanced);
    ASSERT_TRUE(sw) << sw.error();
    EXPECT_EQ(sw->previous.guid, "8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c");
    EXPECT_EQ(sw->previous.name, "Alto rendimiento");
    EXPECT_EQ(sw->active_guid, "381b4222-f694-41f0-9685-ff5bb260df2e");
    EXPECT_EQ(active_guid(), "381b4222-f694-41f0-9685-ff5bb260df2e");
    EXPECT_EQ(powercfg_runs().size(), 2u);
    auto again = activate_power_mode(*machine_, PowerPreset::WindowsBalanced);
    ASSERT_TRUE(again) << again.error();
    EXPECT_FALSE(again->changed());

    // The presets go through ensure_power_plan.
    auto preset = activate_power_mode(*machine_, PowerPreset::Balanced);
    ASSERT_TRUE(preset) << preset.error();
    EXPECT_EQ(plan_named("Vantrel - Balanced Gaming")->guid, preset->active_guid);

    // The previous plan unreadable: nothing is activated.
    knobs({{"fail_verbs", {{"/getactivescheme", "Acceso denegado."}}}});
    powercfg_runs();
    EXPECT_FALSE(activate_power_mode(*machine_, PowerPreset::WindowsBalanced));
    EXPECT_FALSE(activate_power_mode(*machine_, PowerPreset::Maximum));
    EXPECT_EQ(powercfg_runs().size(), 2u);
    EXPECT_EQ(active_guid(), preset->active_guid);
}

TEST(PowerPlan, PresetNames) {
    EXPECT_EQ(power_plan_name(PowerPreset::Maximum), "Vantrel - Maximum Performance");
    EXPECT_EQ(power_plan_name(PowerPreset::Balanced), "Vantrel - Balanced Gaming");
    EXPECT_EQ(power_plan_name(PowerPreset::Efficient), "Vantrel - Energy Efficient");
}

}  // namespace
}  // namespace vantrel

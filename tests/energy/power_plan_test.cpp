#include "energy/power_plan.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/simwin/machine.h"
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
        {"Existing Power Schemes (* Active)", nullptr, "", false},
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
    void SetUp() override { machine_ = std::make_unique<simwin::SimMachine>(dir_.path()); }
    testing::TempDir dir_;
    std::unique_ptr<simwin::SimMachine> machine_;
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

}  // namespace
}  // namespace vantrel

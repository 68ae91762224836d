#include "energy/energy.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>

#include "core/backup.h"
#include "core/changelog.h"
#include "core/record_json.h"
#include "core/text.h"
#include "platform/simwin/powercfg.h"
#include "platform/simwin/powershell/cim.h"
#include "platform/simwin/store.h"
#include "support/engine.h"
#include "tweaks/restore.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

constexpr const char* kBalanced = "381b4222-f694-41f0-9685-ff5bb260df2e";
constexpr const char* kHigh = "8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c";
constexpr const char* kSaver = "a1841308-3541-4fab-bc81-f71556f20b4a";

struct Row {
    std::string tweak_id;
    std::string title;
    std::string prev_guid;
    bool operator==(const Row&) const = default;
};

std::ostream& operator<<(std::ostream& o, const Row& r) {
    return o << r.tweak_id << " | " << r.title << " | " << r.prev_guid;
}

class Energy : public testing::SimEngine {
  protected:
    platform::Platform& os() { return machine; }

    // The change log, oldest first, with the previous plan read back from each backup.
    std::vector<Row> rows() {
        auto db = state.db.lock();
        auto s = db->prepare("SELECT tweak_id,title,backup FROM changes ORDER BY id").value();
        std::vector<Row> out;
        while (s.step().value()) {
            Row r{*s.column_text(0), *s.column_text(1), ""};
            auto b = parse_backup(*s.column_text(2));
            EXPECT_TRUE(b) << *s.column_text(2);
            if (b && std::holds_alternative<backup::Power>(*b))
                r.prev_guid = std::get<backup::Power>(*b).prev_guid;
            out.push_back(std::move(r));
        }
        return out;
    }
    void refuse_inserts() {
        auto db = state.db.lock();
        ASSERT_TRUE(
            db->exec("CREATE TRIGGER closed BEFORE INSERT ON changes BEGIN "
                     "SELECT RAISE(ABORT, 'registro cerrado'); END;"));
    }
    std::optional<simwin::SimPowerPlan> plan_named(const std::string& name) {
        for (auto& p : simwin::power_plans(machine)) {
            if (p.name == name) return p;
        }
        return std::nullopt;
    }
    std::string active_guid() {
        for (auto& p : simwin::power_plans(machine)) {
            if (p.active) return p.guid;
        }
        return "";
    }
    void knobs(const nlohmann::json& values) {
        simwin::update_json(machine.dir() / "power.json", [&](nlohmann::json& s) {
            for (const auto& [k, v] : values.items()) s[k] = v;
        });
    }
    std::size_t powercfg_runs() {
        std::size_t n = 0;
        for (const auto& r : machine.runs()) n += r.program == "powercfg";
        return n;
    }
};

TEST(EnergyPreset, TextsAreExact) {
    const std::pair<const char*, std::optional<PowerPreset>> cases[] = {
        {"maximum", PowerPreset::Maximum},
        {"balanced", PowerPreset::Balanced},
        {"efficient", PowerPreset::Efficient},
        {"Maximum", std::nullopt},
        {" maximum", std::nullopt},
        {"maximum ", std::nullopt},
        {"", std::nullopt},
        {"ultimate", std::nullopt},
    };
    for (const auto& [text, preset] : cases) EXPECT_EQ(parse_preset(text), preset) << text;
}

// A→B→C: one row per switch, each holding the plan active before it; undoing them newest first
// ends on A. Activating the active plan again logs nothing, unless its GUID is written
// differently.
TEST_F(Energy, ManualSwitchesAreLoggedWithThePlanBefore) {
    EXPECT_EQ(energy_set(os(), state.db, kHigh).value().text, "null");
    EXPECT_EQ(energy_set(os(), state.db, kSaver).value().text, "null");
    EXPECT_EQ(active_guid(), kSaver);
    const std::string title = "Cambio manual de plan de energia";
    EXPECT_EQ(rows(), (std::vector<Row>{{"energy-manual", title, kBalanced},
                                        {"energy-manual", title, kHigh}}));

    ASSERT_TRUE(energy_set(os(), state.db, kSaver));
    EXPECT_EQ(rows().size(), 2u);
    const std::string upper = "A1841308-3541-4FAB-BC81-F71556F20B4A";
    ASSERT_TRUE(energy_set(os(), state.db, upper));
    EXPECT_EQ(rows().size(), 3u);
    EXPECT_EQ(rows().back(), (Row{"energy-manual", title, kSaver}));

    const auto logged = rows();
    for (auto r = logged.rbegin(); r != logged.rend(); ++r)
        ASSERT_TRUE(set_active_plan(os(), r->prev_guid));
    EXPECT_EQ(active_guid(), kBalanced);

    // Refusals: nothing switched, nothing logged.
    const std::size_t before = powercfg_runs();
    EXPECT_EQ(energy_set(os(), state.db, "SCHEME_MAX").error(), "GUID de plan invalido");
    EXPECT_EQ(powercfg_runs(), before + 1);  // only the plan before was read
    EXPECT_EQ(energy_set(os(), state.db, "00000000-0000-0000-0000-000000000000").error(),
              "powercfg (codigo Some(1)): " + std::string(simwin::kPowercfgNoSuchScheme));
    knobs({{"fail_verbs", {{"/getactivescheme", "Acceso denegado."}}}});
    EXPECT_EQ(energy_set(os(), state.db, kHigh).error(),
              "powercfg (codigo Some(1)): Acceso denegado.");
    EXPECT_EQ(active_guid(), kBalanced);
    EXPECT_EQ(rows().size(), 3u);
}

TEST_F(Energy, PresetsAreLoggedWhenTheySwitch) {
    struct Case {
        const char* preset;
        bool ultimate_copy_fails;
        const char* name;
        const char* prev;  // the plan active before; null: nothing switched, nothing logged
    };
    const Case cases[] = {
        {"balanced", false, "Vantrel - Balanced Gaming", kBalanced},
        {"balanced", false, "Vantrel - Balanced Gaming", nullptr},
        {"maximum", true, "Vantrel - Maximum Performance", "balanced"},
        {"efficient", false, "Vantrel - Energy Efficient", "maximum"},
        {"maximum", false, "Vantrel - Maximum Performance", "efficient"},
    };
    std::map<std::string, std::string> made{{kBalanced, kBalanced}};
    std::vector<Row> expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.preset) + (c.prev ? "" : ", already active"));
        knobs({{"ultimate_copy_fails", c.ultimate_copy_fails}});
        auto reply = energy_apply_preset(os(), state.db, c.preset);
        ASSERT_TRUE(reply) << reply.error();
        EXPECT_EQ(reply->text, "\"" + std::string(c.name) + "\"");
        const auto plan = plan_named(c.name);
        ASSERT_TRUE(plan);
        EXPECT_TRUE(plan->active);
        made[c.preset] = plan->guid;
        if (c.prev) {
            const std::string prev = made.count(c.prev) ? made[c.prev] : c.prev;
            expected.push_back({"energy-preset", "Perfil de energia " + std::string(c.name), prev});
        }
        EXPECT_EQ(rows(), expected);
    }
    // Built from High performance while the Ultimate copy failed, and found again later.
    EXPECT_EQ(plan_named("Vantrel - Maximum Performance")->ac("SUB_PROCESSOR/PROCTHROTTLEMIN"),
              100u);
    EXPECT_EQ(simwin::power_plans(machine).size(), 7u);

    EXPECT_EQ(energy_apply_preset(os(), state.db, "Maximum").error(), "Preset desconocido");
    knobs({{"fail_verbs", {{"/setactive", "Acceso denegado."}}}});
    EXPECT_EQ(energy_apply_preset(os(), state.db, "balanced").error(),
              "powercfg (codigo Some(1)): Acceso denegado.");
    EXPECT_EQ(rows().size(), expected.size());
}

// A switch the log refuses is switched back; when that fails too, the answer names the plan
// that stays.
TEST_F(Energy, ASwitchThatCannotBeLoggedIsUndone) {
    refuse_inserts();
    struct Case {
        const char* what;
        std::function<Result<JsonText>()> call;
        bool undo_fails;
        std::string stays;  // the name of the plan left active
    };
    const Case cases[] = {
        {"energy_set", [&] { return energy_set(os(), state.db, kHigh); }, false, ""},
        {"energy_set, undo failing", [&] { return energy_set(os(), state.db, kHigh); }, true,
         "Alto rendimiento"},
        {"preset made", [&] { return energy_apply_preset(os(), state.db, "efficient"); }, false,
         ""},
        {"preset found, undo failing",
         [&] { return energy_apply_preset(os(), state.db, "efficient"); }, true,
         "Vantrel - Energy Efficient"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        knobs({{"fail_verbs", nlohmann::json::object()}});
        ASSERT_TRUE(set_active_plan(os(), kBalanced));
        knobs({{"fail_verbs",
                c.undo_fails
                    ? nlohmann::json{{"/setactive", {{"text", "Acceso denegado."}, {"after", 1}}}}
                    : nlohmann::json::object()}});
        auto reply = c.call();
        ASSERT_FALSE(reply);
        if (c.undo_fails) {
            EXPECT_NE(active_guid(), kBalanced);
            EXPECT_EQ(reply.error(), "registro cerrado El cambio sigue aplicado sin registro: " +
                                         c.stays + " (" + active_guid() + ")");
        } else {
            EXPECT_EQ(reply.error(), "registro cerrado Se deshizo el cambio.");
            EXPECT_EQ(active_guid(), kBalanced);
        }
    }
    EXPECT_TRUE(rows().empty());
}

TEST_F(Energy, CustomPlans) {
    struct Case {
        const char* name;
        std::uint32_t min, max, boost;
        const char* error;      // null: made
        const char* plan_name;  // the plan's name when made
    };
    const std::string sixty(60, 'a');
    const std::string plan_of_forty = "Vantrel Custom - " + std::string(40, 'a');
    const Case cases[] = {
        {"Juego", 50, 40, 2, "Valores fuera de rango (min<=max<=100, boost 0-5)", nullptr},
        {"Juego", 0, 101, 2, "Valores fuera de rango (min<=max<=100, boost 0-5)", nullptr},
        {"Juego", 0, 100, 6, "Valores fuera de rango (min<=max<=100, boost 0-5)", nullptr},
        {"", 50, 40, 2, "Valores fuera de rango (min<=max<=100, boost 0-5)", nullptr},
        {" .,;!?()* ", 10, 100, 2, "Nombre vacio", nullptr},
        {"", 10, 100, 2, "Nombre vacio", nullptr},
        {"Juego", 0, 100, 0, nullptr, "Vantrel Custom - Juego"},
        {"Juego", 100, 100, 5, nullptr, "Vantrel Custom - Juego"},
        {sixty.c_str(), 10, 90, 3, nullptr, plan_of_forty.c_str()},
        {"Mi #1 plan", 10, 90, 3, nullptr, "Vantrel Custom - Mi 1 plan"},
        {"  Ñandú-rápido (v2)  ", 10, 90, 3, nullptr, "Vantrel Custom - Ñandú-rápido v2"},
        {"!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!abc", 10, 90, 3, nullptr,
         "Vantrel Custom - abc"},
    };
    const auto balanced = *plan_named("Equilibrado");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t plans_before = simwin::power_plans(machine).size();
        auto reply = energy_create_custom(os(), c.name, c.min, c.max, c.boost);
        if (c.error) {
            ASSERT_FALSE(reply);
            EXPECT_EQ(reply.error(), c.error);
            EXPECT_EQ(simwin::power_plans(machine).size(), plans_before);
            continue;
        }
        ASSERT_TRUE(reply) << reply.error();
        const auto guid = nlohmann::json::parse(reply->text).get<std::string>();
        EXPECT_TRUE(is_guid(guid));
        EXPECT_EQ(guid, text::ascii_lower(guid));
        const auto plan = simwin::power_plans(machine).back();
        EXPECT_EQ(plan.guid, guid);
        EXPECT_EQ(plan.name, c.plan_name);
        EXPECT_EQ(plan.description, "Perfil personalizado de Vantrel");
        EXPECT_FALSE(plan.active);
        EXPECT_EQ(plan.ac("SUB_PROCESSOR/PROCTHROTTLEMIN"), c.min);
        EXPECT_EQ(plan.ac("SUB_PROCESSOR/PROCTHROTTLEMAX"), c.max);
        EXPECT_EQ(plan.ac("SUB_PROCESSOR/PERFBOOSTMODE"), c.boost);
        EXPECT_EQ(plan.ac("SUB_PCIEXPRESS/ASPM"), balanced.ac("SUB_PCIEXPRESS/ASPM"));
        EXPECT_EQ(plan.dc_values, balanced.dc_values);
    }
    EXPECT_EQ(active_guid(), kBalanced);
    EXPECT_TRUE(rows().empty());

    // A failed rename: its error; the copy stays under Balanced's name.
    knobs({{"fail_verbs", {{"/changename", "Acceso denegado."}}}});
    EXPECT_EQ(energy_create_custom(os(), "Juego", 0, 100, 2).error(),
              "powercfg (codigo Some(1)): Acceso denegado.");
    EXPECT_EQ(simwin::power_plans(machine).back().name, "Equilibrado");
}

TEST_F(Energy, DeletingPlans) {
    const auto own = nlohmann::json::parse(energy_create_custom(os(), "Viejo", 5, 100, 2)->text)
                         .get<std::string>();
    ASSERT_TRUE(energy_apply_preset(os(), state.db, "balanced"));
    const std::string active = active_guid();
    // A plan of the application's former name, and a user's plan that only mentions Vantrel.
    simwin::update_json(machine.dir() / "power.json", [&](nlohmann::json& s) {
        s["plans"].push_back({{"guid", "0f0e0d0c-0b0a-0908-0706-050403020100"},
                              {"name", "QuellVane - Maximum Performance"}});
        s["plans"].push_back(
            {{"guid", "11111111-2222-3333-4444-555555555555"}, {"name", "Mi plan Vantrel"}});
    });
    std::string upper = own;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

    const std::pair<std::string, const char*> refusals[] = {
        {"", "GUID invalido"},
        {"{" + own + "}", "GUID invalido"},
        {"SCHEME_BALANCED", "GUID invalido"},
        {"00000000-0000-0000-0000-000000000000", "Plan no encontrado"},
        {upper, "Plan no encontrado"},
        {"e9a42b02-d5df-448d-aa00-03f14749eb61", "Plan no encontrado"},  // hidden
        {kBalanced, "Solo se pueden eliminar planes creados por Vantrel"},
        {"11111111-2222-3333-4444-555555555555",
         "Solo se pueden eliminar planes creados por Vantrel"},
        {active, "No se puede eliminar el plan activo"},
    };
    const std::size_t plans = simwin::power_plans(machine).size();
    for (const auto& [guid, error] : refusals) {
        SCOPED_TRACE(guid);
        EXPECT_EQ(energy_delete(os(), state.db, guid).error(), error);
    }
    EXPECT_EQ(simwin::power_plans(machine).size(), plans);

    for (const std::string& guid : {own, std::string("0f0e0d0c-0b0a-0908-0706-050403020100")}) {
        EXPECT_EQ(energy_delete(os(), state.db, guid).value().text, "null");
        EXPECT_EQ(energy_delete(os(), state.db, guid).error(), "Plan no encontrado");
    }
    EXPECT_EQ(simwin::power_plans(machine).size(), plans - 2);
    knobs({{"fail_verbs", {{"/delete", "Acceso denegado."}}}});
    ASSERT_TRUE(set_active_plan(os(), kBalanced));
    EXPECT_EQ(energy_delete(os(), state.db, active).error(),
              "powercfg (codigo Some(1)): Acceso denegado.");
    EXPECT_EQ(rows().size(), 1u);  // only the preset's switch
}

// A manufacturer's policy that puts its own plan back at once: the switch is read back, found
// not kept, and neither command logs it.
TEST_F(Energy, ASwitchWindowsDoesNotKeepIsAnErrorAndLogsNothing) {
    knobs({{"oem_policy", true}});
    const std::string kept = "Windows no mantuvo el plan elegido (politica del fabricante).";
    EXPECT_EQ(energy_set(os(), state.db, kHigh).error(), kept);
    for (const char* preset : {"maximum", "balanced"}) {
        SCOPED_TRACE(preset);
        EXPECT_EQ(energy_apply_preset(os(), state.db, preset).error(), kept);
    }
    EXPECT_EQ(active_guid(), kBalanced);
    EXPECT_NE(energy_plans(os())->text.find(R"("name":"Equilibrado","active":true)"),
              std::string::npos);
    EXPECT_TRUE(rows().empty());
    // The plan already active needs no switch, and is no error.
    EXPECT_EQ(energy_set(os(), state.db, kBalanced).value().text, "null");
    EXPECT_TRUE(rows().empty());
}

// A plan that an open change would switch back to cannot be deleted: that change could never be
// restored, and restore_all would stop at it every time.
TEST_F(Energy, APlanAnOpenChangeGoesBackToIsNotDeleted) {
    const auto mine = nlohmann::json::parse(energy_create_custom(os(), "Mio", 5, 100, 2)->text)
                          .get<std::string>();
    ASSERT_TRUE(energy_set(os(), state.db, mine));
    ASSERT_TRUE(energy_set(os(), state.db, kBalanced));
    std::string applied_at;
    {
        auto db = state.db.lock();
        applied_at = find_open_change(*db, "energy-manual")->applied_at;
    }
    EXPECT_EQ(energy_delete(os(), state.db, mine).error(),
              "No se puede eliminar: lo necesita el cambio pendiente \"Cambio manual de plan de "
              "energia\" del " +
                  applied_at);
    EXPECT_TRUE(plan_named("Vantrel Custom - Mio"));
    // Once that change is restored (the plan active again, then left by a switch that is
    // itself restored), nothing open names it.
    {
        auto db = state.db.lock();
        ASSERT_TRUE(restore_change(os(), engine.elevation, db, "energy-manual"));
        ASSERT_TRUE(restore_change(os(), engine.elevation, db, "energy-manual"));
    }
    EXPECT_EQ(active_guid(), kBalanced);
    EXPECT_EQ(energy_delete(os(), state.db, mine).value().text, "null");
    EXPECT_FALSE(plan_named("Vantrel Custom - Mio"));
}

TEST_F(Energy, StatsFromTheLatestSnapshot) {
    const std::string gpu_note = "Potencia de GPU no disponible";
    const std::string cpu_note = "Potencia de CPU no disponible (requiere LibreHardwareMonitor)";
    const std::string total_note =
        "Total = suma de componentes medidos; no incluye placa, discos ni perifericos";
    struct Case {
        const char* what;
        std::optional<Snapshot> latest;
        const char* json;  // the reply after "plan" and "is_laptop"
    };
    auto snapshot = [](std::optional<float> gpu, std::optional<float> limit,
                       std::optional<float> cpu, bool with_gpu = true) {
        Snapshot s;
        s.cpu_power_w = cpu;
        if (with_gpu) {
            s.gpu.emplace();
            s.gpu->power_w = gpu;
            s.gpu->power_limit_w = limit;
        }
        return s;
    };
    const Case cases[] = {
        {"no snapshot", std::nullopt,
         R"("gpu_power_w":null,"gpu_power_limit_w":null,"cpu_power_w":null,"measured_total_w":null)"},
        {"no GPU", snapshot(std::nullopt, std::nullopt, 45.5f, false),
         R"("gpu_power_w":null,"gpu_power_limit_w":null,"cpu_power_w":45.5,"measured_total_w":45.5)"},
        {"GPU only", snapshot(200.0f, 220.0f, std::nullopt),
         R"("gpu_power_w":200.0,"gpu_power_limit_w":220.0,"cpu_power_w":null,"measured_total_w":200.0)"},
        {"both", snapshot(150.25f, 220.0f, 60.0f),
         R"("gpu_power_w":150.25,"gpu_power_limit_w":220.0,"cpu_power_w":60.0,"measured_total_w":210.25)"},
        // A reading that is not a number counts as not measured.
        {"GPU not finite", snapshot(std::numeric_limits<float>::quiet_NaN(), 220.0f, 60.0f),
         R"("gpu_power_w":null,"gpu_power_limit_w":220.0,"cpu_power_w":60.0,"measured_total_w":60.0)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            std::lock_guard lock(live().latest_mutex);
            live().latest = c.latest;
        }
        const EnergyStats s = energy_stats(os(), live(), engine.hardware);
        // The notes follow what the reply shows as missing.
        std::vector<std::string> notes;
        if (std::string(c.json).starts_with(R"("gpu_power_w":null)")) notes.push_back(gpu_note);
        if (std::string(c.json).find(R"("cpu_power_w":null)") != std::string::npos)
            notes.push_back(cpu_note);
        EXPECT_EQ(s.plan, "Equilibrado");
        EXPECT_FALSE(s.is_laptop);
        std::string note;
        for (const auto& n : notes) note += n + ". ";
        EXPECT_EQ(s.note, note + total_note);
        const std::string json = record_json::to_json(s);
        EXPECT_NE(json.find(std::string(R"("is_laptop":false,)") + c.json + ",\"note\":"),
                  std::string::npos)
            << json;
    }
    {
        std::lock_guard lock(live().latest_mutex);
        live().latest.reset();
    }
    EXPECT_EQ(energy_stats(os(), live(), engine.hardware).note,
              gpu_note + ". " + cpu_note + ". " + total_note);

    // The plan unreadable: "", and the rest as before.
    knobs({{"fail_verbs", {{"/getactivescheme", "Acceso denegado."}}}});
    EXPECT_EQ(energy_stats(os(), live(), engine.hardware).plan, "");
}

TEST_F(Energy, StatsOfALaptop) {
    simwin::set_machine_profile(machine, "laptop");
    ASSERT_TRUE(energy_apply_preset(os(), state.db, "efficient"));
    const EnergyStats s = energy_stats(os(), live(), engine.hardware);
    EXPECT_TRUE(s.is_laptop);
    EXPECT_EQ(s.plan, "Vantrel - Energy Efficient");
}

}  // namespace
}  // namespace vantrel

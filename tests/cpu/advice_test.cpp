// The processor advice on the simulated machine: each hardware profile, the knobs that break one
// source at a time, and the probe's output forms.
#include "cpu/advice.h"

#include <gtest/gtest.h>

#include "core/programs.h"
#include "platform/simwin/machine.h"
#include "platform/simwin/powershell/cim.h"
#include "platform/simwin/store.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

using nlohmann::json;
using platform::RegRoot;
using platform::RegType;
using platform::RegValue;

// active_plan lists this plan next to the active one, so Equilibrado exists on the machine but is
// not in use.
constexpr const char* kBalanced = "381b4222-f694-41f0-9685-ff5bb260df2e";
constexpr const char* kGameBar = "Software\\Microsoft\\GameBar";

// The texts of the checks, as the card shows them.
constexpr const char* kDriver =
    "Driver de chipset AMD (3D V-Cache Performance Optimizer / PPM Provisioning)";
// Expected both when the probe finds no driver and when the probe itself cannot be read.
constexpr const char* kDriverMissing =
    "NO instalado: Windows no sabe que nucleos tienen la cache 3D y puede ejecutar Warzone en los "
    "nucleos lentos para juegos. Instala el AMD Chipset Driver de tu plataforma desde la web "
    "oficial de AMD y reinicia.";
constexpr const char* kService = "Servicio amd3dvcacheSvc";
constexpr const char* kNoService = "No existe (se instala con el driver de chipset)";
constexpr const char* kPlan = "Plan de energia Equilibrado de Windows";
// Added after the plan's name only when another plan is active, hence the leading full stop. With
// the right plan the detail ends at "Activo: Equilibrado".
constexpr const char* kAmdPlan =
    ". AMD requiere el plan Equilibrado para aparcar el CCD sin cache "
    "al jugar.";
constexpr const char* kGameBarCheck = "Xbox Game Bar instalada (detecta que Warzone es un juego)";
// The same text is expected for a pass, a failure and an unknown result; only the ok field tells
// them apart. The Windows 11 and charger details work the same way.
constexpr const char* kGameBarDetail =
    "El driver de AMD usa la deteccion de juegos de Game Bar. No la desinstales; desactivar solo "
    "la grabacion (Game DVR) no afecta.";
constexpr const char* kWindows11 = "Windows 11 (Thread Director)";
constexpr const char* kWindows11Detail =
    "Windows 11 reparte mejor los hilos entre nucleos P (rendimiento) y E (eficiencia).";
constexpr const char* kGameMode = "Modo Juego activado";
constexpr const char* kGameModeDetail = "Ayuda a que el juego en primer plano use los nucleos P.";
constexpr const char* kCharger = "Portatil conectado al cargador";
constexpr const char* kChargerDetail =
    "Con bateria la GPU y la CPU bajan su rendimiento por diseno del fabricante. Juega conectado. "
    "Vantrel nunca toca los valores de bateria.";

// An empty ok means the source could not be read, which differs from false. In the profile tests
// only the missing chipset driver carries a url.
Check check(const char* name, std::optional<bool> ok, std::string detail,
            std::optional<std::string> url = std::nullopt) {
    return Check{name, ok, std::move(detail), std::move(url)};
}

// Writes one JSON line per check, so a single comparison covers the fields and the order of the
// list, and a failure prints readable text. An empty list gives an empty string.
std::string shown(const std::vector<Check>& checks) {
    std::string s;
    for (const Check& c : checks) s += record_json::to_json(c) + "\n";
    return s;
}

// Runs probe_cpu_topology on a machine whose state lives in the temporary folder. Tests arrange it
// through machine.json for the profile and its knobs, power.json for the plans, and the simulated
// registry for Game Mode, then call advice() last.
class CpuAdviceOnSim : public ::testing::Test {
  protected:
    testing::TempDir tmp;
    simwin::SimMachine m{tmp.path()};

    // One entry of cpu_times is not a processor of its own, hence the subtraction.
    std::uint64_t host_threads() { return m.cpu_times().size() - 1; }
    void profile(const char* name) { simwin::set_machine_profile(m, name); }
    // Changes one key and leaves the others, so several knobs add up until a test rewrites the
    // whole file.
    void knob(const char* key, json value) {
        simwin::update_json(tmp / "machine.json", [&](json& d) { d[key] = std::move(value); });
    }
    void active_plan(const char* guid, const char* name) {
        simwin::update_json(tmp / "power.json", [&](json& s) {
            // The JSON library reads a list of pairs that each begin with a text as an object. The
            // outer list holds two such objects, so it stays an array of plans.
            s["plans"] = {{{"guid", kBalanced}, {"name", "Equilibrado"}},
                          {{"guid", guid}, {"name", name}}};
            s["active"] = guid;
        });
    }
    // Without a value the entry is deleted, because an earlier case may have written one; the
    // result is ignored since there may be nothing to delete. A failed ASSERT_TRUE here leaves
    // only this helper, and the calling test goes on.
    void game_mode(std::optional<RegValue> value) {
        if (value) {
            ASSERT_TRUE(
                m.reg_set(RegRoot::CurrentUser, kGameBar, "AutoGameModeEnabled", *value).ok());
        } else {
            (void)m.reg_delete_value(RegRoot::CurrentUser, kGameBar, "AutoGameModeEnabled");
        }
    }
    // A fresh inventory cache: each case reads the machine as it is now.
    CpuAdvice advice() {
        HardwareCache cache;
        return probe_cpu_topology(m, cache);
    }
};

RegValue dword(std::uint32_t v) {
    // The explicit length of 4 keeps the zero bytes: on a little-endian host 1 becomes 01 00 00
    // 00, which a plain C string would cut after the first byte.
    return RegValue{RegType::Dword, std::string(reinterpret_cast<const char*>(&v), 4)};
}

TEST_F(CpuAdviceOnSim, DualCcdX3dDesktop) {
    profile("x3d_dual");
    // An X3D processor counts as dual only above eight cores, and this profile reaches that only
    // on a host with nine threads or more. On a smaller host the class expected below would be
    // wrong.
    if (host_threads() < 9) GTEST_SKIP() << "the host has too few processors for two CCDs";
    // The names of both devices in the simulated probe, joined by a comma in the order the probe
    // lists them.
    const std::string installed =
        "Instalado: AMD 3D V-Cache Performance Optimizer, AMD PPM Provisioning File Driver";
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::vector<Check> checks;
    };
    // The checks are expected in a fixed order: driver, service, plan, Game Bar. In the last case
    // the unreadable probe makes driver and service count as absent but leaves Game Bar unknown,
    // while the plan is still read because powercfg is a separate source.
    const std::vector<Case> cases = {
        {"everything in place",
         [] {},
         {check(kDriver, true, installed), check(kService, true, "Estado: Running"),
          check(kPlan, true, "Activo: Equilibrado"), check(kGameBarCheck, true, kGameBarDetail)}},
        {"no chipset driver, no Game Bar",
         [&] {
             knob("chipset_driver", false);
             knob("gamebar", false);
         },
         {check(kDriver, false, kDriverMissing, std::string(kAmdChipsetDriversUrl)),
          check(kService, false, kNoService), check(kPlan, true, "Activo: Equilibrado"),
          check(kGameBarCheck, false, kGameBarDetail)}},
        {"the service stopped, on the engine's maximum plan",
         [&] {
             // The detail repeats the state exactly as the probe gave it, in lower case here.
             knob("vcache_service", "stopped");
             // Any active plan other than Balanced fails the check, the engine's own maximum plan
             // included, and its name is shown before the AMD explanation.
             active_plan("3f6e8a2c-1b4d-4e8f-9a0b-2c3d4e5f6a7b", "Vantrel - Maximum Performance");
         },
         {check(kDriver, true, installed), check(kService, false, "Estado: stopped"),
          check(kPlan, false, std::string("Activo: Vantrel - Maximum Performance") + kAmdPlan),
          check(kGameBarCheck, true, kGameBarDetail)}},
        {"the service running in another case; powercfg failing",
         [&] {
             // The state is compared without regard to case, yet shown in capitals as received.
             knob("vcache_service", "RUNNING");
             // A failing powercfg gives an unknown plan, not a wrong one.
             simwin::update_json(tmp / "power.json",
                                 [](json& s) { s["fail"] = "Error de acceso."; });
         },
         {check(kDriver, true, installed), check(kService, true, "Estado: RUNNING"),
          check(kPlan, std::nullopt, "No se pudo leer"),
          check(kGameBarCheck, true, kGameBarDetail)}},
        {"a probe that cannot be read",
         [&] { knob("probe_output", "Get-CimInstance : Acceso denegado."); },
         {check(kDriver, false, kDriverMissing, std::string(kAmdChipsetDriversUrl)),
          check(kService, false, kNoService), check(kPlan, true, "Activo: Equilibrado"),
          check(kGameBarCheck, std::nullopt, kGameBarDetail)}},
    };
    for (const Case& c : cases) {
        // Both files are reset before arrange runs. A plan or failure left in power.json, or a
        // knob left in machine.json, would otherwise carry over into the next case.
        std::filesystem::remove(tmp / "power.json");
        simwin::update_json(tmp / "machine.json", [](json& d) { d = {{"profile", "x3d_dual"}}; });
        c.arrange();
        const CpuAdvice a = advice();
        EXPECT_EQ(a.kind, CpuKind::DualCcdX3d) << c.what;
        EXPECT_EQ(a.label, "Ryzen X3D de doble CCD") << c.what;
        EXPECT_EQ(a.cpu_name, "AMD Ryzen 9 7950X3D 16-Core Processor") << c.what;
        EXPECT_FALSE(a.is_laptop) << c.what;
        // Battery state is reported for laptops only, so a desktop has no value even though its
        // probe answers with a battery status of 0.
        EXPECT_EQ(a.on_battery, std::nullopt) << c.what;
        // The advice against the maximum plan follows the processor class: it holds in every case
        // here, whether the driver, service and plan checks pass or not.
        EXPECT_TRUE(a.avoid_max_plan) << c.what;
        EXPECT_TRUE(a.summary.starts_with("Tu procesador tiene un CCD con 3D V-Cache")) << c.what;
        EXPECT_EQ(shown(a.checks), shown(c.checks)) << c.what;
    }
}

// An Intel hybrid laptop: Windows 11, Game Mode as the registry holds it, then the charger.
TEST_F(CpuAdviceOnSim, IntelHybridLaptop) {
    struct Case {
        const char* what;
        // Empty means the registry value is absent, which is not the same as a stored 0.
        std::optional<RegValue> game_mode;
        json probe;  // null: the profile's own answer
        std::optional<bool> on_battery;
        std::vector<Check> checks;
    };
    // Game Mode counts as off only when the value is a DWORD other than 1: 0 and 2 turn it off,
    // while a missing value or the text "0" leaves it on. Windows 11 begins at build 22000, so
    // 19045 fails. Battery status 1 means discharging, 2 means on the charger, and null leaves the
    // charger check unknown. Game Mode comes from the registry, so it is still judged when the
    // probe cannot be read.
    const std::vector<Case> cases = {
        {"on the charger, Game Mode value missing",
         std::nullopt,
         nullptr,
         false,
         {check(kWindows11, true, kWindows11Detail), check(kGameMode, true, kGameModeDetail),
          check(kCharger, true, kChargerDetail)}},
        {"Game Mode DWORD 1",
         dword(1),
         nullptr,
         false,
         {check(kWindows11, true, kWindows11Detail), check(kGameMode, true, kGameModeDetail),
          check(kCharger, true, kChargerDetail)}},
        {"Game Mode DWORD 0",
         dword(0),
         nullptr,
         false,
         {check(kWindows11, true, kWindows11Detail), check(kGameMode, false, kGameModeDetail),
          check(kCharger, true, kChargerDetail)}},
        {"Game Mode DWORD 2",
         dword(2),
         nullptr,
         false,
         {check(kWindows11, true, kWindows11Detail), check(kGameMode, false, kGameModeDetail),
          check(kCharger, true, kChargerDetail)}},
        {"Game Mode as the text \"0\" (not a DWORD: on)",
         platform::reg_sz("0"),
         nullptr,
         false,
         {check(kWindows11, true, kWindows11Detail), check(kGameMode, true, kGameModeDetail),
          check(kCharger, true, kChargerDetail)}},
        {"on battery, Windows 10",
         std::nullopt,
         {{"build", 19045}, {"battery_status", 1}},
         true,
         {check(kWindows11, false, kWindows11Detail), check(kGameMode, true, kGameModeDetail),
          check(kCharger, false, kChargerDetail)}},
        {"the first Windows 11 build, battery status unknown to the probe",
         std::nullopt,
         {{"build", 22000}, {"battery_status", nullptr}},
         std::nullopt,
         {check(kWindows11, true, kWindows11Detail), check(kGameMode, true, kGameModeDetail),
          check(kCharger, std::nullopt, kChargerDetail)}},
        {"a probe that cannot be read",
         dword(0),
         "[1,2,3]",
         std::nullopt,
         {check(kWindows11, std::nullopt, kWindows11Detail),
          check(kGameMode, false, kGameModeDetail), check(kCharger, std::nullopt, kChargerDetail)}},
    };
    for (const Case& c : cases) {
        // Drops the probe output of the previous case. The registry is not part of this file, so
        // game_mode has to run for each case too.
        simwin::update_json(tmp / "machine.json", [](json& d) { d = {{"profile", "laptop"}}; });
        game_mode(c.game_mode);
        // A text becomes the probe's output unchanged. "[1,2,3]" is valid JSON but has three
        // values where the list form needs five, so it counts as unreadable.
        if (c.probe.is_string()) {
            knob("probe_output", c.probe);
        } else if (c.probe.is_object()) {
            // A complete answer of a laptop on its charger with Windows 11, so that a case names
            // only the fields it changes.
            json p = {{"vcache_devices", json::array()},
                      {"vcache_service", ""},
                      {"gamebar", true},
                      {"battery_status", 2},
                      {"build", 22631}};
            // update overwrites a key even with null and does not remove it. In the build 22000
            // case battery_status therefore stays in the answer as null, while gamebar keeps its
            // true.
            p.update(c.probe);
            // The knob holds the text the probe prints, so the object has to be serialized first.
            knob("probe_output", p.dump());
        }
        const CpuAdvice a = advice();
        EXPECT_EQ(a.kind, CpuKind::IntelHybrid) << c.what;
        EXPECT_EQ(a.label, "Intel hibrido (nucleos P + E)") << c.what;
        EXPECT_EQ(a.cpu_name, "12th Gen Intel(R) Core(TM) i7-12700H") << c.what;
        EXPECT_TRUE(a.is_laptop) << c.what;
        EXPECT_EQ(a.on_battery, c.on_battery) << c.what;
        EXPECT_TRUE(a.avoid_max_plan) << c.what;
        EXPECT_EQ(shown(a.checks), shown(c.checks)) << c.what;
    }
}

// The laptop profile's battery through its knob.
TEST_F(CpuAdviceOnSim, TheLaptopsBatteryDischarging) {
    profile("laptop");
    // Here the simulated machine builds the probe's answer itself from the knob, instead of having
    // its whole output replaced.
    knob("battery_status", 1);
    const CpuAdvice a = advice();
    EXPECT_EQ(a.on_battery, true);
    // Calling back() on an empty list is undefined, so the test must stop here if there are no
    // checks. The charger check comes last.
    ASSERT_FALSE(a.checks.empty());
    EXPECT_EQ(shown({a.checks.back()}), shown({check(kCharger, false, kChargerDetail)}));
}

// Classes with no checks of their own: a desktop gets none, a laptop only the charger check.
TEST_F(CpuAdviceOnSim, ClassesWithoutChecksOfTheirOwn) {
    // An inventory that replaces the profile's hybrid Intel with a plain Ryzen but keeps the
    // laptop flag. The cases hold a pointer into this string, so it must outlive them.
    const std::string standard_laptop =
        R"({"cpu":{"name":"AMD Ryzen 7 5800H with Radeon Graphics","cores":8,"threads":16,)"
        R"("max_mhz":3201},"is_laptop":true})";
    struct Case {
        const char* profile;
        const char* inventory;  // null: the profile's
        CpuKind kind;
        const char* label;
        const char* summary;
        bool laptop;
    };
    const Case cases[] = {
        {"gaming", nullptr, CpuKind::SingleCcdX3d, "Ryzen X3D de un solo CCD",
         "Todos los nucleos tienen 3D V-Cache: no requiere aparcado de nucleos. Puedes usar "
         "cualquier perfil.",
         false},
        {"no_nvidia", nullptr, CpuKind::Standard, "Procesador estandar",
         "Sin requisitos especiales de planificacion.", false},
        {"nvidia_old", nullptr, CpuKind::Standard, "Procesador estandar",
         "Sin requisitos especiales de planificacion.", false},
        {"laptop", standard_laptop.c_str(), CpuKind::Standard, "Procesador estandar",
         "Sin requisitos especiales de planificacion.", true},
    };
    for (const Case& c : cases) {
        simwin::update_json(tmp / "machine.json", [&](json& d) {
            d = {{"profile", c.profile}};
            // Without this key the simulated machine answers with the profile's own inventory.
            if (c.inventory) d["hardware_output"] = c.inventory;
        });
        const CpuAdvice a = advice();
        EXPECT_EQ(a.kind, c.kind) << c.profile;
        EXPECT_EQ(a.label, c.label) << c.profile;
        EXPECT_EQ(a.summary, c.summary) << c.profile;
        EXPECT_EQ(a.is_laptop, c.laptop) << c.profile;
        // For these classes the flag depends on being a laptop alone, unlike the dual-CCD desktop,
        // where the processor class is enough to set it.
        EXPECT_EQ(a.avoid_max_plan, c.laptop) << c.profile;
        if (c.laptop) {
            // The laptop profile's probe reports battery status 2, so the answer is a definite
            // false, not an empty value.
            EXPECT_EQ(a.on_battery, false) << c.profile;
            EXPECT_EQ(shown(a.checks), shown({check(kCharger, true, kChargerDetail)})) << c.profile;
        } else {
            EXPECT_EQ(a.on_battery, std::nullopt) << c.profile;
            // An empty string from shown means that there are no checks at all.
            EXPECT_EQ(shown(a.checks), "") << c.profile;
        }
    }
}

// A failed inventory: a Standard processor with no name, no laptop check; the probe still runs.
TEST_F(CpuAdviceOnSim, AFailedInventory) {
    profile("laptop");
    // The profile is a laptop with a hybrid processor, so the Standard class and the false laptop
    // flag below can only come from the fallback.
    knob("hardware_output", "");
    const CpuAdvice a = advice();
    EXPECT_EQ(a.kind, CpuKind::Standard);
    EXPECT_EQ(a.cpu_name, "");
    EXPECT_FALSE(a.is_laptop);
    // The probe's battery status is not used once the inventory fails to say that this is a
    // laptop.
    EXPECT_EQ(a.on_battery, std::nullopt);
    EXPECT_FALSE(a.avoid_max_plan);
    EXPECT_TRUE(a.checks.empty());
}

// One inventory run, one probe run and one powercfg run per call.
TEST_F(CpuAdviceOnSim, RunsEachSourceOnce) {
    profile("x3d_dual");
    (void)advice();
    // advice() starts with an empty cache, so one PowerShell run reads the inventory and the other
    // is the probe. A third would mean that a source was asked twice.
    EXPECT_EQ(m.count_runs("powershell"), 2);
    EXPECT_EQ(m.count_runs("powercfg"), 1);
    // powercfg runs last, after both PowerShell runs, and its single argument only queries the
    // active plan.
    EXPECT_EQ(m.runs().back().args, std::vector<std::string>{"/getactivescheme"});
}

TEST(Probe, OutputForms) {
    struct Case {
        const char* what;
        const char* text;
        const char* read;  // the probe as JSON, or null when the text cannot be read
    };
    const char* full =
        R"({"vcache_devices":["A V-Cache"],"vcache_service":"Running","gamebar":true,)"
        R"("battery_status":2,"build":22631})";
    // A missing key and an explicit null both read as an empty field, so the two inputs share this
    // result.
    const char* missing =
        R"({"vcache_devices":null,"vcache_service":null,"gamebar":null,"battery_status":null,)"
        R"("build":null})";
    // The reader takes either an object with keys in any order or a list of exactly five values in
    // field order. Unknown keys are skipped, but a repeated key, a wrong type or a wrong count
    // rejects the whole probe, not just one field. Integers must fit 64 signed bits:
    // 9223372036854775807 is read and the next number is refused. 22631.0 is refused too, because
    // it is written with a fraction.
    const Case cases[] = {
        {"keys as written", full, full},
        {"keys in a hashtable's order",
         R"({"build":22631,"gamebar":true,"vcache_devices":["A V-Cache"],"battery_status":2,)"
         R"("vcache_service":"Running"})",
         full},
        {"the five values in field order", R"([["A V-Cache"],"Running",true,2,22631])", full},
        {"blanks and an unknown key",
         " {\"build\":22631,\"extra\":{\"x\":[1]},\"gamebar\":true,\"vcache_devices\":"
         "[\"A V-Cache\"],\"battery_status\":2,\"vcache_service\":\"Running\"}\r\n",
         full},
        {"every key missing", "{}", missing},
        {"every value null", "[null,null,null,null,null]", missing},
        {"negative and large integers", R"({"battery_status":-1,"build":9223372036854775807})",
         R"({"vcache_devices":null,"vcache_service":null,"gamebar":null,"battery_status":-1,)"
         R"("build":9223372036854775807})"},
        {"an integer beyond 64 signed bits", R"({"build":9223372036854775808})", nullptr},
        {"a number with a fraction", R"({"build":22631.0})", nullptr},
        {"a repeated key", R"({"build":22631,"build":19045})", nullptr},
        {"four values", R"([[],"",true,0])", nullptr},
        {"six values", R"([[],"",true,0,22631,1])", nullptr},
        {"one device as a bare text", R"({"vcache_devices":"A V-Cache"})", nullptr},
        {"a Game Bar flag as text", R"({"gamebar":"True"})", nullptr},
        {"nothing", "", nullptr},
        {"an error message", "Get-CimInstance : Acceso denegado.", nullptr},
    };
    for (const Case& c : cases) {
        const auto probe = parse_probe(c.text);
        // Stops at the first wrong outcome. When both sides agree on failure there is no value to
        // compare, hence the test below.
        ASSERT_EQ(static_cast<bool>(probe), c.read != nullptr) << c.what;
        if (probe) {
            // The fields are written back in their fixed order, which is why shuffled keys and the
            // list form give the same text as the full object.
            EXPECT_EQ(record_json::to_json(*probe), c.read) << c.what;
        }
    }
}

// What the simulated machine prints for the probe reads back as each profile has it.
TEST_F(CpuAdviceOnSim, TheSimulatedProbeOfEachProfile) {
    struct Case {
        const char* profile;
        const char* read;
    };
    // A machine without the devices or the service answers with an empty list and an empty text,
    // not null: nothing was found, as opposed to nothing being known. No host size check is
    // needed, since the probe carries no core count.
    const Case cases[] = {
        {"x3d_dual",
         R"({"vcache_devices":["AMD 3D V-Cache Performance Optimizer",)"
         R"("AMD PPM Provisioning File Driver"],"vcache_service":"Running","gamebar":true,)"
         R"("battery_status":0,"build":22631})"},
        {"laptop", R"({"vcache_devices":[],"vcache_service":"","gamebar":true,"battery_status":2,)"
                   R"("build":22631})"},
        {"nvidia_old",
         R"({"vcache_devices":[],"vcache_service":"","gamebar":true,"battery_status":0,)"
         R"("build":19045})"},
    };
    for (const Case& c : cases) {
        profile(c.profile);
        // The command's output goes to parse_probe unedited, so the simulated printer and the
        // reader are tested against each other.
        const auto out = run_powershell(m, cpu_probe_command());
        ASSERT_TRUE(out) << out.error();
        const auto probe = parse_probe(*out);
        ASSERT_TRUE(probe) << probe.error();
        EXPECT_EQ(record_json::to_json(*probe), c.read) << c.profile;
    }
}

// The result is compared as text because parsing it back would hide a change in the order of the
// keys.
TEST(CpuAdviceJson, KeysInOrderAndMissingValuesAsNull) {
    CpuAdvice a;
    a.kind = CpuKind::DualCcdX3d;
    a.label = "L";
    // The quotes in the name must come out escaped.
    a.cpu_name = "N \"x\"";
    a.is_laptop = true;
    a.on_battery = std::nullopt;
    a.avoid_max_plan = true;
    a.summary = "S";
    // One check with an unknown result and a link, one with a definite result and no link, so both
    // optional fields are written once as null and once with a value.
    a.checks = {check("A", std::nullopt, "d", "https://www.amd.com/x"), check("B", false, "e")};
    std::string out;
    write_cpu_advice_json(a, out);
    EXPECT_EQ(out, R"({"kind":"DualCcdX3d","label":"L","cpu_name":"N \"x\"","is_laptop":true,)"
                   R"("on_battery":null,"avoid_max_plan":true,"summary":"S","checks":[)"
                   R"({"name":"A","ok":null,"detail":"d","action_url":"https://www.amd.com/x"},)"
                   R"({"name":"B","ok":false,"detail":"e","action_url":null}]})");
}

}  // namespace
}  // namespace vantrel

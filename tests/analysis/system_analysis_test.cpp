// The whole-system analysis: each finding rule at its thresholds, the hogs, and the whole reply
// on a simulated machine (its order, its nulls and its JSON keys).
#include "analysis/system_analysis.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "monitor/hardware.h"
#include "platform/simwin/store.h"
#include "support/engine.h"
#include "support/snapshots.h"

namespace vantrel {
namespace {

using platform::VolumeInfo;

// Joins severity and title into one string so that a whole list can be compared at once, order
// included. The detail text is left out and needs its own check.
std::vector<std::string> titles(const std::vector<SystemFinding>& findings) {
    std::vector<std::string> out;
    for (const auto& f : findings) out.push_back(f.severity + " | " + f.title);
    return out;
}

TEST(CpuAdviceFindings, OnlyFailedChecksInCheckOrderHighWithAPlaceToFixIt) {
    CpuAdvice advice;
    advice.label = "AMD Ryzen X3D (1 CCD)";
    // The second field has three states, and only false makes a finding: an unreadable check is
    // not a failed one, even when it carries a link, as the last row shows. Among failed checks
    // the link decides the severity, high with one and medium without.
    advice.checks = {
        {"Driver V-Cache", false, "Falta el driver.", std::string(kAmdChipsetDriversUrl)},
        {"Plan de energia", std::nullopt, "No se pudo leer.", std::nullopt},
        {"Modo Juego", true, "Activo.", std::nullopt},
        {"Windows 11", false, "Windows 10.", std::nullopt},
        {"Cargador", std::nullopt, "Sin bateria.", std::string(kAmdChipsetDriversUrl)},
    };
    const auto f = cpu_advice_findings(advice);
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[0],
              (SystemFinding{"high", "AMD Ryzen X3D (1 CCD): Driver V-Cache", "Falta el driver."}));
    EXPECT_EQ(f[1], (SystemFinding{"medium", "AMD Ryzen X3D (1 CCD): Windows 11", "Windows 10."}));
    EXPECT_TRUE(cpu_advice_findings(CpuAdvice{}).empty());
}

// Shares are compared exactly: 10 % free is not below 10 %, 20 % is not below 20 %, whatever
// the sizes; the shown numbers are rounded, halves to the even neighbour.
TEST(DiskFindings, ThresholdsInWholeBytes) {
    constexpr std::uint64_t G = 1'000'000'000;
    struct Case {
        std::uint64_t total, free;
        std::string expected;  // "" for no finding
    };
    // The verdict comes from the bytes and the text from the rounded share, so they can seem to
    // disagree: one byte under a tenth still reads 10% but is already high. The second row is an
    // exact tenth of an uneven size, where an inexact division could land on the wrong side.
    const std::vector<Case> cases = {
        {100 * G, 10 * G, "medium | Disco C:\\ con poco espacio (10% libre)"},
        {123'456'789'010, 12'345'678'901, "medium | Disco C:\\ con poco espacio (10% libre)"},
        {100 * G, 10 * G - 1, "high | Disco C:\\ casi lleno (10% libre)"},
        {100 * G, 9'600'000'000, "high | Disco C:\\ casi lleno (10% libre)"},
        {100 * G, 9'500'000'000, "high | Disco C:\\ casi lleno (10% libre)"},   // 9.5 → 10
        {200 * G, 25 * G, "medium | Disco C:\\ con poco espacio (12% libre)"},  // 12.5 → 12
        {100 * G, 20 * G, ""},
        {100 * G, 20 * G - 1, "medium | Disco C:\\ con poco espacio (20% libre)"},
        {100 * G, 0, "high | Disco C:\\ casi lleno (0% libre)"},
        {G, 0, "high | Disco C:\\ casi lleno (0% libre)"},  // exactly the smallest size counted
        {G - 1, 0, ""},
        {512'000'000, 0, ""},
        {100 * G, 100 * G, ""},
    };
    for (const auto& c : cases) {
        const auto f = disk_findings({VolumeInfo{"C:\\", c.total, c.free}});
        const auto got = titles(f);
        // A volume without findings is compared as an empty string, which stands for no finding in
        // the table. Since only the first title is compared, the size check below is what catches
        // a volume reported both as medium and as high.
        EXPECT_EQ(got.empty() ? "" : got[0], c.expected) << c.total << " / " << c.free;
        EXPECT_LE(f.size(), 1u);
    }
}

TEST(DiskFindings, FreeGigabytesAndVolumeOrder) {
    // D: has 7.525 % free, shown as 8, and C: has 11.5 %, shown as 12 because the half goes to the
    // even number. E: is under the smallest size counted and gives nothing although it is full.
    // The findings keep the order of the input, not that of the letters or the severity.
    const auto f = disk_findings({
        VolumeInfo{"D:\\", 2'000'000'000'000, 150'500'000'000},  // 150.5 GB shown as 150
        VolumeInfo{"E:\\", 500'000'000, 0},
        VolumeInfo{"C:\\", 100'000'000'000, 11'500'000'000},  // 11.5 GB shown as 12
    });
    const std::string quedan =
        " GB. Poco espacio degrada el rendimiento de SSD, actualizaciones "
        "y archivos temporales del juego.";
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[0],
              (SystemFinding{"high", "Disco D:\\ casi lleno (8% libre)", "Quedan 150" + quedan}));
    EXPECT_EQ(f[1], (SystemFinding{"medium", "Disco C:\\ con poco espacio (12% libre)",
                                   "Quedan 12 GB; conviene mantener >20% libre en SSD."}));
}

TEST(StartupFinding, ThirteenEnabledEntries) {
    // The enabled entries come first and the disabled ones after them, each with its own name.
    auto entries = [](int enabled, int disabled) {
        std::vector<StartupItem> out;
        for (int i = 0; i < enabled + disabled; ++i) {
            StartupItem it;
            it.name = "App" + std::to_string(i);
            it.enabled = i < enabled;
            out.push_back(it);
        }
        return out;
    };
    EXPECT_FALSE(startup_finding({}));
    EXPECT_FALSE(startup_finding(entries(12, 0)));
    // Seventeen entries in all, but disabled ones don't count towards the limit. For the same
    // reason the title below says 13 and not 15.
    EXPECT_FALSE(startup_finding(entries(12, 5)));
    const auto f = startup_finding(entries(13, 2));
    ASSERT_TRUE(f);
    EXPECT_EQ(*f, (SystemFinding{"medium", "13 programas se inician con Windows",
                                 "Revisa los no esenciales en el asistente de optimizacion."}));
}

TEST(SnapshotFindings, TemperatureThenEachReasonButTheQuietOne) {
    struct Case {
        std::optional<float> cpu_temp;
        std::vector<std::string> reasons;
        std::vector<std::string> expected;
    };
    // A missing temperature gives an info finding ahead of the reasons. The quiet reason is
    // dropped in both its long and its short wording, also when it stands beside a real one, as in
    // the last case.
    const std::vector<Case> cases = {
        {52.0f, {"Sin alertas con los sensores disponibles"}, {}},
        {std::nullopt,
         {"Sin alertas con los sensores disponibles"},
         {"info | Temperatura de CPU no disponible"}},
        {52.0f,
         {"GPU muy caliente (85 C)", "RAM casi llena (93%)"},
         {"medium | GPU muy caliente (85 C)", "medium | RAM casi llena (93%)"}},
        {std::nullopt,
         {"CPU al 97%", "Sin alertas"},
         {"info | Temperatura de CPU no disponible", "medium | CPU al 97%"}},
    };
    for (const auto& c : cases) {
        // Starts from a complete sample and changes two fields, so that differences in the
        // findings come from these alone.
        Snapshot s = testing::sample();
        s.cpu_temp = c.cpu_temp;
        s.health.reasons = c.reasons;
        const auto f = snapshot_findings(s);
        EXPECT_EQ(titles(f), c.expected);
        for (const auto& one : f) {
            if (one.severity == "medium") {
                EXPECT_EQ(one.detail, "Detectado por la monitorizacion en tiempo real.");
            }
        }
    }
}

// The kind text follows can_close, so a test can't build a group where the two contradict each
// other.
ProcessGroup group(std::string name, float cpu, std::uint64_t mem_mb, bool can_close = true) {
    return ProcessGroup{std::move(name), 1, cpu, mem_mb, can_close ? "app" : "protected",
                        can_close};
}

TEST(SelectHogs, MoreThanFivePercentOrMoreThan800MbAndClosable) {
    // The first group sits exactly on both limits and stays out, while the next two each pass a
    // single limit by a little. The protected one is far over both and is still left out.
    const std::vector<ProcessGroup> rows = {
        group("edge", 5.0f, 800),
        group("teams", 5.0f, 801),
        group("obs", 5.01f, 10),
        group("idle", 0.0f, 0),
        group("msmpeng", 40.0f, 4000, false),
        group("chrome", 1.0f, 2500),
    };
    std::vector<std::string> names;
    for (const auto& g : select_hogs(rows)) names.push_back(g.name);
    // The selection keeps the order of the input: chrome uses the most memory and comes last.
    // Sorting by weight and the cut to ten show up in the whole analysis, not here.
    EXPECT_EQ(names, (std::vector<std::string>{"teams", "obs", "chrome"}));
}

// The whole command on a simulated machine.
class Analyze : public testing::SimEngine {
  protected:
    // Runs the command afresh on each call, with the engine's hardware state and the live state as
    // they are at that moment. A test must therefore set up the machine and the live state before
    // calling it.
    SystemAnalysis run() { return analyze_system(machine, engine.hardware, live()); }
    // Replaces the whole volume list of the simulated machine; an empty array leaves it without
    // disks to judge.
    void volumes(const nlohmann::json& list) {
        simwin::write_file_atomic(machine.dir() / "volumes.json",
                                  nlohmann::json{{"volumes", list}}.dump());
    }
};

TEST_F(Analyze, BeforeTheFirstTickAndWithAFailingInventory) {
    // Empty inventory output makes the hardware query fail, while the rest of the machine goes on
    // answering.
    simwin::update_json(machine.dir() / "machine.json",
                        [](nlohmann::json& d) { d["hardware_output"] = ""; });
    volumes(nlohmann::json::array());
    const SystemAnalysis a = run();
    EXPECT_FALSE(a.hardware);
    EXPECT_FALSE(a.snapshot);
    EXPECT_TRUE(a.hogs.empty());
    EXPECT_FALSE(a.tweaks.empty());
    // Having no snapshot yet is different from having one without a temperature: the first must
    // not produce the missing-temperature finding, nor any other drawn from live data.
    for (const auto& f : a.findings) {
        EXPECT_NE(f.title, "Temperatura de CPU no disponible");
        EXPECT_NE(f.detail, "Detectado por la monitorizacion en tiempo real.");
    }

    // The ordered form keeps the keys as they were written; plain nlohmann::json would sort them
    // and hide a change of order.
    const auto doc = nlohmann::ordered_json::parse(write_system_analysis_json(a));
    std::vector<std::string> keys;
    for (const auto& [k, v] : doc.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"hardware", "tweaks", "findings", "hogs", "snapshot",
                                              "cpu"}));
    EXPECT_TRUE(doc["hardware"].is_null());
    EXPECT_TRUE(doc["snapshot"].is_null());
    EXPECT_EQ(doc["hogs"], nlohmann::ordered_json::array());
    // Comparing dumps also compares the order of the inner keys, while parsing both sides first
    // removes differences in spacing.
    EXPECT_EQ(doc["tweaks"].dump(),
              nlohmann::ordered_json::parse(write_tweaks_json(a.tweaks)).dump());
    std::string cpu;
    write_cpu_advice_json(a.cpu, cpu);
    EXPECT_EQ(doc["cpu"].dump(), nlohmann::ordered_json::parse(cpu).dump());

    // The next call finds the inventory again: nothing of a failure is kept.
    simwin::update_json(machine.dir() / "machine.json",
                        [](nlohmann::json& d) { d.erase("hardware_output"); });
    const SystemAnalysis again = run();
    ASSERT_TRUE(again.hardware);
    std::string hw;
    write_hardware_json(*again.hardware, hw);
    const std::string text = write_system_analysis_json(again);
    // This compares the raw text, so the inventory has to be embedded exactly as its own writer
    // produces it, as the first key and with the tweaks right after it.
    EXPECT_TRUE(text.starts_with("{\"hardware\":" + hw + ",\"tweaks\":")) << text.substr(0, 300);
}

TEST_F(Analyze, FindingsInRuleOrderAndTheTenHeaviestHogs) {
    // C: has 8 % free, which is high, and D: exactly 10 %, which is still medium.
    volumes(nlohmann::json::array({
        {{"mount_point", "C:\\"}, {"total_bytes", 500'000'000'000}, {"free_bytes", 40'000'000'000}},
        {{"mount_point", "D:\\"},
         {"total_bytes", 1'000'000'000'000},
         {"free_bytes", 100'000'000'000}},
    }));
    // Enough enabled start-up entries for the finding, whatever the machine starts with.
    const std::size_t have = read_startup_entries(machine).size();
    // Fills up to 14 entries and adds none if the machine already has that many. One more than the
    // 13 needed leaves room for one disabled entry.
    for (std::size_t i = have; i < 14; ++i) {
        const std::string name = "Ayudante" + std::to_string(i);
        ASSERT_TRUE(machine.registry()
                        .set(platform::RegRoot::CurrentUser,
                             R"(Software\Microsoft\Windows\CurrentVersion\Run)", name,
                             platform::reg_sz("C:\\" + name + ".exe"))
                        .ok());
    }
    // Counted again through the same reader because the machine's own entries may include disabled
    // ones, and the exact number appears in the expected title.
    std::size_t enabled = 0;
    for (const auto& e : read_startup_entries(machine)) enabled += e.enabled ? 1 : 0;
    ASSERT_GE(enabled, 13u);

    Snapshot s = testing::sample();
    s.cpu_temp = std::nullopt;
    s.health.reasons = {"RAM casi llena (93%)"};
    // Stands in for a sampler tick: the analysis takes its snapshot from here and its process
    // groups from the list filled below.
    live().latest = s;
    // Fifteen selected groups among others, memory not in order.
    for (int i = 0; i < 15; ++i) {
        // As 7 and 15 share no factor, i * 7 % 15 takes each value from 0 to 14 once. The sizes
        // are therefore 900 to 2300 MB in steps of 100 without repeats, but shuffled: 900, 1600,
        // 2300, 1500 and so on. All are above 800 MB, so memory alone selects them with the CPU at
        // 0.
        live().process_groups.push_back(group(
            "app" + std::to_string(i), 0.0f, 900 + static_cast<std::uint64_t>((i * 7) % 15) * 100));
        live().process_groups.push_back(group("small" + std::to_string(i), 1.0f, 100));
    }
    // The heaviest group of all, but it can't be closed; if it were let through, it would take
    // first place among the hogs.
    live().process_groups.push_back(group("antivirus", 90.0f, 9000, false));

    const SystemAnalysis a = run();
    const std::size_t cpu_count = cpu_advice_findings(a.cpu).size();
    // The number of CPU findings depends on the simulated machine, so it is worked out from the
    // advice in the reply. The other five are two disks, one for start-up, one for the temperature
    // and one health reason.
    ASSERT_EQ(a.findings.size(), cpu_count + 5);
    const std::vector<SystemFinding> cpu_part(a.findings.begin(),
                                              a.findings.begin() + static_cast<long>(cpu_count));
    EXPECT_EQ(cpu_part, cpu_advice_findings(a.cpu));
    const std::vector<SystemFinding> rest(a.findings.begin() + static_cast<long>(cpu_count),
                                          a.findings.end());
    // The order is that of the rules and not of severity: the info about the temperature comes
    // before a medium finding.
    EXPECT_EQ(titles(rest),
              (std::vector<std::string>{
                  "high | Disco C:\\ casi lleno (8% libre)",
                  "medium | Disco D:\\ con poco espacio (10% libre)",
                  "medium | " + std::to_string(enabled) + " programas se inician con Windows",
                  "info | Temperatura de CPU no disponible",
                  "medium | RAM casi llena (93%)",
              }));

    ASSERT_EQ(a.hogs.size(), 10u);
    for (std::size_t i = 0; i < a.hogs.size(); ++i) {
        // Heaviest first, from 2300 down to 1400 MB; the five selected groups from 900 to 1300 MB
        // fall outside the ten. Distinct sizes leave no ties that could make the order uncertain.
        EXPECT_EQ(a.hogs[i].mem_mb, 2300 - 100 * i) << i;
    }
    ASSERT_TRUE(a.snapshot);
    // Compared through their JSON form, which covers the fields that the reply shows.
    EXPECT_EQ(testing::json_of(*a.snapshot), testing::json_of(s));

    // The live state is only copied.
    EXPECT_EQ(live().process_groups.size(), 31u);
    // Fifteen large groups, fifteen small ones and the protected one make the 31 above. Sorting or
    // cutting the live list itself, or moving the snapshot out of it, would show in these two
    // checks.
    EXPECT_TRUE(live().latest);
}

}  // namespace
}  // namespace vantrel

#include "monitor/sensors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <thread>

#include "monitor/companion.h"
#include "platform/simwin/machine.h"
#include "platform/simwin/store.h"
#include "state/live_state.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace vantrel {
namespace {

using simwin::SimMachine;

// Fills the row in member order: identifier, name, sensor type, value. The picking tests depend on
// the identifier's prefix as much as on the name.
SensorRow row(const char* id, const char* name, const char* type, double v) {
    return {id, name, type, v};
}

TEST(PickTemperatures, NamedCpuRowFirstElseTheHottest) {
    SensorReadings r;
    r.temp_source = "kept";
    r.gpu3d = 12.0f;
    // The rows mix several devices and sensor types, so one call has to sort them by identifier
    // prefix, type and name together.
    pick_cpu_temperature(r,
                         {row("/amdcpu/0/temperature/2", "Core (Tctl/Tdie)", "Temperature", 63.25),
                          row("/amdcpu/0/temperature/0", "Package", "Temperature", 70.0),
                          row("/amdcpu/0/power/0", "Package", "Power", 54.1),
                          row("/nvme/0/temperature/0", "Composite", "Temperature", 45),
                          row("/hdd/1/temperature/0", "Temperature", "Temperature", 38),
                          row("/lpc/nct/temperature/0", "CPU", "Temperature", 99),
                          row("/gpu-amd/0/temperature/1", "GPU Hot Spot", "Temperature", 80),
                          row("/gpu-amd/0/temperature/0", "GPU Core", "Temperature", 66),
                          row("/gpu-amd/0/power/0", "GPU Package", "Power", 150),
                          row("/gpu-nvidia/0/temperature/0", "GPU Core", "Temperature", 50)});
    // The /lpc row is the hottest at 99 and is even named CPU, but its identifier does not carry a
    // processor's prefix, so it takes no part.
    EXPECT_EQ(r.cpu_temp, 63.25f);  // "Tctl" came before "Package"
    EXPECT_EQ(r.cpu_power_w, 54.1f);
    EXPECT_EQ(r.disk_temp, 45.0f);
    // GPU Core gives 66 although the Hot Spot row comes earlier and is hotter at 80. The later
    // /gpu-nvidia row at 50 does not replace it.
    EXPECT_EQ(r.gpu_temp, 66.0f);
    EXPECT_EQ(r.gpu_power_w, 150.0f);
    // The source and the counter set before the call survive it: picking fills in temperatures and
    // powers, and the caller stays responsible for naming the source.
    EXPECT_EQ(r.temp_source, "kept");
    EXPECT_EQ(r.gpu3d, 12.0f);

    // No named CPU row: the hottest; a NaN is passed over unless it is alone.
    pick_cpu_temperature(r, {row("/intelcpu/0/temperature/1", "Core #1", "Temperature", 55),
                             row("/intelcpu/0/temperature/2", "Core #2", "Temperature", NAN),
                             row("/intelcpu/0/temperature/3", "Core #3", "Temperature", 61)});
    // Comparisons with NaN are false, so a NaN taken as the running maximum would hide the 61 that
    // follows it.
    EXPECT_EQ(r.cpu_temp, 61.0f);
    // The values from the first call are gone: a record that is reused does not keep power, disk
    // or GPU figures that the new rows lack.
    EXPECT_FALSE(r.cpu_power_w || r.disk_temp || r.gpu_temp || r.gpu_power_w);
    pick_cpu_temperature(r, {row("/intelcpu/0/temperature/2", "Core", "Temperature", NAN)});
    EXPECT_TRUE(r.cpu_temp && std::isnan(*r.cpu_temp));
    // Prefixes and types are compared exactly.
    pick_cpu_temperature(r, {row("/AMDCPU/0/temperature/0", "Package", "Temperature", 50),
                             row("/amdcpu/0/temperature/0", "Package", "temperature", 50)});
    // This also shows that the NaN of the previous call is cleared when no row matches.
    EXPECT_FALSE(r.cpu_temp);
}

TEST(SensorOutput, ReadsTheScriptsObject) {
    auto o = parse_sensor_output(
        "{\"lhm\":[{\"Identifier\":\"/amdcpu/0/power/"
        "0\",\"Name\":\"Package\",\"SensorType\":\"Power\","
        "\"Value\":54.1},{\"Identifier\":\"i\",\"Name\":\"n\",\"SensorType\":\"Temperature\"},"
        "{\"Identifier\":\"i\",\"Name\":\"n\",\"SensorType\":\"Temperature\",\"Value\":null,"
        "\"Min\":3}],"
        "\"gpu3d\":37.5,\"vram_mb\":2048,\"other\":[1]}");
    ASSERT_TRUE(o);
    // The parser keeps all three entries, with or without a value, and ignores members it does not
    // know, such as Min and other. Leaving out the valueless ones is the job of sensor_rows.
    ASSERT_EQ(o->lhm->size(), 3u);
    EXPECT_EQ(sensor_rows(*o->lhm).size(), 1u);  // entries without a value give no row
    EXPECT_EQ(o->gpu3d, 37.5);
    EXPECT_FALSE(o->acpi);
    // Whitespace around the object is accepted, which matters because the script's output ends
    // with a line break.
    EXPECT_EQ(parse_sensor_output(" {\"acpi\":41.5} ")->acpi, 41.5);
    // A null member reads the same as a missing one and does not make the output invalid.
    EXPECT_FALSE(parse_sensor_output("{\"acpi\":null,\"lhm\":null}")->lhm);

    // One bad member refuses the whole output instead of yielding the readable rest. The cases
    // cover trailing text, wrong types, a missing SensorType, a root that is not an object, empty
    // text and a repeated key.
    for (const char* bad : {"{\"acpi\":41.5} trailing", "{\"acpi\":\"41\"}", "{\"lhm\":{}}",
                            "{\"lhm\":[{\"Identifier\":\"i\",\"Name\":\"n\"}]}",
                            "{\"lhm\":[{\"Identifier\":1,\"Name\":\"n\",\"SensorType\":\"t\"}]}",
                            "{\"lhm\":[{\"Identifier\":\"i\",\"Name\":\"n\",\"SensorType\":\"t\","
                            "\"Value\":\"NaN\"}]}",
                            "[]", "", "{\"gpu3d\":1,\"gpu3d\":2}"}) {
        EXPECT_FALSE(parse_sensor_output(bad)) << bad;
    }
}

TEST(SensorScript, CountersOnlyWithoutNvidiaSmi) {
    const std::string with = sensor_script(false);
    const std::string without = sensor_script(true);
    EXPECT_TRUE(with.starts_with(
        "$r=@{}; try{ $r.lhm=@(Get-CimInstance -Namespace root/LibreHardwareMonitor "));
    EXPECT_NE(with.find("}catch{} }; try{ $u=@{}; Get-CimInstance "
                        "Win32_PerfFormattedData_GPUPerformanceCounters_GPUEngine "),
              std::string::npos);
    EXPECT_EQ(with.find("Get-Counter"), std::string::npos);
    EXPECT_TRUE(with.ends_with(
        "$r.vram_mb=[math]::Round($m.Maximum/1MB) } }catch{}; ConvertTo-Json -Compress "
        "-Depth 4 -InputObject $r"));
    EXPECT_EQ(without.find("GPUPerformanceCounters"), std::string::npos);
    EXPECT_TRUE(
        without.ends_with("}catch{} }; ; ConvertTo-Json -Compress -Depth 4 -InputObject $r"));
}

// Builds the companion's file text. The sensors argument is inserted as raw JSON, so callers can
// pass malformed or wrongly typed content.
std::string helper_json(std::int64_t ts, const std::string& sensors, bool pawnio = true) {
    return std::string("{\"pawnio\":") + (pawnio ? "true" : "false") +
           ",\"admin\":true,\"ts\":" + std::to_string(ts) + ",\"sensors\":" + sensors + "}";
}

TEST(SensorsJson, FreshForLessThanTenSecondsAndOnlyPositiveValuesCount) {
    constexpr std::int64_t now = 1'800'000'000'000;
    const std::string two =
        "[{\"Identifier\":\"/amdcpu/0/temperature/2\",\"Name\":\"Core "
        "(Tctl/Tdie)\",\"SensorType\":\"Temperature\","
        "\"Value\":58.0},{\"Identifier\":\"a\",\"Name\":\"b\",\"SensorType\":\"Power\",\"Value\":0}"
        ","
        "{\"Identifier\":\"a\",\"Name\":\"b\",\"SensorType\":\"Power\",\"Value\":-3},"
        "{\"Identifier\":\"a\",\"Name\":\"b\",\"SensorType\":\"Power\",\"Value\":null},"
        "{\"Identifier\":\"a\",\"Name\":\"b\",\"SensorType\":\"Power\"},"
        "{\"Identifier\":\"/amdcpu/0/power/"
        "0\",\"Name\":\"Package\",\"SensorType\":\"Power\",\"Value\":35.2}]";
    // An age of 9,999 ms is the oldest still accepted; the check on 10,000 ms below fixes the
    // limit as exclusive.
    auto h = parse_sensors_json(helper_json(now - 9'999, two), now);
    ASSERT_TRUE(h);
    EXPECT_TRUE(h->pawnio);
    EXPECT_TRUE(h->admin);
    // Of six entries two remain, 58.0 and 35.2. Those with 0, -3, null or no value are dropped one
    // by one without spoiling the file.
    ASSERT_EQ(h->sensors.size(), 2u);
    EXPECT_EQ(h->sensors[1].value, 35.2);
    EXPECT_FALSE(parse_sensors_json(helper_json(now - 10'000, two), now));
    // A stamp even one millisecond ahead of the clock is refused, so a file dated in the future
    // cannot pass as fresh until the clock catches up.
    EXPECT_FALSE(parse_sensors_json(helper_json(now + 1, two), now));
    EXPECT_TRUE(parse_sensors_json(helper_json(now, two), now));
    // The three leading bytes are a UTF-8 byte order mark, which must be skipped before the JSON
    // is parsed.
    EXPECT_TRUE(parse_sensors_json("\xEF\xBB\xBF" + helper_json(now, "[]"), now));
    // An empty list is a valid file with no sensors, distinct from the empty result for a refused
    // one.
    EXPECT_EQ(parse_sensors_json(helper_json(now, "[]"), now)->sensors.size(), 0u);
    // Subtracting this stamp from now would overflow a signed 64-bit integer, so the age check has
    // to cope with the extreme and still refuse it.
    EXPECT_FALSE(parse_sensors_json(helper_json(INT64_MIN, "[]"), now));

    // The entry whose sensors member is an object has a current stamp, so its type alone gets it
    // refused. Text after the object, a cut-off object and empty input are refused as well.
    for (const std::string& bad :
         {std::string("{\"pawnio\":true,\"admin\":true,\"sensors\":[]}"),
          std::string("{\"pawnio\":true,\"admin\":true,\"ts\":1.5e12,\"sensors\":[]}"),
          std::string("{\"pawnio\":1,\"admin\":true,\"ts\":0,\"sensors\":[]}"),
          std::string("{\"pawnio\":true,\"admin\":true,\"ts\":") + std::to_string(now) +
              ",\"sensors\":{}}",
          helper_json(now, "[]") + "x", std::string("{\"pawnio\":true"), std::string()}) {
        EXPECT_FALSE(parse_sensors_json(bad, now)) << bad;
    }
}

// Each test gets its own directory and machine, so no companion file exists until a test writes
// one and the run counts start at zero.
class SensorCycle : public ::testing::Test {
  protected:
    testing::TempDir tmp;
    SimMachine m{tmp.path()};

    // Uses the real clock because read_sensors_once takes no time argument; a fixed stamp would be
    // refused as stale or as lying in the future.
    void write_companion(const std::string& sensors) {
        const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
        testing::write_file(sensors_json_path(m), helper_json(now, sensors));
    }
    // Replaces the rows that the simulated script reports as LibreHardwareMonitor's, taking effect
    // from the next cycle.
    void set_lhm(const nlohmann::json& lhm) {
        simwin::update_json(m.dir() / "machine.json", [&](nlohmann::json& d) { d["lhm"] = lhm; });
    }
};

const char* kCompanionSensors =
    "[{\"Identifier\":\"/intelcpu/0/temperature/0\",\"Name\":\"CPU "
    "Package\",\"SensorType\":\"Temperature\","
    "\"Value\":58.0},{\"Identifier\":\"/intelcpu/0/power/0\",\"Name\":\"CPU "
    "Package\",\"SensorType\":\"Power\","
    "\"Value\":35.2}]";

TEST_F(SensorCycle, CompanionDataWithNvidiaRunsNoScript) {
    write_companion(kCompanionSensors);
    const auto r = read_sensors_once(m, true);
    EXPECT_EQ(r.cpu_temp, 58.0f);
    EXPECT_EQ(r.cpu_power_w, 35.2f);
    EXPECT_EQ(r.temp_source, "Sensores avanzados de Vantrel");
    EXPECT_FALSE(r.gpu3d || r.vram_mb);
    // The companion covers the temperatures and nvidia-smi the GPU, so starting PowerShell would
    // add nothing.
    EXPECT_EQ(m.count_runs("powershell"), 0);
}

TEST_F(SensorCycle, CompanionDataWithoutNvidiaTakesOnlyTheCountersFromTheScript) {
    write_companion(kCompanionSensors);
    const auto r = read_sensors_once(m, false);
    EXPECT_EQ(r.cpu_temp, 58.0f);  // not the script's ACPI value
    EXPECT_EQ(r.temp_source, "Sensores avanzados de Vantrel");
    EXPECT_TRUE(r.gpu3d);
    EXPECT_TRUE(r.vram_mb);
    EXPECT_NE(m.runs().back().args.back().find("GPUPerformanceCounters"), std::string::npos);
}

// Without nvidia-smi the GPU's use and memory come from its performance counters, in any display
// language, and beside an integrated GPU the use is the busiest engine's, not a sum of them.
TEST_F(SensorCycle, GpuCountersInAnyLanguageAndTheBusiestEngine) {
    const std::string igpu = "luid_0x00000000_0x0000C2F5_phys_0";
    const std::string dgpu = "luid_0x00000000_0x0000C2F6_phys_0";
    const nlohmann::json engines = nlohmann::json::array({
        {{"name", "pid_1204_" + igpu + "_eng_0_engtype_3D"}, {"utilization", 30}},
        {{"name", "pid_1204_" + dgpu + "_eng_0_engtype_3D"}, {"utilization", 5}},
        {{"name", "pid_20001_" + dgpu + "_eng_0_engtype_3D"}, {"utilization", 80}},
        {{"name", "pid_20001_" + dgpu + "_eng_1_engtype_Copy"}, {"utilization", 10}},
    });
    const nlohmann::json memory = nlohmann::json::array({
        {{"name", igpu}, {"dedicated", 300.0 * 1024 * 1024}},
        {{"name", dgpu}, {"dedicated", 6000.0 * 1024 * 1024}},
    });
    for (const char* language : {"en", "es"}) {
        simwin::update_json(m.dir() / "machine.json", [&](nlohmann::json& d) {
            d["language"] = language;
            d["gpu_engines"] = engines;
            d["gpu_memory"] = memory;
        });
        const auto r = read_sensors_once(m, false);
        EXPECT_EQ(r.gpu3d, 85.0f) << language;  // the discrete GPU's 3D engine: 80 + 5
        EXPECT_EQ(r.vram_mb, 6000u) << language;
    }
}

TEST_F(SensorCycle, LibreHardwareMonitorThenTheThermalZone) {
    // The machine's ACPI zone reads 3012 tenths of a kelvin.
    auto r = read_sensors_once(m, true);
    EXPECT_EQ(r.cpu_temp, 28.1f);
    EXPECT_EQ(r.temp_source, "WMI ACPI (zona termica; puede no ser la temperatura del CPU)");
    EXPECT_FALSE(r.gpu3d);
    EXPECT_EQ(m.runs().back().args.back().find("GPUPerformanceCounters"), std::string::npos);

    set_lhm(nlohmann::json::array({{{"Identifier", "/amdcpu/0/temperature/2"},
                                    {"Name", "Core (Tctl/Tdie)"},
                                    {"SensorType", "Temperature"},
                                    {"Value", 63.25}},
                                   {{"Identifier", "/nvme/0/temperature/0"},
                                    {"Name", "Composite"},
                                    {"SensorType", "Temperature"},
                                    {"Value", 41}}}));
    r = read_sensors_once(m, true);
    EXPECT_EQ(r.cpu_temp, 63.25f);
    EXPECT_EQ(r.disk_temp, 41.0f);
    EXPECT_EQ(r.temp_source, "LibreHardwareMonitor");

    // A companion file whose sensors all read 0 counts as absent.
    write_companion(
        "[{\"Identifier\":\"/amdcpu/0/temperature/"
        "2\",\"Name\":\"Tctl\",\"SensorType\":\"Temperature\","
        "\"Value\":0}]");
    EXPECT_EQ(read_sensors_once(m, true).temp_source, "LibreHardwareMonitor");
}

TEST_F(SensorCycle, ScriptOutputsRoundTheirCounters) {
    struct Case {
        const char* out;
        std::optional<std::uint64_t> vram;
        std::optional<float> gpu3d;
        std::optional<float> cpu;
        const char* source;
    };
    // An empty pair of braces means no reading, while a plain 0 is a reading of zero. VRAM is
    // brought into the unsigned range: -1 becomes 0, 12.7 loses its fraction and 1e30 stops at
    // UINT64_MAX. The limits must be applied before the conversion, as converting an out-of-range
    // double to an integer is undefined in C++.
    const Case cases[] = {
        {"{\"acpi\":41.5}",
         {},
         {},
         41.5f,
         "WMI ACPI (zona termica; puede no ser la temperatura del CPU)"},
        {"{\"lhm\":[],\"acpi\":27.8}",
         {},
         {},
         27.8f,
         "WMI ACPI (zona termica; puede no ser la temperatura del CPU)"},
        {"{\"vram_mb\":-1,\"gpu3d\":100}", 0, 100.0f, {}, ""},
        {"{\"vram_mb\":12.7}", 12, {}, {}, ""},
        {"{\"vram_mb\":1e30}", UINT64_MAX, {}, {}, ""},
        {"{\"acpi\":41.5} trailing", {}, {}, {}, ""},
        {"{}", {}, {}, {}, ""},
    };
    for (const auto& c : cases) {
        const std::string out = c.out;
        // The text is captured by value, so the registered program does not refer to a string that
        // dies with this iteration.
        m.add_program("powershell", [out](SimMachine&, const std::vector<std::string>&) {
            platform::ProgramExit e;
            e.exit_code = 0;
            e.out = out + "\r\n";
            return e;
        });
        const auto r = read_sensors_once(m, false);
        EXPECT_EQ(r.vram_mb, c.vram) << c.out;
        EXPECT_EQ(r.gpu3d, c.gpu3d) << c.out;
        EXPECT_EQ(r.cpu_temp, c.cpu) << c.out;
        EXPECT_EQ(r.temp_source, c.source) << c.out;
    }
}

// A hanging script is ended at its time limit; the cycle's record is what it had by then.
TEST_F(SensorCycle, AHangingScriptEndsAtItsTimeLimit) {
    write_companion(kCompanionSensors);
    // No delay value means the program never answers by itself. Passing false below makes the
    // cycle need the script in spite of the companion data.
    m.set_program_delay("powershell", std::nullopt);
    const auto start = std::chrono::steady_clock::now();
    const auto r = read_sensors_once(m, false);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, kSensorScriptTimeout);
    // Without its limit the hang would last a minute on this machine; the script is not tried
    // again in the same cycle.
    EXPECT_LT(took, std::chrono::seconds(30));
    EXPECT_EQ(m.count_runs("powershell"), 1);
    // The companion's temperature outlives the failed script; just the counters are lacking.
    EXPECT_EQ(r.cpu_temp, 58.0f);
    EXPECT_FALSE(r.gpu3d);
}

// The loop's first cycle runs as soon as it starts and publishes its readings at its end; the
// pause comes after each cycle's work (a slow script delays the next cycle by its own length),
// and a stop ends the loop with the cycle under way. What the loop asks of its pause is seen, not
// how long a busy machine takes over it.
TEST(SensorLoop, FirstCycleAtOnceThenThePauseAfterTheWork) {
    using Clock = std::chrono::steady_clock;
    constexpr auto kWork = std::chrono::milliseconds(300);
    struct Cycle {
        Clock::time_point started;  // when its script began
        std::size_t pauses_before;
    };
    struct Asked {
        Clock::time_point until, called;
        bool published;  // the cycle's readings were in the shared state
    };
    testing::TempDir tmp;
    SimMachine m(tmp.path());
    auto live = std::make_shared<LiveState>();
    std::mutex mutex;
    std::vector<Cycle> cycles;
    std::vector<Asked> asked;
    m.add_program("powershell", [&](SimMachine&, const std::vector<std::string>&) {
        {
            std::lock_guard lock(mutex);
            cycles.push_back({Clock::now(), asked.size()});
        }
        std::this_thread::sleep_for(kWork);
        platform::ProgramExit e;
        e.exit_code = 0;
        e.out = "{\"acpi\":41.5}\r\n";
        return e;
    });
    // The first pause as asked; the second lasts until the stop, so no third cycle can come.
    const Pause recording = [&](Clock::time_point until, std::stop_token stop) {
        bool published = false;
        {
            std::lock_guard lock(live->sensor_readings_mutex);
            published = live->sensor_readings.cpu_temp == 41.5f;
        }
        std::size_t n = 0;
        {
            std::lock_guard lock(mutex);
            asked.push_back({until, Clock::now(), published});
            n = asked.size();
        }
        return pause_until(n == 1 ? until : Clock::time_point::max(), stop);
    };
    const auto seen = [&] {
        std::lock_guard lock(mutex);
        return cycles.size();
    };
    std::jthread loop([&](std::stop_token stop) { sensor_loop(m, live, stop, recording); });
    ASSERT_TRUE(testing::eventually([&] { return seen() >= 2; }));
    loop.request_stop();
    loop.join();  // the stop ends the pause at once

    ASSERT_EQ(cycles.size(), 2u);
    ASSERT_GE(asked.size(), 1u);
    EXPECT_EQ(cycles[0].pauses_before, 0u) << "the first cycle comes before any pause";
    EXPECT_TRUE(asked[0].published);
    EXPECT_GE(asked[0].until, cycles[0].started + kWork + kSensorPause);
    EXPECT_LE(asked[0].until, asked[0].called + kSensorPause);
    EXPECT_GE(cycles[1].started, asked[0].until);
    EXPECT_EQ(cycles[1].pauses_before, 1u);
}

}  // namespace
}  // namespace vantrel

#include "drivers/inventory.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <ctime>
#include <map>

#include "core/record_json.h"
#include "platform/simwin/drivers.h"
#include "platform/simwin/machine.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

using nlohmann::json;
using std::chrono::days;
using std::chrono::sys_days;

const sys_days kToday = sys_days(std::chrono::year(2025) / 3 / 1);

std::string date_of(int age) {
    const std::chrono::year_month_day ymd{kToday - days(age)};
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
    return buf;
}

json row(std::string device, std::string cls, std::string date, bool is_signed = true,
         std::string maker = "Maker", std::string version = "1.0") {
    return {{"device", device}, {"manufacturer", maker}, {"version", version}, {"date", date},
            {"class", cls},     {"signed", is_signed},   {"signer", "S"}};
}

DriverEntry one(const json& r) {
    auto list = read_driver_list(json::array({r}).dump(), kToday);
    EXPECT_TRUE(list.ok()) << list.error();
    EXPECT_EQ(list->size(), 1u);
    return list->at(0);
}

TEST(DriverStatus, AgeBoundariesByCategory) {
    struct Case {
        std::string cls;
        std::optional<int> age;  // none: the date text below
        std::string date;
        bool is_signed;
        std::int64_t age_days;
        std::string status;
    };
    const Case cases[] = {
        {"NET", 0, "", true, 0, "Al dia (por antiguedad)"},
        {"NET", 0, "", false, 0, "Sin firma"},
        {"NET", -1, "", true, -1, "Fecha desconocida"},
        {"NET", -10, "", false, -10, "Fecha desconocida"},
        {"DISPLAY", 180, "", true, 180, "Al dia (por antiguedad)"},
        {"DISPLAY", 181, "", true, 181, "Revisar (GPU > 6 meses)"},
        {"DISPLAY", 1000, "", true, 1000, "Revisar (GPU > 6 meses)"},
        {"MEDIA", 540, "", true, 540, "Al dia (por antiguedad)"},
        {"MEDIA", 541, "", true, 541, "Revisar"},
        {"MEDIA", 900, "", true, 900, "Revisar"},
        {"MEDIA", 901, "", true, 901, "Antiguo (> 2.5 anos)"},
        {"USB", 2000, "", false, 2000, "Sin firma"},
        {"NET", std::nullopt, "", false, -1, "Fecha desconocida"},
        {"NET", std::nullopt, "2024-13-01", true, -1, "Fecha desconocida"},
        {"NET", std::nullopt, "2024-02-30", true, -1, "Fecha desconocida"},
        {"NET", std::nullopt, "2024-02-01x", true, -1, "Fecha desconocida"},
        {"NET", std::nullopt, " 2024-02-01", true, -1, "Fecha desconocida"},
        {"NET", std::nullopt, "24-02-01", true, -1, "Fecha desconocida"},
        // Calendar dates only: a leap day counts as one day.
        {"NET", std::nullopt, "2024-02-29", true, 366, "Al dia (por antiguedad)"},
    };
    for (const auto& c : cases) {
        const auto e = one(row("D", c.cls, c.age ? date_of(*c.age) : c.date, c.is_signed));
        EXPECT_EQ(e.age_days, c.age_days) << c.cls << " " << (c.age ? *c.age : 0) << c.date;
        EXPECT_EQ(e.status, c.status) << c.cls << " " << (c.age ? *c.age : 0) << c.date;
    }
}

TEST(DriverCategory, ByTheWholeClassInAnyCase) {
    const std::pair<const char*, const char*> cases[] = {
        {"DISPLAY", "GPU"}, {"Display", "GPU"},         {"SYSTEM", "Chipset"},
        {"hdc", "Chipset"}, {"Processor", "Chipset"},   {"MEDIA", "Audio"},
        {"NET", "Red"},     {"Bluetooth", "Bluetooth"}, {"USB", "Otros"},
        {"NVME", "Otros"},  {"DISPLAYS", "Otros"},      {"", "Otros"},
    };
    for (const auto& [cls, cat] : cases) EXPECT_EQ(driver_category(cls), cat) << cls;
}

TEST(NvidiaVersion, OnlyForNvidiaGraphicsFromTheLastFiveDigits) {
    struct Case {
        std::string cls, maker, version, expected;
    };
    const Case cases[] = {
        {"DISPLAY", "NVIDIA", "31.0.15.6094", "560.94"},
        {"DISPLAY", "NVIDIA Corporation", "32.0.15.6094", "560.94"},
        {"Display", "nvidia", "27.21.14.5671", "456.71"},
        {"DISPLAY", "NVIDIA", "1.2.3", ""},
        {"DISPLAY", "NVIDIA", "1.0.0123", "1.23"},
        {"DISPLAY", "NVIDIA", "1.10456", "104.56"},
        {"DISPLAY", "NVIDIA", "0.0.00012", ".12"},
        {"DISPLAY", "Advanced Micro Devices, Inc.", "31.0.21912.14", ""},
        {"MEDIA", "NVIDIA", "1.3.40.14", ""},
        {"DISPLAY", "NV\u0130DIA", "31.0.15.6094", ""},
        {"DISPLAY", "GeForce by Nvidia Corp", "31.0.15.6094", "560.94"},
        // Five characters, not bytes.
        {"DISPLAY", "NVIDIA", "1.2.3.ñ4567", "ñ45.67"},
    };
    for (const auto& c : cases) {
        const auto e = one(row("D", c.cls, date_of(1), true, c.maker, c.version));
        EXPECT_EQ(e.vendor_version, c.expected) << c.maker << " " << c.version;
    }
}

TEST(DriverList, SortedByBytesThenAdjacentRepeatsDropped) {
    const json rows = json::array({
        row("b", "NET", date_of(1), true, "M", "1"),
        row("Zeta", "MEDIA", date_of(1)),
        row("a", "USB", date_of(1)),
        row("B", "NET", date_of(1), true, "M", "1"),
        row("Pad", "BLUETOOTH", date_of(1)),
        row("Cpu", "PROCESSOR", date_of(1), true, "M", "1"),
        row("Cpu", "PROCESSOR", date_of(1), true, "M", "2"),
        row("Cpu", "PROCESSOR", date_of(1), true, "M", "1"),
        row("Gpu", "DISPLAY", date_of(1), true, "M", "7"),
        row("Gpu", "DISPLAY", date_of(1), true, "Other maker", "7"),
        row("Alpha", "Audio class", date_of(1)),
    });
    auto list = read_driver_list(rows.dump(), kToday);
    ASSERT_TRUE(list.ok()) << list.error();
    std::vector<std::string> got;
    for (const auto& e : *list) got.push_back(e.category + "/" + e.device + "/" + e.version);
    const std::vector<std::string> expected = {
        "Audio/Zeta/1.0", "Bluetooth/Pad/1.0", "Chipset/Cpu/1", "Chipset/Cpu/2", "Chipset/Cpu/1",
        "GPU/Gpu/7",      "Otros/Alpha/1.0",   "Otros/a/1.0",   "Red/B/1",       "Red/b/1",
    };
    EXPECT_EQ(got, expected);
    // The first of a run of repeats stays.
    EXPECT_EQ((*list)[5].manufacturer, "M");
}

TEST(DriverList, TheReaderIsStrict) {
    const json good = row("D", "NET", date_of(1));
    auto without = [&](const char* key) {
        json r = good;
        r.erase(key);
        return json::array({r}).dump();
    };
    struct Case {
        std::string output;
        std::string error_start;  // empty: read
    };
    const std::string long_text = "[" + std::string(300, ' ') + "x";
    const Case cases[] = {
        {"", ""},
        {" \r\n\t", ""},
        {"[]", ""},
        {"  " + json::array({good}).dump() + "\r\n", ""},
        // Computed keys may come and are replaced; unknown keys are skipped; any key order.
        {R"([{"age_days":5,"status":"x","signer":"S","signed":true,"class":"NET","date":"","version":"1","manufacturer":"M","device":"D","extra":[1]}])",
         ""},
        {without("signer"), "json: missing field `signer`"},
        {without("device"), "json: missing field `device`"},
        {R"([{"device":"D","device":"E","manufacturer":"M","version":"1","date":"","class":"NET","signed":true,"signer":""}])",
         "json: "},
        {R"([{"device":"D","manufacturer":"M","version":1,"date":"","class":"NET","signed":true,"signer":""}])",
         "json: invalid type"},
        {R"([{"device":"D","manufacturer":"M","version":"1","date":"","class":"NET","signed":"yes","signer":""}])",
         "json: invalid type"},
        {json(good).dump(), "json: "},
        {"[1]", "json: "},
        {json::array({good}).dump() + " x", "json: "},
    };
    for (const auto& c : cases) {
        auto r = read_driver_list(c.output, kToday);
        if (c.error_start.empty()) {
            EXPECT_TRUE(r.ok()) << c.output << ": " << r.error();
        } else {
            ASSERT_FALSE(r.ok()) << c.output;
            EXPECT_TRUE(r.error().starts_with(c.error_start)) << r.error();
            EXPECT_TRUE(r.error().ends_with(": " + c.output.substr(0, 200))) << r.error();
        }
    }
    // The first 200 characters of the output, not bytes.
    const std::string wide = "[" + std::string(150, ' ') + std::string("ñ") + std::string(100, 'x');
    auto r = read_driver_list(wide, kToday);
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().ends_with(": " + wide.substr(0, 201))) << r.error();
}

class DriversOnTheMachine : public ::testing::Test {
  protected:
    testing::TempDir tmp;
    simwin::SimMachine m{tmp.path() / "sim"};
};

// The profile's drivers as PowerShell 5.1 prints them: keys in no fixed order, escapes for
// quote, ampersand and angle brackets, classes outside the nine and nameless devices left out.
TEST_F(DriversOnTheMachine, TheProfileReadsThroughTheScript) {
    auto r = drivers_list(m);
    ASSERT_TRUE(r.ok()) << r.error();
    const std::string text = record_json::to_json(*r);
    const json list = json::parse(text);
    ASSERT_TRUE(list.is_array());
    std::map<std::string, json> by_device;
    for (const auto& e : list) by_device[e["device"]] = e;

    const json& gpu = by_device.at("NVIDIA GeForce RTX 4070");
    EXPECT_EQ(gpu["vendor_version"], "560.94");
    EXPECT_EQ(gpu["category"], "GPU");
    EXPECT_EQ(gpu["age_days"], 40);
    EXPECT_EQ(gpu["status"], "Al dia (por antiguedad)");
    EXPECT_EQ(by_device.at("AMD Radeon(TM) Graphics")["status"], "Revisar (GPU > 6 meses)");
    EXPECT_EQ(by_device.at("Realtek's Audio Console & <Effects>")["category"], "Audio");
    EXPECT_EQ(by_device.at("Virtual Audio Cable")["status"], "Sin firma");
    EXPECT_EQ(by_device.at("Microsoft Streaming Service Proxy")["status"], "Fecha desconocida");
    EXPECT_EQ(by_device.at("Microsoft Streaming Service Proxy")["date"], "");
    EXPECT_EQ(by_device.count("Generic PnP Monitor"), 0u);
    EXPECT_EQ(by_device.count(""), 0u);
    // Every logical processor reports the same driver: one entry.
    int processors = 0;
    for (const auto& e : list)
        processors += e["device"].get<std::string>().find("Ryzen") != std::string::npos;
    EXPECT_EQ(processors, 1);
    // The engine writes its own key order, whatever order PowerShell printed.
    EXPECT_TRUE(
        text.starts_with("[{\"device\":\"Microsoft Streaming Service Proxy\",\"manufacturer\":"))
        << text.substr(0, 80);
}

// A driver's date is a UTC midnight; an NVMe controller's class is SCSIAdapter. In zones on
// either side of UTC each driver shows the day it carries and the age counted from it.
TEST_F(DriversOnTheMachine, DatesAreTheDriversOwnDayInEveryZoneAndNvmeControllersAreListed) {
    const char* old_tz = std::getenv("TZ");
    const std::string kept = old_tz ? old_tz : "";
    for (const char* zone : {"America/Bogota", "America/Los_Angeles", "UTC", "Asia/Tokyo"}) {
        ::setenv("TZ", zone, 1);
        ::tzset();
        auto r = drivers_list(m);
        ASSERT_TRUE(r.ok()) << zone << ": " << r.error();
        const json list = json::parse(record_json::to_json(*r));
        std::map<std::string, json> by_device;
        for (const auto& e : list) by_device[e["device"]] = e;
        const auto now = std::chrono::system_clock::now();
        const sys_days today = std::chrono::floor<days>(now + m.utc_offset(now));
        const std::chrono::year_month_day ymd{today - days(40)};
        char want[16];
        std::snprintf(want, sizeof want, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                      static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
        const json& gpu = by_device.at("NVIDIA GeForce RTX 4070");
        EXPECT_EQ(gpu["date"], want) << zone;
        EXPECT_EQ(gpu["age_days"], 40) << zone;
        ASSERT_EQ(by_device.count("Samsung NVMe Controller"), 1u) << zone;
        EXPECT_EQ(by_device.at("Samsung NVMe Controller")["age_days"], 700) << zone;
        EXPECT_EQ(by_device.count("Standard NVM Express Controller"), 1u) << zone;
    }
    if (old_tz) {
        ::setenv("TZ", kept.c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
}

TEST_F(DriversOnTheMachine, NoMatchingDriverGivesAnEmptyList) {
    simwin::set_pnp_drivers(m, {{"Monitor", "M", "1", 1, "MONITOR", true, ""}});
    auto r = drivers_list(m);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(record_json::to_json(*r), "[]");
}

}  // namespace
}  // namespace vantrel

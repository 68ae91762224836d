/*
 * Checks how a machine inventory is obtained: GPU names are turned into vendor tags, inventory
 * JSON is read and written, and gather_hardware ties these to one PowerShell run. The reader and
 * writer tests work on plain strings and need no machine. The Inventory tests run against a
 * simulated machine, whose PowerShell answer comes from its profile or from text put into
 * machine.json. A good answer stays in the HardwareCache and ends further runs, while a failure
 * leaves it empty, so run counts tell the two apart.
 */
#include "monitor/hardware.h"

#include <gtest/gtest.h>

#include "platform/simwin/machine.h"
#include "platform/simwin/powershell/cim.h"
#include "platform/simwin/store.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

using simwin::SimMachine;

// The groups are tried in a fixed order and case is ignored: "Radeon with Intel inside" is AMD
// although it also names Intel. The position of "ATI" matters, since "ATI Mobility" is AMD but a
// name that merely ends in it is "Otro".
TEST(GpuVendorTag, FirstMatchingGroupWins) {
    struct Case {
        const char* name;
        const char* tag;
    };
    const Case cases[] = {
        {"NVIDIA GeForce RTX 4070", "NVIDIA"},
        {"gEfOrCe GTX 970", "NVIDIA"},
        {"Quadro P2000", "NVIDIA"},
        {"AMD Radeon RX 6700 XT", "AMD"},
        {"Radeon with Intel inside", "AMD"},
        {"ATI Mobility", "AMD"},
        {"Something ATI", "Otro"},
        {"Intel(R) UHD Graphics 770", "Intel"},
        {"Monarch Virtual Display", "Intel"},  // "arc" inside a word
        {"Microsoft Basic Display Adapter", "Otro"},
        {"\u00c9CRAN GEFORCE", "NVIDIA"},
        {"", "Otro"},
    };
    for (const auto& c : cases) EXPECT_EQ(gpu_vendor_tag(c.name), c.tag) << c.name;
}

TEST(HardwareReader, AnyKeyOrderUnknownKeysSkippedDefaultsForMissingFields) {
    // A struct may arrive as an object or as an array of its fields in order. Here cpu gives only
    // three of four values, so max_mhz falls back to 0, and the nested value under the unknown key
    // `extra` must be skipped whole for the rest to parse.
    auto h = parse_hardware_json(
        "{\"is_laptop\":true,\"gpus\":[{\"vram_mb\":8192,\"name\":\"G\",\"vendor\":\"x\",\"extra\":"
        "[1,{}]}],"
        "\"cpu\":[\"CPU\",8,16],\"whatever\":null,\"ram_modules\":[[16384,3200,\"K\"]]}");
    ASSERT_TRUE(h.ok()) << h.error();
    EXPECT_TRUE(h->is_laptop);
    ASSERT_EQ(h->gpus.size(), 1u);
    EXPECT_EQ(h->gpus[0].vram_mb, 8192u);
    EXPECT_EQ(h->gpus[0].date, "");
    EXPECT_EQ(h->cpu.name, "CPU");
    EXPECT_EQ(h->cpu.threads, 16u);
    EXPECT_EQ(h->cpu.max_mhz, 0u);
    EXPECT_EQ(h->ram_modules[0].manufacturer, "K");
    EXPECT_TRUE(h->disks.empty());

    auto empty = parse_hardware_json(" {} ");
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(empty->cpu.cores, 0u);
}

TEST(HardwareReader, RefusesWhatIsNotAnInventory) {
    // Each text breaks one rule: trailing text, a negative or fractional number, an exponent, null
    // for a string, a repeated key, an array that is too long, or a number for a bool. 4294967296
    // and 18446744073709551616 are one above the u32 and u64 maximum.
    const char* cases[] = {
        "",
        "{} x",
        "{\"gpus\":[{\"refresh\":-1}]}",
        "{\"gpus\":[{\"name\":null}]}",
        "{\"cpu\":{\"cores\":1.0}}",
        "{\"cpu\":{\"cores\":1e2}}",
        "{\"cpu\":{\"cores\":4294967296}}",
        "{\"ram_total_mb\":18446744073709551616}",
        "{\"os\":\"a\",\"os\":\"b\"}",
        "{\"gpus\":{\"name\":\"x\"}}",
        "{\"cpu\":[\"a\",1,2,3,4]}",
        "{\"is_laptop\":1}",
        "[]x",
        "\"text\"",
    };
    for (const char* c : cases) EXPECT_FALSE(parse_hardware_json(c).ok()) << c;
    EXPECT_NE(parse_hardware_json("{\"os\":\"a\",\"os\":\"b\"}").error().find("`os`"),
              std::string::npos);
    // The largest u32 and u64 values are still read, which puts the limits exactly between these
    // numbers and the two refused above.
    EXPECT_TRUE(parse_hardware_json(
                    "{\"cpu\":{\"cores\":4294967295},\"ram_total_mb\":18446744073709551615}")
                    .ok());
    // The texts name the place of a nested value.
    const std::pair<const char*, const char*> texts[] = {
        {"{\"gpus\":[{},{\"refresh\":-1}]}",
         "invalid value: integer `-1`, expected u32 at `gpus[1].refresh`"},
        {"{\"cpu\":[\"a\",1,2,3,4]}",
         "invalid length 5, expected struct CpuInfo with 4 elements at `cpu`"},
        {"{\"ram_modules\":[[1,2,\"K\"]],\"disks\":[{\"size_gb\":1.5}]}",
         "invalid type: floating point `1.5`, expected u64 at `disks[0].size_gb`"},
        {"\"text\"", "invalid type: string \"text\", expected struct HardwareInfo"},
    };
    for (const auto& [json, error] : texts) {
        auto r = parse_hardware_json(json);
        // error() is asked for only after a failure; a text that is read by mistake yields
        // "<read>", which matches no expected message and so fails the comparison.
        EXPECT_EQ(r.ok() ? "<read>" : r.error(), error) << json;
    }
}

TEST(HardwareJson, NeverNullKeysInOrder) {
    HardwareInfo h;
    // These braces fill the structs by position, so reordering fields in the header changes what
    // this test writes. Every value differs from its neighbours, which makes swapped keys show up
    // in the exact comparison below.
    h.cpu = {"C", 8, 16, 4201};
    h.gpus = {{"G", "NVIDIA", "1.2", "2024-01-01", 144, 8192}};
    h.ram_total_mb = 31866;
    h.ram_modules = {{16384, 6000, "K"}};
    h.disks = {{"D", "SSD", 1863}};
    h.os = "W";
    h.os_build = "22631";
    h.is_laptop = true;
    std::string out;
    write_hardware_json(h, out);
    EXPECT_EQ(
        out,
        "{\"cpu\":{\"name\":\"C\",\"cores\":8,\"threads\":16,\"max_mhz\":4201},\"gpus\":[{\"name\":"
        "\"G\","
        "\"vendor\":\"NVIDIA\",\"driver\":\"1.2\",\"date\":\"2024-01-01\",\"refresh\":144,\"vram_"
        "mb\":8192}],"
        "\"ram_total_mb\":31866,\"ram_modules\":[{\"capacity_mb\":16384,\"speed_mhz\":6000,"
        "\"manufacturer\":\"K\"}],\"disks\":[{\"name\":\"D\",\"media\":\"SSD\",\"size_gb\":1863}],"
        "\"os\":\"W\","
        "\"os_build\":\"22631\",\"board_vendor\":\"\",\"board_model\":\"\",\"system_vendor\":\"\","
        "\"system_model\":\"\",\"is_laptop\":true}");
    // Empty lists are written as [] and missing numbers as 0, so a consumer of the JSON can
    // iterate without checking for null.
    std::string none;
    write_hardware_json(HardwareInfo{}, none);
    EXPECT_NE(none.find("\"gpus\":[],\"ram_total_mb\":0,\"ram_modules\":[],\"disks\":[]"),
              std::string::npos);
}

// Every test gets its own directory, machine and empty cache. tmp must stay declared before m,
// because m is built from its path and members are constructed in declaration order.
class Inventory : public ::testing::Test {
  protected:
    testing::TempDir tmp;
    SimMachine m{tmp.path()};
    HardwareCache cache;

    // Fixes the text PowerShell prints for the inventory script, overriding the profile until
    // print_profile erases the key again.
    void print(const std::string& output) {
        simwin::update_json(m.dir() / "machine.json",
                            [&](nlohmann::json& d) { d["hardware_output"] = output; });
    }
    void print_profile() {
        simwin::update_json(m.dir() / "machine.json",
                            [](nlohmann::json& d) { d.erase("hardware_output"); });
    }
};

TEST_F(Inventory, TheProfileIsReadTaggedAndCachedForTheProcess) {
    auto h = gather_hardware(m, cache);
    ASSERT_TRUE(h.ok()) << h.error();
    EXPECT_EQ(h->cpu.name, "AMD Ryzen 7 7800X3D 8-Core Processor");
    ASSERT_EQ(h->gpus.size(), 2u);
    EXPECT_EQ(h->gpus[0].vendor, "NVIDIA");
    EXPECT_EQ(h->gpus[0].refresh, 165u);
    EXPECT_EQ(h->gpus[1].vendor, "AMD");
    EXPECT_EQ(m.count_runs("powershell"), 1);
    const std::string script = m.runs().back().args.back();
    EXPECT_NE(
        script.find("ConvertTo-Json -Compress -Depth 6 -InputObject (& { \n$cpu=Get-CimInstance "
                    "Win32_Processor | Select-Object -First 1\n"),
        std::string::npos);
    EXPECT_TRUE(script.ends_with(" is_laptop=($bat -gt 0)\n}\n })"));

    // Later calls answer the kept inventory without PowerShell, even when the machine changes.
    simwin::set_machine_profile(m, "laptop");
    auto again = gather_hardware(m, cache);
    EXPECT_EQ(again->cpu.name, h->cpu.name);
    EXPECT_EQ(m.count_runs("powershell"), 1);
}

TEST_F(Inventory, AFailureIsNotKeptAndQuotesTheFirst200Characters) {
    // The opening {"os":" is 7 characters and the x run 190, so the 200-character limit falls
    // after the third two-byte letter, at byte 203. A cut at 200 bytes would split the second such
    // letter.
    std::string long_output = "{\"os\":\"" + std::string(190, 'x');
    for (int i = 0; i < 30; ++i) long_output += "\u00e9";
    long_output += "\",\"cpu\":null}";
    print(long_output);
    auto bad = gather_hardware(m, cache);
    ASSERT_FALSE(bad.ok());
    EXPECT_TRUE(bad.error().starts_with(
        "json: invalid type: null, expected struct CpuInfo at `cpu`: {\"os\":\"xxx"))
        << bad.error();
    // The first ": {" in the message is where the quoted output begins; adding 2 skips the colon
    // and the space but keeps the brace.
    const std::string quoted = bad.error().substr(bad.error().find(": {") + 2);
    EXPECT_EQ(quoted, long_output.substr(0, 7 + 190 + 3 * 2));  // 200 characters, not bytes

    print("");
    EXPECT_TRUE(gather_hardware(m, cache).error().starts_with("json: "));
    print_profile();
    simwin::set_machine_profile(m, "laptop");
    auto good = gather_hardware(m, cache);
    ASSERT_TRUE(good.ok());
    EXPECT_TRUE(good->is_laptop);
    EXPECT_EQ(good->gpus[0].vendor, "Intel");
    // The null cpu, the empty output and the good answer cost one run each: neither failure was
    // cached.
    EXPECT_EQ(m.count_runs("powershell"), 3);
}

TEST_F(Inventory, APowerShellFailureIsPassedOnUnchanged) {
    // Replaces the machine's PowerShell with one that exits with 1. The message keeps the exit
    // code and the trimmed error text, and gets no "json: " prefix because no output was parsed.
    m.add_program("powershell", [](SimMachine&, const std::vector<std::string>&) {
        platform::ProgramExit r;
        r.exit_code = 1;
        r.err = "  CIM no disponible  \r\n";
        return r;
    });
    auto h = gather_hardware(m, cache);
    ASSERT_FALSE(h.ok());
    EXPECT_EQ(h.error(), "powershell (codigo Some(1)): CIM no disponible");
}

}  // namespace
}  // namespace vantrel

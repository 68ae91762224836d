/*
 * Checks how a processor is sorted into a class that decides its scheduling advice. The first test
 * gives classify_cpu names and core counts directly. The others put a profile or a broken
 * inventory on the simulated machine and call detect_cpu_kind, which returns the class together
 * with the laptop flag.
 */
#include "cpu/cpu_kind.h"

#include <gtest/gtest.h>

#include "platform/simwin/machine.h"
#include "platform/simwin/powershell/cim.h"
#include "platform/simwin/store.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

TEST(ClassifyCpu, NamesAndCoreCounts) {
    struct Case {
        const char* name;
        std::uint32_t cores;
        CpuKind kind;
    };
    const Case cases[] = {
        // 3D V-Cache: the core count tells one CCD from two, whatever the maker.
        {"AMD Ryzen 7 7800X3D 8-Core Processor", 8, CpuKind::SingleCcdX3d},
        {"AMD Ryzen 9 7950X3D 16-Core Processor", 16, CpuKind::DualCcdX3d},
        {"amd ryzen 9 7900x3d 12-core processor", 12, CpuKind::DualCcdX3d},
        {"AMD Ryzen 7 5800X3D 8-Core Processor", 9, CpuKind::DualCcdX3d},
        {"Intel X3D", 0, CpuKind::SingleCcdX3d},
        // Core Ultra by name; 12th to 14th generation model numbers.
        {"Intel(R) Core(TM) Ultra 7 155H", 16, CpuKind::IntelHybrid},
        {"Intel Core Ultra 9 285K", 24, CpuKind::IntelHybrid},
        {"12th Gen Intel(R) Core(TM) i7-12700K", 12, CpuKind::IntelHybrid},
        {"13th Gen Intel(R) Core(TM) i5-13400F", 10, CpuKind::IntelHybrid},
        {"Intel(R) Core(TM) i9-14900HX", 24, CpuKind::IntelHybrid},
        {"Intel(R)Core(TM)i7-12700", 12, CpuKind::IntelHybrid},   // cut at parentheses
        {"Intel Core\u00a0i7-12700K", 12, CpuKind::IntelHybrid},  // and Unicode blanks
        {"\u0131ntel \u01317-12700k", 12, CpuKind::IntelHybrid},  // full upper-casing
        {"Core I-12345", 4, CpuKind::IntelHybrid},
        // Other generations and forms.
        {"Intel(R) Core(TM) i7-10700K CPU @ 3.80GHz", 8, CpuKind::Standard},
        {"Intel(R) Core(TM) i5-1135G7 @ 2.40GHz", 4, CpuKind::Standard},
        {"Intel(R) Core(TM) i7-9700K CPU @ 3.60GHz", 8, CpuKind::Standard},
        {"Intel(R) Core(TM) i7-127000K", 12, CpuKind::Standard},  // six digits
        {"Intel(R) Core(TM) i7-1270", 12, CpuKind::Standard},     // four digits
        {"Intel Core x7-12700K", 12, CpuKind::Standard},          // not an I
        {"Intel Core I-1", 2, CpuKind::Standard},
        {"Intel Core I7-1-12700", 2, CpuKind::Standard},  // the first hyphen counts
        {"Intel Core I7_12700K", 12, CpuKind::Standard},  // no hyphen
        {"Genuine i7-12700K", 12, CpuKind::Standard},     // neither Intel nor Core
        {"AMD Ryzen 5 5600X 6-Core Processor", 6, CpuKind::Standard},
        {"", 0, CpuKind::Standard},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(classify_cpu(c.name, c.cores), c.kind) << c.name << " / " << c.cores;
    }
}

// The class and the laptop flag come from the simulated machine's inventory.
TEST(DetectCpuKind, FromTheInventoryOfEachProfile) {
    testing::TempDir tmp;
    simwin::SimMachine m(tmp.path());
    // One entry of cpu_times is not a processor, so it is left out.
    const std::uint64_t threads = m.cpu_times().size() - 1;
    struct Case {
        const char* profile;
        CpuKind kind;
        bool laptop;
    };
    const Case cases[] = {
        {"gaming", CpuKind::SingleCcdX3d, false},
        {"x3d_dual", threads >= 9 ? CpuKind::DualCcdX3d : CpuKind::SingleCcdX3d, false},
        {"laptop", CpuKind::IntelHybrid, true},
        {"no_nvidia", CpuKind::Standard, false},
        {"nvidia_old", CpuKind::Standard, false},
    };
    for (const Case& c : cases) {
        simwin::set_machine_profile(m, c.profile);
        // A new cache for each profile, so that the inventory of the previous one cannot answer
        // for it.
        HardwareCache cache;
        EXPECT_EQ(detect_cpu_kind(m, cache), std::make_pair(c.kind, c.laptop)) << c.profile;
    }
}

TEST(DetectCpuKind, AFailedInventoryIsAStandardDesktop) {
    testing::TempDir tmp;
    simwin::SimMachine m(tmp.path());
    // The laptop profile would give a hybrid class and a true flag, so the result below shows that
    // nothing of it is used when its inventory is not JSON.
    simwin::set_machine_profile(m, "laptop");
    simwin::update_json(tmp / "machine.json",
                        [](nlohmann::json& d) { d["hardware_output"] = "WARNING: no CIM"; });
    HardwareCache cache;
    EXPECT_EQ(detect_cpu_kind(m, cache), std::make_pair(CpuKind::Standard, false));
}

}  // namespace
}  // namespace vantrel

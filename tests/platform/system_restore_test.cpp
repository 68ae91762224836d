// System Restore of the simulated machine as a person or an end-to-end test changes it: its
// state file, edited between runs, is what the next script sees.
#include "platform/simwin/system_restore.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/programs.h"
#include "platform/simwin/machine.h"
#include "platform/simwin/store.h"
#include "support/temp_dir.h"
#include "tweaks/restore_point.h"

namespace vantrel {
namespace {

using namespace std::chrono;

// Each test gets its own directory and its own machine. The members depend on their order: the
// directory exists before the machine that lives in it, the machine before the path taken from it,
// and destruction runs the other way.
class SimRestore : public ::testing::Test {
  protected:
    testing::TempDir tmp;
    simwin::SimMachine m{tmp.path() / "sim"};
    std::filesystem::path file = m.dir() / "restore.json";

    // Runs the real restore point script for drive C: through the machine's own powershell,
    // elevated first. If the run yields anything but a program exit, std::get throws and the test
    // fails there.
    platform::ProgramExit checkpoint(const std::string& description) {
        m.set_elevated(true);
        auto r = m.run("powershell", powershell_arguments(elevated_in_place_script(
                                         restore_point_script("C:\\", description))));
        return std::get<platform::ProgramExit>(r);
    }
};

TEST_F(SimRestore, TheStateFileIsReadAtEveryRunAndNumbersAreNeverReused) {
    const std::string hour_ago = simwin::wmi_date(m.now() - hours(1));
    // The last number used, 9, is above the highest listed, 7, as if later points had been
    // deleted. The next point must therefore be 10, not 8.
    simwin::write_file_atomic(file, nlohmann::json{{"protection", {{"C:", true}, {"E:", false}}},
                                                   {"points",
                                                    {{{"SequenceNumber", 7},
                                                      {"Description", "Windows Update"},
                                                      {"CreationTime", hour_ago},
                                                      {"RestorePointType", 18}}}},
                                                   {"last_sequence", 9}}
                                        .dump());

    // The throttle is on unless the file says otherwise: a warning nobody sees, no point.
    auto throttled = checkpoint("Vantrel: Manual");
    EXPECT_EQ(throttled.exit_code, 1u);
    EXPECT_NE(throttled.err.find(simwin::kNoRestorePoint), std::string::npos) << throttled.err;
    // The one point is the seeded one.
    ASSERT_EQ(simwin::restore_points(m).size(), 1u);

    // The same machine goes on, so this edit counts only if the file is read again. With the list
    // emptied, last_sequence alone still tells that 9 was used.
    simwin::update_json(file, [](nlohmann::json& s) {
        s["throttle"] = false;
        s["points"] = nlohmann::json::array();
    });
    // The clock is read on both sides of the run, so the creation time has to fall between two
    // known texts.
    const std::string earliest = simwin::wmi_date(m.now());
    auto made = checkpoint("Vantrel: Manual");
    const std::string latest = simwin::wmi_date(m.now());
    EXPECT_EQ(made.exit_code, 0u) << made.err;
    const auto points = simwin::restore_points(m);
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(points[0].sequence, 10);
    EXPECT_EQ(points[0].description, "Vantrel: Manual");
    EXPECT_EQ(points[0].type, 12);
    // Dates in UTC, written alike, compare as texts.
    EXPECT_LE(earliest, points[0].creation_time);
    EXPECT_LE(points[0].creation_time, latest);
    // The drive is found whatever its case. False means listed but off; a drive not listed gives
    // nullopt.
    EXPECT_EQ(simwin::restore_protection(m, "e:"), false);
    EXPECT_EQ(simwin::restore_protection(m, "Z:"), std::nullopt);
}

TEST_F(SimRestore, APointDatedLaterThanNowThrottlesAsOnWindows) {
    // The last argument is an age, so minus three hours puts the point three hours ahead of the
    // machine's clock. A check on age alone would see a negative number.
    simwin::add_restore_point(m, "Reloj adelantado", -hours(3));
    simwin::set_restore_protection(m, "C:", true);
    EXPECT_EQ(checkpoint("Vantrel: Manual").exit_code, 1u);
    EXPECT_EQ(simwin::restore_points(m).size(), 1u);
}

}  // namespace
}  // namespace vantrel

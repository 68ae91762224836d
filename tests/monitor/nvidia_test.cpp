#include "monitor/nvidia.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/simwin/machine.h"
#include "platform/simwin/powershell/cim.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

using simwin::SimMachine;

TEST(NvidiaOutput, PiecesByPosition) {
    auto g = parse_nvidia_output(
        "NVIDIA GeForce RTX 3070, 35, 61, 1905, 7000, 2345, 8192, 120.45, 220.00, "
        "0x0000000000000004\r\n"
        "NVIDIA GeForce RTX 3060, 1, 2, 3, 4, 5, 6, 7, 8, 0x0",
        NvidiaForm::ThrottleReasons);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->name, "NVIDIA GeForce RTX 3070");  // only the first line counts
    EXPECT_EQ(g->vendor, "NVIDIA");
    EXPECT_EQ(g->usage, 35.0f);
    EXPECT_EQ(g->temp, 61.0f);
    EXPECT_EQ(g->clock_mhz, 1905u);
    EXPECT_EQ(g->mem_clock_mhz, 7000u);
    EXPECT_EQ(g->vram_used_mb, 2345u);
    EXPECT_EQ(g->vram_total_mb, 8192u);
    EXPECT_EQ(g->power_w, 120.45f);
    EXPECT_EQ(g->power_limit_w, 220.0f);
    EXPECT_FALSE(g->thermal_throttle);
    EXPECT_TRUE(g->power_throttle);
    EXPECT_EQ(g->source, "nvidia-smi");

    // Marks for values the driver cannot read, and integers that are not plain digits.
    g = parse_nvidia_output(
        "GPU, [N/A], [Not Supported], +1905, 7000.5, -1, 99999999999999999999, +1.5, inf",
        NvidiaForm::Plain);
    ASSERT_TRUE(g);
    EXPECT_FALSE(g->usage);
    EXPECT_FALSE(g->temp);
    EXPECT_EQ(g->clock_mhz, 1905u);
    EXPECT_FALSE(g->mem_clock_mhz);
    EXPECT_FALSE(g->vram_used_mb);
    EXPECT_FALSE(g->vram_total_mb);
    EXPECT_EQ(g->power_w, 1.5f);
    EXPECT_TRUE(g->power_limit_w && std::isinf(*g->power_limit_w));
    EXPECT_FALSE(g->thermal_throttle || g->power_throttle);

    // Nine pieces are enough only without throttle reasons; more are accepted.
    const char* nine = "GPU, 1, 2, 3, 4, 5, 6, 7, 8";
    EXPECT_TRUE(parse_nvidia_output(nine, NvidiaForm::Plain));
    EXPECT_FALSE(parse_nvidia_output(nine, NvidiaForm::ThrottleReasons));
    EXPECT_FALSE(parse_nvidia_output(nine, NvidiaForm::EventReasons));
    EXPECT_TRUE(
        parse_nvidia_output("GPU, 1, 2, 3, 4, 5, 6, 7, 8, 0x1, extra", NvidiaForm::EventReasons));
    EXPECT_FALSE(parse_nvidia_output("", NvidiaForm::Plain));
}

TEST(NvidiaOutput, ThrottleReasonBits) {
    struct Case {
        const char* piece;
        bool thermal, power;
    };
    const Case cases[] = {
        {"0x0000000000000040", true, false},
        {"0x0000000000000004", false, true},
        {"0x0000000000000008", true, false},
        {"0x20", true, false},
        {"0x80", false, true},
        {"0x84", false, true},
        {"0x1", false, false},
        {"0x0x0x68", true, false},
        {"0xFF", true, true},
        {"+0x4", false, false},
        {"0xzz", false, false},
        {"[N/A]", false, false},
        {"", false, false},
        {"44", true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_throttle_reasons(c.piece), std::make_pair(c.thermal, c.power)) << c.piece;
    }
}

class NvidiaForms : public ::testing::Test {
  protected:
    testing::TempDir tmp;
    SimMachine m{tmp.path()};
    NvidiaQuery q;
};

TEST_F(NvidiaForms, TheFirstWorkingFormIsKept) {
    struct Case {
        const char* profile;
        NvidiaForm form;
        int first_runs;
    };
    const Case cases[] = {
        {"gaming", NvidiaForm::ThrottleReasons, 1},
        {"nvidia_old", NvidiaForm::ThrottleReasons, 1},
        {"nvidia_legacy", NvidiaForm::Plain, 3},
    };
    for (const auto& c : cases) {
        testing::TempDir dir;
        SimMachine machine(dir.path());
        simwin::set_machine_profile(machine, c.profile);
        NvidiaQuery query;
        auto gpu = query.query(machine);
        ASSERT_TRUE(gpu) << c.profile;
        EXPECT_EQ(query.form(), c.form) << c.profile;
        EXPECT_EQ(machine.count_runs("nvidia-smi"), c.first_runs) << c.profile;
        EXPECT_TRUE(query.query(machine)) << c.profile;
        EXPECT_EQ(machine.count_runs("nvidia-smi"), c.first_runs + 1) << c.profile;
    }
}

TEST_F(NvidiaForms, ADriverWithOnlyTheNewFieldNameKeepsTheSecondForm) {
    m.add_program("nvidia-smi", [](SimMachine&, const std::vector<std::string>& args) {
        platform::ProgramExit r;
        const bool event = args[0].ends_with(",clocks_event_reasons.active");
        const bool plain = args[0].ends_with(",power.limit");
        r.exit_code = event || plain ? 0 : 2;
        if (event) r.out = "GPU, 50, 70, 1, 2, 3, 4, 5, 6, 0x40\n";
        return r;
    });
    auto gpu = q.query(m);
    ASSERT_TRUE(gpu);
    EXPECT_EQ(q.form(), NvidiaForm::EventReasons);
    EXPECT_TRUE(gpu->thermal_throttle);
    const auto runs = m.runs();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].args,
              (std::vector<std::string>{
                  "--query-gpu=name,utilization.gpu,temperature.gpu,clocks.gr,clocks.mem,"
                  "memory.used,memory.total,power.draw,power.limit,"
                  "clocks_throttle_reasons.active",
                  "--format=csv,noheader,nounits"}));
}

TEST_F(NvidiaForms, WithoutNvidiaSmiThreeTriesOnceThenNeverAgain) {
    simwin::set_machine_profile(m, "no_nvidia");
    EXPECT_FALSE(q.query(m));
    EXPECT_EQ(q.form(), NvidiaForm::Unavailable);
    EXPECT_EQ(m.count_runs("nvidia-smi"), 3);
    EXPECT_FALSE(q.query(m));
    EXPECT_EQ(m.count_runs("nvidia-smi"), 3);
}

TEST_F(NvidiaForms, AKnownFormThatFailsIsTriedAgainNextTime) {
    ASSERT_TRUE(q.query(m));
    simwin::set_machine_profile(m, "no_nvidia");  // the driver stops answering
    EXPECT_FALSE(q.query(m));
    EXPECT_FALSE(q.query(m));
    EXPECT_EQ(q.form(), NvidiaForm::ThrottleReasons);
    EXPECT_EQ(m.count_runs("nvidia-smi"), 3);  // one per call, always the known form
    simwin::set_machine_profile(m, "gaming");
    EXPECT_TRUE(q.query(m));
}

// A wedged driver: every run is ended at its time limit. It says nothing about the query forms,
// so the search goes on, one run a tick.
TEST_F(NvidiaForms, AHangingNvidiaSmiIsEndedAtItsTimeLimit) {
    m.set_program_delay("nvidia-smi", std::nullopt);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(q.query(m));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, kNvidiaTimeout);
    // Without its limit the hang would last a minute on this machine.
    EXPECT_LT(took, std::chrono::seconds(30));
    EXPECT_EQ(m.count_runs("nvidia-smi"), 1);  // the other forms are not tried, nor waited for
    EXPECT_EQ(q.form(), NvidiaForm::Untried);
    EXPECT_FALSE(q.query(m));
    EXPECT_EQ(m.count_runs("nvidia-smi"), 2);
}

// A discrete GPU's cold start: the first run is slow, later ones answer at once. The first
// tick gives no GPU, the next one finds the form.
TEST_F(NvidiaForms, SlowOnTheFirstTickThenNormal) {
    m.set_program_delay("nvidia-smi", kNvidiaTimeout + std::chrono::seconds(1));
    EXPECT_FALSE(q.query(m));
    EXPECT_EQ(q.form(), NvidiaForm::Untried);
    EXPECT_EQ(m.count_runs("nvidia-smi"), 1);
    m.clear_program_delay("nvidia-smi");
    auto gpu = q.query(m);
    ASSERT_TRUE(gpu);
    EXPECT_EQ(gpu->name, "NVIDIA GeForce RTX 4070");
    EXPECT_EQ(q.form(), NvidiaForm::ThrottleReasons);
    EXPECT_EQ(m.count_runs("nvidia-smi"), 2);
}

// Forms that answered with a failure before a slow run do not make the tool unavailable
// either: only a tick on which every form answers with a failure does.
TEST_F(NvidiaForms, OnlyFormsThatAnswerAndFailCount) {
    std::atomic<int> plain_runs{0};
    m.add_program("nvidia-smi", [&plain_runs](SimMachine&, const std::vector<std::string>& args) {
        platform::ProgramExit r;
        if (!args[0].ends_with(",power.limit")) {
            r.exit_code = 2;  // a driver that knows no throttle-reason field
            r.out = "Field is not a valid field to query.\r\n";
            return r;
        }
        if (plain_runs++ == 0) {
            std::this_thread::sleep_for(kNvidiaTimeout);
            r.timed_out = true;
            return r;
        }
        r.exit_code = 0;
        r.out = "GPU, 1, 2, 3, 4, 5, 6, 7, 8\r\n";
        return r;
    });
    EXPECT_FALSE(q.query(m));
    EXPECT_EQ(q.form(), NvidiaForm::Untried);
    EXPECT_EQ(m.count_runs("nvidia-smi"), 3);
    EXPECT_TRUE(q.query(m));
    EXPECT_EQ(q.form(), NvidiaForm::Plain);
    EXPECT_EQ(m.count_runs("nvidia-smi"), 6);
}

}  // namespace
}  // namespace vantrel

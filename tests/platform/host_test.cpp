#include "platform/host/host.h"

#include <gtest/gtest.h>

#include <future>

#include "support/temp_dir.h"

namespace vantrel::platform {
namespace {

namespace fs = std::filesystem;
using vantrel::testing::read_file;
using vantrel::testing::TempDir;
using vantrel::testing::write_file;

TEST(HostRun, ExitCodesStreamsAndStartFailures) {
    HostPlatform host;
    auto r = host.run("sh", {"-c", "echo out; echo err >&2; exit 7"});
    auto& e = std::get<ProgramExit>(r);
    EXPECT_EQ(e.exit_code, 7u);
    EXPECT_EQ(e.out, "out\n");
    EXPECT_EQ(e.err, "err\n");
    // Standard input is empty, never the parent's.
    auto in = std::get<ProgramExit>(host.run("sh", {"-c", "cat; echo done"}));
    EXPECT_EQ(in.out, "done\n");
    auto missing = host.run("/nonexistent/prog", {});
    ASSERT_TRUE(std::holds_alternative<StartFailure>(missing));
    EXPECT_EQ(std::get<StartFailure>(missing).code, 2);
}

TEST(HostSpawn, StreamsOutputAndCanBeEnded) {
    HostPlatform host;
    auto spawned = host.spawn("sh", {"-c", "echo first; exec sleep 30"});  // one process to end
    auto& child = std::get<std::unique_ptr<Child>>(spawned);
    EXPECT_EQ(child->read_some(100), "first\n");
    EXPECT_TRUE(child->kill());
    EXPECT_EQ(child->wait(), std::nullopt);  // ended by a signal
    EXPECT_EQ(child->read_some(100), "");
}

TEST(HostFiles, CopyKeepsTheLastWriteTimeAndCanRefuseToOverwrite) {
    HostPlatform host;
    TempDir tmp;
    write_file(tmp / "a", "new");
    const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(48);
    fs::last_write_time(tmp / "a", old_time);
    EXPECT_EQ(host.copy_file(tmp / "a", tmp / "b", false), std::nullopt);
    EXPECT_EQ(read_file(tmp / "b"), "new");
    EXPECT_EQ(fs::last_write_time(tmp / "b"), old_time);
    write_file(tmp / "c", "keep");
    EXPECT_NE(host.copy_file(tmp / "a", tmp / "c", true), std::nullopt);
    EXPECT_EQ(read_file(tmp / "c"), "keep");
    EXPECT_EQ(host.copy_file(tmp / "a", tmp / "c", false), std::nullopt);
    EXPECT_EQ(read_file(tmp / "c"), "new");
    EXPECT_NE(host.copy_file(tmp / "missing", tmp / "d", false), std::nullopt);
}

TEST(HostSystem, ReadsTheMachinesFigures) {
    HostPlatform host;
    const auto cpu = host.cpu_times();
    ASSERT_GE(cpu.size(), 2u);  // the whole machine and at least one processor
    EXPECT_GT(cpu[0].total, cpu[0].idle);
    EXPECT_GT(host.memory().total_bytes, host.memory().available_bytes);
    auto self = host.process(host.current_pid());
    ASSERT_TRUE(self.has_value());
    EXPECT_GT(self->resident_bytes, 0u);
    bool found = false;
    for (const auto& p : host.processes()) found = found || p.pid == host.current_pid();
    EXPECT_TRUE(found);
}

TEST(HostInstance, ASecondClaimHandsItsArgumentsToTheFirst) {
    HostPlatform host;
    const std::string key = "vantrel-test-" + std::to_string(host.current_pid());
    std::promise<SecondStart> got;
    auto first =
        host.claim_single_instance(key, {}, [&](SecondStart s) { got.set_value(std::move(s)); });
    ASSERT_TRUE(first.guard) << first.error;
    auto second = host.claim_single_instance(key, {{"--serve", "é"}, "/tmp"}, {});
    EXPECT_TRUE(second.forwarded);
    EXPECT_FALSE(second.guard);
    auto s = got.get_future().get();
    EXPECT_EQ(s.args, (std::vector<std::string>{"--serve", "é"}));
    EXPECT_EQ(s.cwd, "/tmp");
    first.guard.reset();
    // Once the first is gone, the next start is the first again.
    auto third = host.claim_single_instance(key, {}, {});
    EXPECT_TRUE(third.guard);
}

}  // namespace
}  // namespace vantrel::platform

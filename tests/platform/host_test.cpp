#include "platform/host/host.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>

#include "support/inbox.h"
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

TEST(HostFiles, EntriesAndLastWriteTimes) {
    HostPlatform host;
    TempDir tmp;
    write_file(tmp / "a", "x");
    fs::create_symlink(tmp / "gone", tmp / "dangling");
    EXPECT_TRUE(host.entry_exists(tmp / "a"));
    EXPECT_TRUE(host.entry_exists(tmp / "dangling"));  // the link itself, never its target
    EXPECT_FALSE(host.entry_exists(tmp / "gone"));
    EXPECT_EQ(host.last_write_time(tmp / "gone"), std::nullopt);
    EXPECT_NE(host.set_last_write_time(tmp / "gone", std::chrono::system_clock::now()),
              std::nullopt);
    const auto at =
        std::chrono::system_clock::now() + std::chrono::hours(1) + std::chrono::nanoseconds(1);
    ASSERT_EQ(host.set_last_write_time(tmp / "a", at), std::nullopt);
    EXPECT_EQ(host.last_write_time(tmp / "a"), at);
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

using vantrel::testing::Inbox;

// A connection to the first instance's socket that says nothing until it is closed.
int connect_to(const fs::path& socket) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socket.c_str(), sizeof addr.sun_path - 1);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << socket;
    return fd;
}

// The same data folder reached by other names is the same instance; a folder whose socket path
// is too long for a Unix address still takes later starts.
TEST(HostInstance, ASecondClaimOfTheFolderHandsItsArgumentsToTheFirst) {
    TempDir tmp;
    const fs::path deep = tmp / (std::string(60, 'd') + "/" + std::string(60, 'e'));
    fs::create_directories(deep);
    fs::create_directories(tmp / "data");
    fs::create_directory_symlink(tmp / "data", tmp / "alias");
    struct Case {
        fs::path first, second;
    };
    for (const Case& c :
         {Case{tmp / "data", tmp / "data"}, Case{tmp / "data", tmp / "alias"}, Case{deep, deep}}) {
        SCOPED_TRACE(c.second);
        HostPlatform host;
        Inbox inbox;
        auto first = host.claim_single_instance(c.first, {}, inbox.callback());
        ASSERT_TRUE(first.guard) << first.error;
        EXPECT_EQ(first.error, "");
        auto second = host.claim_single_instance(
            c.second, encode_second_start({{"--serve", "é"}, "/tmp"}), {});
        EXPECT_TRUE(second.forwarded) << second.error;
        EXPECT_FALSE(second.guard);
        ASSERT_TRUE(inbox.wait_for(1));
        EXPECT_EQ(inbox.got()[0].args, (std::vector<std::string>{"--serve", "é"}));
        EXPECT_EQ(inbox.got()[0].cwd, "/tmp");
        EXPECT_TRUE(fs::exists(c.first / "instance.lock"));
        EXPECT_TRUE(fs::exists(c.first / "instance.sock"));
        // Once the first is gone, its files are too, and the next start is the first again.
        first.guard.reset();
        EXPECT_FALSE(fs::exists(c.first / "instance.lock"));
        EXPECT_FALSE(fs::exists(c.first / "instance.sock"));
        auto third = host.claim_single_instance(c.second, {}, {});
        EXPECT_TRUE(third.guard) << third.error;
    }
}

// Connections that say nothing, or too much, are read beside the real start, not before it:
// the start is taken well within the time one silent connection may take.
TEST(HostInstance, SilentAndJunkConnectionsDoNotKeepALaterStartOut) {
    TempDir tmp;
    HostPlatform host;
    Inbox inbox;
    auto first = host.claim_single_instance(tmp.path(), {}, inbox.callback());
    ASSERT_TRUE(first.guard) << first.error;
    std::vector<int> peers;
    for (int i = 0; i < 24; ++i) peers.push_back(connect_to(tmp / "instance.sock"));
    const std::string junk[] = {"GET / HTTP/1.1\r\n\r\n", "VANTREL-SECOND-START 1\n{\"args\":5}",
                                "VANTREL-SECOND-START 1\n" + std::string(70000, 'x')};
    for (const auto& j : junk) {
        const int fd = connect_to(tmp / "instance.sock");
        ASSERT_GT(::send(fd, j.data(), j.size(), MSG_NOSIGNAL), 0);
        ::shutdown(fd, SHUT_WR);
        peers.push_back(fd);
    }
    auto second = host.claim_single_instance(tmp.path(), encode_second_start({{"despues"}, "/"}),
                                             {}, std::chrono::milliseconds(1500));
    EXPECT_TRUE(second.forwarded) << second.error;
    ASSERT_TRUE(inbox.wait_for(1));
    EXPECT_EQ(inbox.got().size(), 1u);
    EXPECT_EQ(inbox.got()[0].args, std::vector<std::string>{"despues"});
    for (int fd : peers) ::close(fd);
}

// A first instance that does not take a start (busy, paused) stays the only one: the later
// start ends without the guard, and the first's files are left alone.
TEST(HostInstance, AStartTheFirstDoesNotTakeEndsWithoutBecomingFirst) {
    TempDir tmp;
    HostPlatform host;
    Inbox inbox;
    inbox.taking = false;
    auto first = host.claim_single_instance(tmp.path(), {}, inbox.callback());
    ASSERT_TRUE(first.guard) << first.error;
    const auto started = std::chrono::steady_clock::now();
    auto second = host.claim_single_instance(tmp.path(), encode_second_start({{"uno"}, "/"}), {},
                                             std::chrono::milliseconds(400));
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(400));
    EXPECT_FALSE(second.guard);
    EXPECT_FALSE(second.forwarded);
    EXPECT_NE(second.error.find("ya esta en marcha"), std::string::npos) << second.error;
    EXPECT_TRUE(fs::exists(tmp / "instance.sock"));
    inbox.taking = true;
    auto third = host.claim_single_instance(tmp.path(), encode_second_start({{"dos"}, "/"}), {});
    EXPECT_TRUE(third.forwarded) << third.error;
    ASSERT_TRUE(inbox.wait_for(1));
    EXPECT_EQ(inbox.got()[0].args, std::vector<std::string>{"dos"});
}

// A first instance stuck on one start answers nobody meanwhile; a start that gave up waiting
// is not acted on once the first goes on.
TEST(HostInstance, AStartThatGaveUpIsNotActedOnLater) {
    TempDir tmp;
    HostPlatform host;
    std::mutex m;
    std::vector<std::string> seen;
    std::promise<void> stuck, release;
    auto released = release.get_future().share();
    auto first = host.claim_single_instance(tmp.path(), {}, [&](std::string message) {
        const SecondStart s = decode_second_start(message).value();
        std::lock_guard lock(m);
        seen.push_back(s.args.at(0));
        if (seen.size() == 1) {
            stuck.set_value();
            released.wait();
        }
        return true;
    });
    ASSERT_TRUE(first.guard) << first.error;
    const auto patience = std::chrono::milliseconds(300);
    std::thread a([&] {
        (void)host.claim_single_instance(tmp.path(), encode_second_start({{"a"}, "/"}), {},
                                         patience);
    });
    stuck.get_future().wait();
    auto b =
        host.claim_single_instance(tmp.path(), encode_second_start({{"b"}, "/"}), {}, patience);
    EXPECT_FALSE(b.guard);
    EXPECT_FALSE(b.forwarded);
    a.join();
    release.set_value();
    auto c = host.claim_single_instance(tmp.path(), encode_second_start({{"c"}, "/"}), {});
    EXPECT_TRUE(c.forwarded) << c.error;
    std::lock_guard lock(m);
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "c"}));
}

// Files left by an instance that did not end cleanly belong to nobody: the next start is the
// first and takes later starts through a socket of its own.
TEST(HostInstance, FilesOfAnInstanceThatDiedAreTakenOver) {
    TempDir tmp;
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, (tmp / "instance.sock").c_str(), sizeof addr.sun_path - 1);
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ::close(fd);
        write_file(tmp / "instance.lock", "");
    }
    HostPlatform host;
    Inbox inbox;
    auto first = host.claim_single_instance(tmp.path(), {}, inbox.callback());
    ASSERT_TRUE(first.guard) << first.error;
    EXPECT_EQ(first.error, "");
    auto second = host.claim_single_instance(tmp.path(), encode_second_start({{"x"}, "/"}), {});
    EXPECT_TRUE(second.forwarded) << second.error;
}

// Without the lock tried there is no instance: the start says why instead of going on.
TEST(HostInstance, AFolderWhoseLockCannotBeTriedIsNoInstance) {
    TempDir tmp;
    fs::create_directories(tmp / "lock-is-a-folder/instance.lock");
    HostPlatform host;
    for (const fs::path& dir : {tmp / "missing", tmp / "lock-is-a-folder"}) {
        auto claim = host.claim_single_instance(dir, {}, {});
        EXPECT_FALSE(claim.guard) << dir;
        EXPECT_FALSE(claim.forwarded);
        EXPECT_NE(claim.error.find(dir.string()), std::string::npos) << claim.error;
    }
}

}  // namespace
}  // namespace vantrel::platform

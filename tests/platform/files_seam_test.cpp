// Windows paths, drives, detached starts and whole-file replacement, on Linux and on the
// simulated machine.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "platform/host/host.h"
#include "platform/simwin/files.h"
#include "platform/simwin/machine.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using simwin::FileFault;

// Drives the file calls of two platforms: the simulated machine, whose drives are folders under a
// temporary directory, and the real Linux host. Each test builds its own folder and its own
// machine or host, so nothing passes between tests. An empty optional means success from
// replace_file, copy_file and start_detached, but no such place from windows_path and drive_root.
// File faults are switched on and off per path, so the order of those calls matters within a test.
TEST(SimDrives, WindowsPathsNameTheDriveFolders) {
    testing::TempDir tmp;
    simwin::SimMachine m(tmp.path() / "sim");
    const fs::path c = m.drive_folder('C');
    const fs::path d = m.drive_folder('D');
    struct Case {
        const char* text;
        // Empty when the text is not an absolute path on a lettered drive; a drive-relative path
        // such as C:Games counts as not absolute.
        std::optional<fs::path> path;
    };
    const Case cases[] = {
        {"C:\\Program Files\\Steam", c / "Program Files" / "Steam"},
        // Parts name existing entries whatever their case (a new machine has this folder).
        {"c:/program files (x86)/steam", c / "Program Files (x86)" / "steam"},
        {"d:\\Games\\\\x\\", d / "Games" / "x"},
        {"C:\\", c},
        {"C:\\a\\.\\b\\..\\..\\..\\Windows", c / "Windows"},  // never above the root
        {"", std::nullopt},
        {"Battle.net.exe", std::nullopt},
        {".\\Battle.net.exe", std::nullopt},
        {"C:Games", std::nullopt},
        {"\\Games", std::nullopt},
        {"\\\\server\\share", std::nullopt},
        {"1:\\x", std::nullopt},
        {"/tmp/x", std::nullopt},
    };
    for (const auto& k : cases) EXPECT_EQ(m.windows_path(k.text), k.path) << k.text;
}

TEST(SimDrives, DriveRootsExistOnlyForPresentDrives) {
    testing::TempDir tmp;
    simwin::SimMachine m(tmp.path() / "sim");
    EXPECT_EQ(m.drive_root('c'), m.drive_folder('C'));
    EXPECT_EQ(m.drive_root('D'), std::nullopt);
    // Creating the folder is all it takes to add a drive; the machine looks at call time, not only
    // when it is built.
    fs::create_directories(m.drive_folder('D'));
    EXPECT_EQ(m.drive_root('d'), m.drive_folder('D'));
    EXPECT_EQ(m.drive_root('1'), std::nullopt);
}

TEST(SimDrives, DetachedStartsReachOnlyTheMachinesPrograms) {
    testing::TempDir tmp;
    simwin::SimMachine m(tmp.path() / "sim");
    std::vector<std::string> tails;
    // Registered in lower case and without an extension, yet Launcher.exe finds it. The empty
    // failure it returns reports a good start.
    m.add_detached_program("launcher", [&](simwin::SimMachine&, const std::string& tail) {
        tails.push_back(tail);
        return std::optional<platform::StartFailure>();
    });
    // By name, and by a path to a file of that name on a drive; the tail arrives verbatim.
    EXPECT_EQ(m.start_detached("Launcher.exe", "--exec=\"launch X\"  a"), std::nullopt);
    const fs::path file = m.drive_folder('C') / "Games" / "Launcher.exe";
    fs::create_directories(file.parent_path());
    // Only the file's presence and name count; its content is never run.
    std::ofstream(file) << "marker";
    EXPECT_EQ(m.start_detached("C:\\Games\\Launcher.exe", ""), std::nullopt);
    EXPECT_EQ(tails, (std::vector<std::string>{"--exec=\"launch X\"  a", ""}));
    // A path where no file is, a host program and an unknown name do not start.
    EXPECT_EQ(m.start_detached("C:\\Other\\Launcher.exe", "")->code, 2);
    EXPECT_EQ(m.start_detached("/bin/true", "")->code, 2);
    EXPECT_EQ(m.start_detached("notepad", "")->code, 2);
}

TEST(SimDrives, FileFaultsActOnTheirPathOnly) {
    testing::TempDir tmp;
    simwin::SimMachine m(tmp.path() / "sim");
    const fs::path a = tmp.path() / "a.txt";
    const fs::path b = tmp.path() / "b.txt";
    ASSERT_EQ(m.replace_file(a, "one"), std::nullopt);
    ASSERT_EQ(m.replace_file(b, "two"), std::nullopt);

    m.set_file_fault(FileFault::ReplaceFails, a, true);
    EXPECT_NE(m.replace_file(a, "changed"), std::nullopt);
    // A failed replacement must leave the old bytes whole, not an empty or half-written file.
    EXPECT_EQ(simwin::read_bytes(a), "one");
    EXPECT_EQ(m.replace_file(b, "three"), std::nullopt);
    m.set_file_fault(FileFault::ReplaceFails, a, false);

    m.set_file_fault(FileFault::ShortWrite, a, true);
    EXPECT_EQ(m.replace_file(a, "12345678"), std::nullopt);  // reported as written
    // Half of the eight bytes arrive although the call reported success, so only reading the file
    // back reveals the loss.
    EXPECT_EQ(simwin::read_bytes(a), "1234");
    m.set_file_fault(FileFault::ShortWrite, a, false);

    m.set_file_fault(FileFault::CopyFromFails, a, true);
    // Both copies go to the same target and differ in their source, which shows that this fault is
    // tied to the file read.
    EXPECT_NE(m.copy_file(a, tmp.path() / "c.txt", false), std::nullopt);
    EXPECT_EQ(m.copy_file(b, tmp.path() / "c.txt", false), std::nullopt);
    // This one is tied to the target: b could be read a moment ago and now cannot be written.
    m.set_file_fault(FileFault::CopyToFails, b, true);
    EXPECT_NE(m.copy_file(tmp.path() / "c.txt", b, false), std::nullopt);
    EXPECT_EQ(simwin::read_bytes(b), "three");
}

TEST(HostFiles, ReplaceFileSwapsTheWholeContentAndLeavesNoTemporaryFile) {
    testing::TempDir tmp;
    platform::HostPlatform host;
    const fs::path f = tmp.path() / "s.txt";
    // Longer than the replacement, so bytes left over from an overwrite in place would show up.
    std::ofstream(f) << "old content that is longer";
    fs::permissions(f, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // The length is given because a plain C string would end at the zero byte: 3 + 1 + 5 = 9.
    ASSERT_EQ(host.replace_file(f, std::string("new\0bytes", 9)), std::nullopt);
    EXPECT_EQ(simwin::read_bytes(f), std::string("new\0bytes", 9));
    // A freshly created file would get default permissions, so the old file's have to be carried
    // over to the new content.
    EXPECT_EQ(fs::status(f).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // Into a folder that does not exist: refused, nothing left behind.
    EXPECT_NE(host.replace_file(tmp.path() / "none" / "x.txt", "x"), std::nullopt);
    // One entry is s.txt itself; a leftover temporary file or a newly made "none" folder would
    // raise the count.
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()), 1);
}

TEST(HostFiles, DetachedStartSplitsTheTailAsWindowsDoes) {
    testing::TempDir tmp;
    platform::HostPlatform host;
    const fs::path a = tmp.path() / "with space";
    const fs::path b = tmp.path() / "quote\"d";
    // Two ways of quoting in one tail: quotes around a path with a space, and a backslash before a
    // quote that belongs to the name. touch must receive exactly two arguments.
    const std::string tail = "\"" + a.string() + "\" " + tmp.path().string() + "/quote\\\"d";
    ASSERT_EQ(host.start_detached("touch", tail), std::nullopt);
    // A detached program leaves nothing to wait on, so the test polls for its files, up to 200
    // times 10 ms, about two seconds.
    for (int i = 0; i < 200 && !(fs::exists(a) && fs::exists(b)); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(fs::exists(a));
    EXPECT_TRUE(fs::exists(b));
    // Detached or not, a program that cannot be started is reported to the caller.
    EXPECT_NE(host.start_detached("/no/such/program", ""), std::nullopt);
    // The host has no drives: a drive path names nothing there, while an absolute Linux path comes
    // back as it is.
    EXPECT_EQ(host.windows_path("C:\\x"), std::nullopt);
    EXPECT_EQ(host.windows_path("/etc"), fs::path("/etc"));
    EXPECT_EQ(host.drive_root('C'), std::nullopt);
}

}  // namespace
}  // namespace vantrel

// Windows paths, drive probes, detached starts and whole-file replacement through the Win32
// backend.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include "child.h"

namespace vantrel::wintest {
namespace {

namespace fs = std::filesystem;

class WinFiles : public ::testing::Test {
  protected:
    platform::WindowsPlatform os;
};

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path& p, std::string_view body) {
    std::ofstream(p, std::ios::binary) << body;
}

std::vector<fs::path> folder_entries(const fs::path& dir) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename());
    return out;
}

// Waits up to 10 s for a file to appear; answers its bytes, or none.
std::optional<std::string> wait_for_file(const fs::path& p) {
    for (int i = 0; i < 200; ++i) {
        if (fs::exists(p)) return read_file(p);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
}

TEST_F(WinFiles, WindowsPathKeepsAbsolutePathsAndRefusesTheRest) {
    struct Case {
        std::string text;
        std::optional<std::wstring> path;
    };
    const Case cases[] = {
        {"C:\\Games\\cod.exe", L"C:\\Games\\cod.exe"},
        {"d:/SteamLibrary/steamapps", L"d:/SteamLibrary/steamapps"},
        {"C:\\", L"C:\\"},
        {"\\\\server\\share\\cod.exe", L"\\\\server\\share\\cod.exe"},
        {"C:\\Users\\Jos\xc3\xa9\\Documents", L"C:\\Users\\Jos\u00e9\\Documents"},
        {"", std::nullopt},
        {"Games\\cod.exe", std::nullopt},
        {".\\Battle.net.exe", std::nullopt},
        {"C:", std::nullopt},
        {"C:Battle.net.exe", std::nullopt},
        {"\\Games\\cod.exe", std::nullopt},
        {"\\\\\\server", std::nullopt},
        {"1:\\Games", std::nullopt},
        {std::string("C:\\a\0b", 6), std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = os.windows_path(c.text);
        ASSERT_EQ(got.has_value(), c.path.has_value()) << c.text;
        if (got) {
            EXPECT_EQ(got->wstring(), *c.path) << c.text;
        }
    }
}

TEST_F(WinFiles, DriveRootProbesWithoutChangingTheThreadsErrorMode) {
    const DWORD drives = GetLogicalDrives();
    ASSERT_NE(drives & 1u << ('C' - 'A'), 0u);
    char absent = 0;
    for (char l = 'Z'; l >= 'D'; --l) {
        if (!(drives & 1u << (l - 'A'))) {
            absent = l;
            break;
        }
    }
    // The caller's own error mode is whatever it is before and after each probe.
    for (const DWORD mode : {DWORD{0}, DWORD{SEM_NOGPFAULTERRORBOX}}) {
        ASSERT_TRUE(SetThreadErrorMode(mode, nullptr));
        EXPECT_EQ(os.drive_root('C'), fs::path(L"C:\\"));
        EXPECT_EQ(os.drive_root('c'), fs::path(L"c:\\"));
        if (absent) {
            EXPECT_EQ(os.drive_root(absent), std::nullopt) << absent;
        }
        EXPECT_EQ(os.drive_root('1'), std::nullopt);
        EXPECT_EQ(os.drive_root(':'), std::nullopt);
        EXPECT_EQ(GetThreadErrorMode(), mode);
    }
    SetThreadErrorMode(0, nullptr);
}

TEST_F(WinFiles, StartDetachedPassesTheTailVerbatimAndKeepsNoHandle) {
    TestDir dir;
    struct Case {
        std::string program;  // as given to start_detached
        std::string shown;    // as the child's command line starts
        std::wstring out;
        std::string rest;
    };
    const std::string exe = self_exe();
    const std::string bare = platform::win::narrow(fs::path(exe).filename().wstring());
    const Case cases[] = {
        {exe, exe, L"por ruta Jos\u00e9.txt", R"(  "a \"b\" c"   d\\ 'e' --exec="launch Pro")"},
        {bare, bare, L"por nombre.txt", ""},
    };
    for (const auto& c : cases) {
        const fs::path out = dir.path() / c.out;
        const std::string tail =
            "--child-cmdline \"" + platform::win::narrow(out.wstring()) + "\"" + c.rest;
        DWORD before = 0;
        DWORD after = 0;
        ASSERT_TRUE(GetProcessHandleCount(GetCurrentProcess(), &before));
        ASSERT_EQ(os.start_detached(c.program, tail), std::nullopt) << c.program;
        ASSERT_TRUE(GetProcessHandleCount(GetCurrentProcess(), &after));
        EXPECT_EQ(after, before) << c.program;
        const auto line = wait_for_file(out);
        ASSERT_TRUE(line.has_value()) << c.program;
        EXPECT_EQ(*line, "\"" + c.shown + "\" " + tail);
    }
}

TEST_F(WinFiles, StartDetachedFailures) {
    TestDir dir;
    const auto missing = os.start_detached(
        platform::win::narrow((dir.path() / L"no existe.exe").wstring()), "--child-args");
    ASSERT_TRUE(missing.has_value());
    const auto code = static_cast<DWORD>(missing->code);
    EXPECT_TRUE(code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) << code;
    EXPECT_FALSE(missing->message.empty());

    const auto quoted = os.start_detached("C:\\a\"b.exe", "");
    ASSERT_TRUE(quoted.has_value());
    EXPECT_EQ(static_cast<DWORD>(quoted->code), DWORD{ERROR_INVALID_PARAMETER});
}

// What the settings apply asks of a file: whether a name is taken, and its last-write time read
// and set (never earlier than asked, the file system counting in 100 ns).
TEST_F(WinFiles, EntriesAndLastWriteTimes) {
    TestDir dir;
    const fs::path file = dir.path() / L"s.1.0.cod24.txt0";
    const fs::path missing = dir.path() / L"nada";
    write_file(file, "A = 1");
    EXPECT_TRUE(os.entry_exists(file));
    EXPECT_TRUE(os.entry_exists(dir.path()));
    EXPECT_FALSE(os.entry_exists(missing));
    EXPECT_FALSE(os.entry_exists(missing / L"x"));
    EXPECT_EQ(os.last_write_time(missing), std::nullopt);
    EXPECT_NE(os.set_last_write_time(missing, std::chrono::system_clock::now()), std::nullopt);

    const auto at =
        std::chrono::system_clock::now() + std::chrono::hours(1) + std::chrono::nanoseconds(1);
    ASSERT_EQ(os.set_last_write_time(file, at), std::nullopt);
    const auto read = os.last_write_time(file);
    ASSERT_TRUE(read);
    EXPECT_GE(*read, at);
    EXPECT_LT(*read - at, std::chrono::nanoseconds(100));
}

TEST_F(WinFiles, ReplaceFileWritesTheBytesWholeAndLeavesNothingBeside) {
    TestDir dir;
    const fs::path folder = dir.path() / L"players Jos\u00e9";
    fs::create_directories(folder);
    const std::string bytes(
        "\xEF\xBB\xBF"
        "A = 1\r\nB = \"x\"\n\0\xff tail",
        26);
    struct Case {
        const char* name;
        std::optional<std::string> before;  // none: the file does not exist
        std::string after;
    };
    const Case cases[] = {
        {"s.1.0.cod24.txt0", std::string("old content, longer than the new one........"), bytes},
        {"s.1.0.cod24.txt1", std::nullopt, bytes},
        {"vacio.txt", std::string("x"), ""},
    };
    for (const auto& c : cases) {
        const fs::path p = folder / c.name;
        if (c.before) write_file(p, *c.before);
        EXPECT_EQ(os.replace_file(p, c.after), std::nullopt) << c.name;
        EXPECT_EQ(read_file(p), c.after) << c.name;
    }
    auto names = folder_entries(folder);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<fs::path>{"s.1.0.cod24.txt0", "s.1.0.cod24.txt1", "vacio.txt"}));
}

TEST_F(WinFiles, AReplaceThatFailsLeavesTheFileAndNoTemporaryFile) {
    TestDir dir;
    const auto missing_folder = os.replace_file(dir.path() / "no-existe" / "s.txt0", "x");
    ASSERT_TRUE(missing_folder.has_value());
    EXPECT_FALSE(missing_folder->empty());
    EXPECT_TRUE(folder_entries(dir.path()).empty());

    // Another program holds the file open without letting it be replaced.
    const fs::path p = dir.path() / "s.1.0.cod24.txt0";
    write_file(p, "original");
    {
        win::Handle held(CreateFileW(p.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(held);
        const auto busy = os.replace_file(p, "nuevo");
        ASSERT_TRUE(busy.has_value());
        EXPECT_FALSE(busy->empty());
    }
    EXPECT_EQ(read_file(p), "original");
    // Our own temporary file is gone (Wine's ReplaceFileW may leave one of its own, "rf*.tmp").
    for (const auto& name : folder_entries(dir.path())) {
        EXPECT_EQ(name.wstring().find(L".vantrel-"), std::wstring::npos) << name;
    }
}

// A link of any kind carries FILE_ATTRIBUTE_REPARSE_POINT; MinGW's std::filesystem does not see
// it (its symlink_status is stat), the seam does, and so does every "never through a link"
// check that asks it.
TEST_F(WinFiles, ALinkIsSeenByItsReparsePointAttribute) {
    TestDir dir;
    const fs::path target = dir.path() / L"s.1.0.cod24.txt0";
    write_file(target, "A = 1");
    // What is no link, whatever else it is.
    const std::pair<fs::path, bool> plain[] = {
        {target, true}, {dir.path(), false}, {dir.path() / L"nada", false}};
    for (const auto& [path, is_plain] : plain) {
        EXPECT_FALSE(os.is_link(path)) << path;
        EXPECT_EQ(platform::is_plain_file(os, path), is_plain) << path;
    }

    const fs::path link = dir.path() / L"enlace.txt0";
    const fs::path folder_link = dir.path() / L"carpeta";
    const DWORD unprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
    CreateSymbolicLinkW(link.c_str(), target.c_str(), unprivileged);
    CreateSymbolicLinkW(folder_link.c_str(), dir.path().c_str(),
                        SYMBOLIC_LINK_FLAG_DIRECTORY | unprivileged);
    const DWORD attributes = GetFileAttributesW(link.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        // Wine 8 answers CreateSymbolicLinkW with success and makes nothing, and refuses
        // FSCTL_SET_REPARSE_POINT: no file here can carry the attribute.
        GTEST_SKIP() << "this system makes no file that carries FILE_ATTRIBUTE_REPARSE_POINT";
    }
    const std::pair<fs::path, bool> linked[] = {
        {link, true}, {folder_link, true}, {folder_link / L"s.1.0.cod24.txt0", false}};
    for (const auto& [path, is_link] : linked) {
        EXPECT_EQ(os.is_link(path), is_link) << path;
        EXPECT_EQ(platform::is_plain_file(os, path), !is_link) << path;
    }
}

// The shared read opens a file its writer shares for reading while the writer goes on; a file
// held open without sharing cannot be opened.
TEST_F(WinFiles, ASharedReadFollowsASharingWriterAndIsRefusedByOneThatSharesNothing) {
    TestDir dir;
    const fs::path p = dir.path() / L"presentmon-live.csv";
    std::uint64_t size = 0;
    std::string error;
    {
        win::Handle writer(CreateFileW(p.c_str(), GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(writer);
        DWORD n = 0;
        ASSERT_TRUE(WriteFile(writer.get(), "Application,FrameTime\r\n", 23, &n, nullptr));
        auto bytes = os.read_shared(p, 0, 1 << 20, size, error);
        ASSERT_TRUE(bytes) << error;
        EXPECT_EQ(*bytes, "Application,FrameTime\r\n");
        ASSERT_TRUE(WriteFile(writer.get(), "cod.exe,6.9\r\n", 13, &n, nullptr));
        bytes = os.read_shared(p, 23, 1 << 20, size, error);
        ASSERT_TRUE(bytes) << error;
        EXPECT_EQ(*bytes, "cod.exe,6.9\r\n");
        EXPECT_EQ(size, 36u);
        bytes = os.read_shared(p, 36, 1 << 20, size, error);
        ASSERT_TRUE(bytes) << error;
        EXPECT_EQ(*bytes, "");
    }
    {
        win::Handle alone(CreateFileW(p.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(alone);
        error.clear();
        EXPECT_FALSE(os.read_shared(p, 0, 1 << 20, size, error));
        EXPECT_FALSE(error.empty());
    }
    error.clear();
    EXPECT_FALSE(os.read_shared(dir.path() / L"nada.csv", 0, 16, size, error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace vantrel::wintest

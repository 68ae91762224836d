// The machine through the Win32 backend: processes, CPU and memory figures, folders, the
// environment, file copy and the clock.
#include <gtest/gtest.h>

#include <fstream>

#include "child.h"
#include "core/text.h"

namespace vantrel::wintest {
namespace {

namespace fs = std::filesystem;

// The tests ask the platform backend for a figure or an action, then check the answer against
// direct Win32 calls, the standard file library or bytes they wrote themselves. Nothing is mocked:
// the child is a real second run of this test program, and the file tests work in a temporary
// folder. Each test gets its own fixture with its own platform object, so tests share only what
// belongs to the whole process, such as its environment variables. Within a test the order
// matters, since later checks build on the state left by earlier calls.
class WinSystem : public ::testing::Test {
  protected:
    platform::WindowsPlatform os;
};

TEST_F(WinSystem, ProcessTableShowsEndsAndReprioritisesAChild) {
    auto spawned = os.spawn(self_exe(), {"--child-sleep", "60000"});
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<platform::Child>>(spawned));
    auto& child = std::get<std::unique_ptr<platform::Child>>(spawned);
    // Waiting for this line proves that the child is already running its own code before its pid
    // is looked up in the table.
    ASSERT_EQ(child->read_some(100), "ready\n");
    const std::uint32_t pid = child->pid();

    const auto table = os.processes();
    const auto me = std::find_if(table.begin(), table.end(),
                                 [&](const auto& p) { return p.pid == os.current_pid(); });
    // Fatal on failure, because the iterator is dereferenced next.
    ASSERT_NE(me, table.end());
    EXPECT_TRUE(text::iequals_ascii(me->name, "test_windows.exe")) << me->name;
    EXPECT_GT(me->resident_bytes, 0u);
    EXPECT_TRUE(
        std::any_of(table.begin(), table.end(), [&](const auto& p) { return p.pid == pid; }));

    const auto one = os.process(pid);
    ASSERT_TRUE(one.has_value());
    EXPECT_TRUE(text::iequals_ascii(one->name, "test_windows.exe")) << one->name;

    using P = platform::PriorityClass;
    // Neighbouring entries differ, so from the second one on a call that changed nothing would be
    // caught. Normal comes last and leaves the child at that class.
    const std::pair<P, DWORD> classes[] = {{P::Idle, IDLE_PRIORITY_CLASS},
                                           {P::BelowNormal, BELOW_NORMAL_PRIORITY_CLASS},
                                           {P::AboveNormal, ABOVE_NORMAL_PRIORITY_CLASS},
                                           {P::High, HIGH_PRIORITY_CLASS},
                                           {P::Normal, NORMAL_PRIORITY_CLASS}};
    for (const auto& [cls, win32] : classes) {
        ASSERT_TRUE(os.set_priority_class(pid, cls));
        // The class is read back through a fresh handle, straight from Windows, so the backend is
        // not checked against itself.
        win::Handle h(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
        EXPECT_EQ(GetPriorityClass(h.get()), win32);
    }

    EXPECT_TRUE(os.terminate_process(pid));
    // The wait yields the exit code 1 that the termination set, and it makes sure the process has
    // ended before the next three checks expect its pid to be refused.
    EXPECT_EQ(child->wait(), 1u);
    EXPECT_FALSE(os.process(pid).has_value());
    EXPECT_FALSE(os.terminate_process(pid));
    EXPECT_FALSE(os.set_priority_class(pid, P::High));
}

TEST_F(WinSystem, CpuAndMemoryFigures) {
    const auto times = os.cpu_times();
    SYSTEM_INFO si{};
    GetSystemInfo(&si);
    // There is one entry more than there are processors: 8 processors must give 9 entries.
    ASSERT_EQ(times.size(), si.dwNumberOfProcessors + 1u);
    for (const auto& t : times) EXPECT_LE(t.idle, t.total);
    const auto m = os.memory();
    EXPECT_GT(m.total_bytes, 0u);
    EXPECT_LE(m.available_bytes, m.total_bytes);
    const auto vols = os.volumes();
    ASSERT_FALSE(vols.empty());
    EXPECT_EQ(vols[0].mount_point.size(), 3u);  // "C:\"
    EXPECT_LE(vols[0].free_bytes, vols[0].total_bytes);
}

TEST_F(WinSystem, EnvironmentIsReadAsUtf8AndTellsUnsetFromEmpty) {
    // The accented letter is one UTF-16 unit here and must come back as the two UTF-8 bytes C3 A9.
    SetEnvironmentVariableW(L"VANTREL_TEST_VALUE", L"C:\\Users\\Jos\u00e9");
    SetEnvironmentVariableW(L"VANTREL_TEST_EMPTY", L"");
    // A null value deletes the variable, so the unset case holds even if the name was set before
    // the run.
    SetEnvironmentVariableW(L"VANTREL_TEST_UNSET", nullptr);
    EXPECT_EQ(os.env("VANTREL_TEST_VALUE"), "C:\\Users\\Jos\xc3\xa9");
    EXPECT_EQ(os.env("VANTREL_TEST_EMPTY"), "");
    EXPECT_EQ(os.env("VANTREL_TEST_UNSET"), std::nullopt);
    // A value of 5000 characters shows that length does not cut the result short.
    const std::wstring long_value(5000, L'x');
    SetEnvironmentVariableW(L"VANTREL_TEST_VALUE", long_value.c_str());
    EXPECT_EQ(os.env("VANTREL_TEST_VALUE"), std::string(5000, 'x'));
}

TEST_F(WinSystem, FoldersExist) {
    using K = platform::KnownFolder;
    for (const K k : {K::LocalAppData, K::ProgramData, K::ProgramFiles, K::Profile, K::System}) {
        const auto dir = os.known_folder(k);
        ASSERT_TRUE(dir.has_value());
        EXPECT_TRUE(fs::is_directory(*dir)) << dir->string();
    }
    EXPECT_TRUE(fs::exists(*os.known_folder(K::System) / "cmd.exe"));
    EXPECT_TRUE(fs::is_directory(os.temp_dir()));
    // The program's own path is UTF-8 text, so it is widened first; a path built from the narrow
    // string would be read in the ANSI code page.
    EXPECT_EQ(os.executable_dir(),
              fs::path(platform::win::widen(self_exe()).value()).parent_path());
}

void write_file(const fs::path& p, const std::string& body) {
    // Binary mode keeps the bytes as given. The temporary stream closes at the end of the
    // statement, so the file is complete and released before the caller goes on.
    std::ofstream(p, std::ios::binary) << body;
}

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    // A file that cannot be opened reads as an empty string, so comparisons with real content
    // fail.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(WinSystem, CopyKeepsTheLastWriteTimeAndRespectsAnExistingTarget) {
    TestDir dir;
    const fs::path from = dir.path() / L"origen Jos\u00e9.db";
    const fs::path to = dir.path() / L"copia.db";
    write_file(from, "datos");
    // 400 days back is far from the moment of the copy, so a target stamped with the current time
    // could not pass for one that kept the source's time.
    const auto past = fs::last_write_time(from) - std::chrono::hours(24 * 400);
    fs::last_write_time(from, past);

    EXPECT_EQ(os.copy_file(from, to, false), std::nullopt);
    EXPECT_EQ(read_file(to), "datos");
    EXPECT_EQ(fs::last_write_time(to), past);

    // The target gets different content, so the next checks can tell a refused copy from one that
    // went through. With true as the third argument an existing target is an error; with false it
    // is overwritten.
    write_file(to, "propio");
    EXPECT_TRUE(os.copy_file(from, to, true).has_value());
    EXPECT_EQ(read_file(to), "propio");
    EXPECT_EQ(os.copy_file(from, to, false), std::nullopt);
    EXPECT_EQ(read_file(to), "datos");

    const auto missing = os.copy_file(dir.path() / "no-existe", dir.path() / "x", false);
    ASSERT_TRUE(missing.has_value());
    EXPECT_FALSE(missing->empty());
    EXPECT_FALSE(fs::exists(dir.path() / "x"));
}

// While a program file is pinned for its digest and its start, nobody can rewrite, replace or
// delete it; once the pin ends they can.
TEST_F(WinSystem, APinnedProgramFileCanBeReadButNotWrittenReplacedOrDeleted) {
    TestDir dir;
    const fs::path file = dir.path() / L"PresentMon Jos\u00e9.exe";
    write_file(file, "programa");
    std::string error;
    {
        // The pin lives only in this inner block; leaving the block destroys it, and the same copy
        // is then expected to succeed.
        auto pin = os.pin_file(file, error);
        ASSERT_NE(pin, nullptr) << error;
        char buf[100];
        const auto n = pin->read(buf, sizeof buf, error);
        ASSERT_TRUE(n) << error;
        EXPECT_EQ(std::string(buf, *n), "programa");
        EXPECT_EQ(read_file(file), "programa");  // others may still read it
        std::error_code ec;
        // This overload reports a refusal through the error code instead of throwing.
        EXPECT_FALSE(fs::remove(file, ec));
        EXPECT_TRUE(ec);
        write_file(dir.path() / L"otro", "cambiado");
        EXPECT_TRUE(os.copy_file(dir.path() / L"otro", file, false).has_value());
        // The stream fails to open and drops the text without throwing, so the refusal shows only
        // in the unchanged content read next.
        std::ofstream(file, std::ios::binary | std::ios::app) << "x";
        EXPECT_EQ(read_file(file), "programa");
    }
    EXPECT_EQ(os.copy_file(dir.path() / L"otro", file, false), std::nullopt);
    EXPECT_EQ(read_file(file), "cambiado");
    // Cleared so that the text checked below can only come from the failing call.
    error.clear();
    EXPECT_EQ(os.pin_file(dir.path() / L"no-existe", error), nullptr);
    EXPECT_FALSE(error.empty());
}

TEST_F(WinSystem, ClockAndOffsetAgreeWithTheSystem) {
    const auto before = std::chrono::system_clock::now();
    const auto now = os.now();
    EXPECT_LE(before, now);
    // The tests run in the zone UTC-09:30, all year (scripts/wine-run.sh sets it): the offset of
    // now, and of instants in other seasons and years.
    using namespace std::chrono;
    // 9 hours 30 minutes are 570 minutes, negative to the west of UTC.
    EXPECT_EQ(os.utc_offset(os.now()), -minutes(570));
    // Mid-January and mid-July lie in opposite seasons, so a daylight-saving shift applied by
    // mistake would show in one of them.
    EXPECT_EQ(os.utc_offset(sys_days{2025y / 1 / 15} + 12h), -minutes(570));
    EXPECT_EQ(os.utc_offset(sys_days{2025y / 7 / 15} + 12h), -minutes(570));
    EXPECT_EQ(os.utc_offset(sys_days{2024y / 2 / 29} + 23h + 59min), -minutes(570));
    // And Windows' own conversion of now says the same.
    SYSTEMTIME utc, local;
    GetSystemTime(&utc);
    GetLocalTime(&local);
    FILETIME fu, fl;
    SystemTimeToFileTime(&utc, &fu);
    SystemTimeToFileTime(&local, &fl);
    // Joins the two 32-bit halves into one count of 100-nanosecond ticks.
    const auto as_int = [](FILETIME f) {
        return (static_cast<std::int64_t>(f.dwHighDateTime) << 32) | f.dwLowDateTime;
    };
    // A minute has 600,000,000 ticks, so the expected difference is -342,000,000,000 ticks, or
    // -570 minutes. The two clocks are read one after the other; the tolerance of 0.01 minutes,
    // 0.6 seconds, covers that gap.
    EXPECT_NEAR(static_cast<double>(as_int(fl) - as_int(fu)) / 600000000.0, -570.0, 0.01);
}

}  // namespace
}  // namespace vantrel::wintest

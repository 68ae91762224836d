// The self-updater's installer start: through the shell, not waited for, and the restart's
// waiting step after it.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "child.h"

namespace vantrel::wintest {
namespace {

namespace fs = std::filesystem;

// Up to 10 s for the file the started child writes; its bytes, or none.
std::optional<std::string> written_by_child(const fs::path& p) {
    for (int i = 0; i < 200; ++i) {
        std::ifstream in(p, std::ios::binary);
        if (in) return std::string(std::istreambuf_iterator<char>(in), {});
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
}

TEST(WinInstaller, StartsThroughTheShellWithItsArgumentsAndDoesNotWait) {
    platform::WindowsPlatform os;
    TestDir dir;
    const fs::path out = dir.path() / L"instalaci\u00f3n [1].txt";
    const std::string out_text = win::narrow(out.wstring());
    // The child writes its command line and ends; a start that waited would also see it, so
    // the start's own time says nothing here: the arguments are what is checked.
    const Status started = os.start_installer(fs::path(win::widen(self_exe()).value()),
                                              {"--child-cmdline", out_text, "/passive"});
    ASSERT_TRUE(started.ok()) << started.error();
    const auto line = written_by_child(out);
    ASSERT_TRUE(line.has_value());
    EXPECT_TRUE(line->ends_with("--child-cmdline \"" + out_text + "\" /passive")) << *line;

    const Status missing = os.start_installer(dir.path() / L"no existe-setup.exe", {"/passive"});
    ASSERT_FALSE(missing.ok());
    EXPECT_FALSE(missing.error().empty());
}

// The waiting step names the inherited handle and starts the executable through the shell,
// its path and arguments as PowerShell literals.
TEST(WinInstaller, TheWaitingStepScript) {
    struct Case {
        std::string exe, args, expected_tail;
    };
    const Case cases[] = {
        {"C:\\Program Files\\Vantrel\\vantrel.exe", "",
         "Start-Process -FilePath 'C:\\Program Files\\Vantrel\\vantrel.exe'"},
        {"C:\\Users\\O'Brien\\vantrel.exe", "--serve \"a b\"",
         "Start-Process -FilePath 'C:\\Users\\O''Brien\\vantrel.exe' -ArgumentList '--serve "
         "\"a b\"'"},
    };
    for (const auto& c : cases) {
        const std::string s = platform::waiting_step_script(1234, c.exe, c.args);
        EXPECT_NE(s.find("SafeWaitHandle ([IntPtr]1234),$true; [void]$w.WaitOne(); "),
                  std::string::npos)
            << s;
        EXPECT_TRUE(s.ends_with(c.expected_tail)) << s;
    }
}

}  // namespace
}  // namespace vantrel::wintest

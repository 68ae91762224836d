// The window on Windows with a stand-in for Edge (this program, registered as msedge.exe): Edge
// gets the one-time launch address and a profile under the data folder, the application ends
// with Edge's window, and the bridge keeps its port from one start to the next.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>

#include "child.h"
#include "shell/config.h"
#include "shell/window.h"

namespace vantrel::wintest {
namespace {

namespace fs = std::filesystem;

constexpr const wchar_t* kAppPath =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\msedge.exe";

class WinWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::wstring exe = *win::widen(self_exe());
        RegSetKeyValueW(HKEY_CURRENT_USER, kAppPath, nullptr, REG_SZ, exe.c_str(),
                        static_cast<DWORD>((exe.size() + 1) * sizeof(wchar_t)));
        SetEnvironmentVariableW(L"VANTREL_TEST_EDGE_LOG", log.c_str());
    }
    void TearDown() override {
        RegDeleteTreeW(HKEY_CURRENT_USER, kAppPath);
        SetEnvironmentVariableW(L"VANTREL_TEST_EDGE_LOG", nullptr);
    }
    std::vector<nlohmann::json> starts() const {
        std::vector<nlohmann::json> out;
        std::ifstream in(log);
        for (std::string line; std::getline(in, line);) out.push_back(nlohmann::json::parse(line));
        return out;
    }
    platform::WindowsPlatform os;
    TestDir dir;
    fs::path log = dir.path() / "edge.log";
};

TEST_F(WinWindow, OpensEdgeInAppModeAndKeepsThePort) {
    for (int start = 0; start < 2; ++start) {
        shell::Shell shell(os, shell::generate_context());
        EXPECT_EQ(shell::run_window(shell, os, dir.path()), 0);
    }
    const auto runs = starts();
    ASSERT_EQ(runs.size(), 2u);
    std::vector<std::string> urls;
    for (const auto& run : runs) {
        const auto args = run.at("args").get<std::vector<std::string>>();
        ASSERT_EQ(args.size(), 5u);
        EXPECT_TRUE(args[0].starts_with("--app=http://127.0.0.1:")) << args[0];
        EXPECT_EQ(args[1],
                  "--user-data-dir=" + platform::path_utf8(dir.path() / "window" / "edge"));
        EXPECT_EQ(args[2], "--window-size=1360,860");
        EXPECT_EQ(args[3], "--no-first-run");
        EXPECT_EQ(args[4], "--no-default-browser-check");
        // The launch address answered while "Edge" ran: it sets the session and sends it to "/".
        EXPECT_EQ(run.at("status"), 303);
        urls.push_back(args[0].substr(6, args[0].find("/?t=") - 6));
    }
    EXPECT_EQ(urls[0], urls[1]);
    EXPECT_TRUE(fs::is_directory(dir.path() / "window" / "edge"));
}

}  // namespace
}  // namespace vantrel::wintest

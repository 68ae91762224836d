// The test program is also the child the tests start: `test_windows.exe --child-<mode> ...`
// behaves as a small console program (echoing its arguments, filling pipes, exiting with a
// given code, writing code-page bytes, claiming the single-instance guard of a folder, writing
// its command line to a file).
#pragma once

// clang-format off
#include <winsock2.h>  // before windows.h, for the HTTP client of the stand-in for Edge
#include <windows.h>
// clang-format on

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/windows/win_platform.h"
#include "platform/windows/win_util.h"

namespace vantrel::wintest {

namespace win = platform::win;

// This program's own path, UTF-8.
std::string self_exe();

// Runs the child mode named by the command line; answers its exit code.
int child_main(const std::vector<std::wstring>& args);
// `test_windows.exe --app=URL ...`: stands in for Edge.
int fake_edge(const std::vector<std::wstring>& args);

// A key under HKEY_CURRENT_USER of this test alone ("Software\VantrelTests\<name>-<pid>"),
// removed with everything below it at the end of the test.
class TestKey {
  public:
    TestKey();
    ~TestKey();
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// A fresh folder under the temporary folder, removed at the end of the test.
class TestDir {
  public:
    TestDir();
    ~TestDir();
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// A test under a user profile whose name is not ASCII: for the length of the test LOCALAPPDATA
// is `base`, "Jos\u00e9\AppData\Local" in a fresh folder, and is set back afterwards.
class NonAsciiProfileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        base = dir.path() / L"Jos\u00e9" / L"AppData" / L"Local";
        std::filesystem::create_directories(base);
        saved = os.env("LOCALAPPDATA");
        SetEnvironmentVariableW(L"LOCALAPPDATA", base.c_str());
    }
    void TearDown() override {
        SetEnvironmentVariableW(L"LOCALAPPDATA", saved ? win::widen(*saved)->c_str() : nullptr);
    }
    platform::WindowsPlatform os;
    TestDir dir;
    std::filesystem::path base;
    std::optional<std::string> saved;
};

}  // namespace vantrel::wintest

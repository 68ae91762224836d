#include "child.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <shellapi.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cwchar>
#include <fstream>

#include "core/second_start.h"
#include "platform/windows/win_util.h"

namespace vantrel::wintest {

namespace {

// Raw bytes to a standard handle (the C runtime would turn "\n" into "\r\n").
void put(DWORD which, std::string_view bytes) {
    const HANDLE h = GetStdHandle(which);
    while (!bytes.empty()) {
        DWORD n = 0;
        if (!WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr)) return;
        bytes.remove_prefix(n);
    }
}

std::vector<std::string> utf8_args(const std::vector<std::wstring>& args, std::size_t from) {
    std::vector<std::string> out;
    for (std::size_t i = from; i < args.size(); ++i) out.push_back(platform::win::narrow(args[i]));
    return out;
}

int child_args(const std::vector<std::wstring>& args) {
    put(STD_OUTPUT_HANDLE, nlohmann::json(utf8_args(args, 2)).dump());
    return 0;
}

// Fills both pipes in turns of 4 KiB: a parent that drained one stream before the other would
// wait for ever.
int child_pipes(const std::vector<std::wstring>& args) {
    const std::size_t total = std::wcstoul(args.at(2).c_str(), nullptr, 10);
    for (std::size_t done = 0; done < total;) {
        const std::size_t n = std::min<std::size_t>(4096, total - done);
        put(STD_OUTPUT_HANDLE, std::string(n, 'o'));
        put(STD_ERROR_HANDLE, std::string(n, 'e'));
        done += n;
    }
    return 0;
}

int child_exit(const std::vector<std::wstring>& args) {
    put(STD_ERROR_HANDLE, platform::win::narrow(args.size() > 3 ? args[3] : L""));
    ExitProcess(static_cast<UINT>(std::wcstoul(args.at(2).c_str(), nullptr, 0)));
}

int child_stdin(const std::vector<std::wstring>&) {
    std::size_t total = 0;
    char buf[4096];
    DWORD n = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buf, sizeof buf, &n, nullptr) && n > 0)
        total += n;
    put(STD_OUTPUT_HANDLE, std::to_string(total));
    return 0;
}

// Writes the text in the OEM code page, as console programs do when their output is piped.
int child_oem(const std::vector<std::wstring>& args) {
    const std::wstring& text = args.at(2);
    const int n = WideCharToMultiByte(CP_OEMCP, 0, text.data(), static_cast<int>(text.size()),
                                      nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_OEMCP, 0, text.data(), static_cast<int>(text.size()), bytes.data(), n,
                        nullptr, nullptr);
    put(STD_OUTPUT_HANDLE, bytes + "\r\n");
    return 0;
}

int child_lines(const std::vector<std::wstring>& args) {
    const unsigned long count = std::wcstoul(args.at(2).c_str(), nullptr, 10);
    for (unsigned long i = 0; i < count; ++i)
        put(STD_OUTPUT_HANDLE, "line " + std::to_string(i) + "\n");
    return 0;
}

int child_sleep(const std::vector<std::wstring>& args) {
    put(STD_OUTPUT_HANDLE, "ready\n");
    Sleep(static_cast<DWORD>(std::wcstoul(args.at(2).c_str(), nullptr, 10)));
    return 0;
}

// Claims the single-instance guard of the data folder args[2], trying for args[3] ms, with the
// remaining arguments, and says what happened: "forwarded", "first" or "error: ...".
int child_claim(const std::vector<std::wstring>& args) {
    platform::WindowsPlatform os;
    platform::SecondStart self;
    self.args = utf8_args(args, 4);
    self.cwd = "C:\\Jos\xc3\xa9";
    const std::chrono::milliseconds patience(std::wcstoul(args.at(3).c_str(), nullptr, 10));
    auto claim = os.claim_single_instance(std::filesystem::path(args.at(2)),
                                          encode_second_start(self), nullptr, patience);
    if (claim.forwarded) {
        put(STD_OUTPUT_HANDLE, "forwarded");
    } else if (claim.guard) {
        put(STD_OUTPUT_HANDLE, "first");
    } else {
        put(STD_OUTPUT_HANDLE, "error: " + claim.error);
    }
    return 0;
}

// Writes its own command line, UTF-8, into the file args[2] (whole, then renamed into place),
// so that the test that started it detached sees what it was given.
int child_cmdline(const std::vector<std::wstring>& args) {
    const std::filesystem::path target(args.at(2));
    std::filesystem::path part = target;
    part += L".part";
    std::ofstream(part, std::ios::binary) << platform::win::narrow(GetCommandLineW());
    return MoveFileExW(part.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}

}  // namespace

// Stands in for Edge: notes its arguments and what the launch address answers in the file
// named by VANTREL_TEST_EDGE_LOG, then ends (as Edge does when its window closes).
int fake_edge(const std::vector<std::wstring>& args) {
    nlohmann::json log;
    log["args"] = utf8_args(args, 1);
    const std::string url = platform::win::narrow(args.at(1)).substr(6);
    const auto slash = url.find('/', 7);
    httplib::Client client(url.substr(0, slash));
    const auto res = client.Get(url.substr(slash));
    log["status"] = res ? res->status : -1;
    wchar_t path[MAX_PATH];
    const DWORD n = GetEnvironmentVariableW(L"VANTREL_TEST_EDGE_LOG", path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return 1;
    std::ofstream(std::filesystem::path(path), std::ios::app) << log.dump() << "\n";
    return 0;
}

std::string self_exe() {
    return platform::win::narrow(platform::win::module_path());
}

int child_main(const std::vector<std::wstring>& args) {
    const std::wstring& mode = args.at(1);
    if (mode == L"--child-args") return child_args(args);
    if (mode == L"--child-pipes") return child_pipes(args);
    if (mode == L"--child-exit") return child_exit(args);
    if (mode == L"--child-stdin") return child_stdin(args);
    if (mode == L"--child-oem") return child_oem(args);
    if (mode == L"--child-lines") return child_lines(args);
    if (mode == L"--child-sleep") return child_sleep(args);
    if (mode == L"--child-claim") return child_claim(args);
    if (mode == L"--child-cmdline") return child_cmdline(args);
    return 99;
}

TestKey::TestKey() {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    path_ = std::string("Software\\VantrelTests\\") + info->test_suite_name() + "." + info->name() +
            "-" + std::to_string(GetCurrentProcessId());
    RegDeleteTreeW(HKEY_CURRENT_USER, platform::win::widen(path_)->c_str());
}

TestKey::~TestKey() {
    RegDeleteTreeW(HKEY_CURRENT_USER, platform::win::widen(path_)->c_str());
}

TestDir::TestDir() {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    path_ = std::filesystem::temp_directory_path() / (std::string("vantrel-test-") + info->name() +
                                                      "-" + std::to_string(GetCurrentProcessId()));
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
    std::filesystem::create_directories(path_);
}

TestDir::~TestDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

}  // namespace vantrel::wintest

int main(int argc, char** argv) {
    int wargc = 0;
    wchar_t** wargv = CommandLineToArgvW(GetCommandLineW(), &wargc);
    std::vector<std::wstring> args(wargv, wargv + wargc);
    LocalFree(wargv);
    if (args.size() > 1 && args[1].starts_with(L"--child-"))
        return vantrel::wintest::child_main(args);
    if (args.size() > 1 && args[1].starts_with(L"--app=")) return vantrel::wintest::fake_edge(args);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// Pinned files and installer paths on the Win32 backend: a pinned file shuts out writers and
// deleters until it is released, and an installer path in another letter case or with a detour
// resolves to the file's own final path.
#include <gtest/gtest.h>

#include <fstream>

#include "child.h"
#include "core/sha256.h"
#include "core/text.h"
#include "drivers/downloads.h"

namespace vantrel::wintest {
namespace {

namespace fs = std::filesystem;

class WinPins : public NonAsciiProfileTest {};

DWORD open_error(const fs::path& p, DWORD access, DWORD share) {
    HANDLE h = CreateFileW(p.c_str(), access, share, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return GetLastError();
    CloseHandle(h);
    return 0;
}

TEST_F(WinPins, APinnedFileRefusesWritersAndDeletersUntilReleased) {
    const fs::path file = dir.path() / L"Setup.exe";
    std::ofstream(file, std::ios::binary) << "installer bytes";
    std::string error;
    auto pin = os.pin_file(file, error);
    ASSERT_TRUE(pin) << error;

    const DWORD all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    EXPECT_EQ(open_error(file, GENERIC_WRITE, all), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(open_error(file, DELETE, all), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_FALSE(DeleteFileW(file.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_FALSE(MoveFileExW(file.c_str(), (dir.path() / L"other.exe").c_str(), 0));
    // Readers are welcome, and the pin reads the file.
    EXPECT_EQ(open_error(file, GENERIC_READ, all), 0u);
    char buf[64];
    const auto n = pin->read(buf, sizeof buf, error);
    ASSERT_TRUE(n) << error;
    EXPECT_EQ(std::string(buf, *n), "installer bytes");

    pin.reset();
    EXPECT_EQ(open_error(file, GENERIC_WRITE, all), 0u);
    EXPECT_TRUE(DeleteFileW(file.c_str()));
}

TEST_F(WinPins, AnInstallerPathResolvesToTheFilesOwnFinalPath) {
    const fs::path downloads = downloads_dir(os);
    std::ofstream(downloads / L"Setup_64.EXE", std::ios::binary) << "x";
    std::string error;
    const auto own = os.final_path(downloads / L"Setup_64.EXE", error);
    ASSERT_TRUE(own) << error;
    EXPECT_TRUE(platform::path_utf8(*own).starts_with("\\\\?\\")) << platform::path_utf8(*own);

    const std::string lower = text::ascii_lower(platform::path_utf8(downloads / L"setup_64.exe"));
    const std::string detour = platform::path_utf8(downloads / L"sub" / L".." / L"SETUP_64.exe");
    fs::create_directories(downloads / L"sub");
    for (const std::string& given : {lower, detour}) {
        auto r = check_installer_path(os, given);
        ASSERT_TRUE(r.ok()) << given << ": " << r.error();
        EXPECT_EQ(*r, *own) << given;
    }
    EXPECT_EQ(check_installer_path(os, platform::path_utf8(dir.path() / L"none.exe")).error(),
              "Archivo no encontrado");
}

TEST_F(WinPins, Sha256OfTheSystemsProvider) {
    Sha256 d;
    d.update("abc");
    EXPECT_EQ(d.hex_final(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace vantrel::wintest

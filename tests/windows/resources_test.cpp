// The executable's own Windows resources: version, icon group 32512, manifest, GUI subsystem.
#include <gtest/gtest.h>

#include <fstream>

#include "child.h"

namespace vantrel::wintest {
namespace {

namespace fs = std::filesystem;

// vantrel.exe beside the tests' folder in the build tree.
fs::path vantrel_exe() {
    return fs::path(*win::widen(self_exe())).parent_path().parent_path() / "vantrel.exe";
}

std::wstring version_string(const std::vector<char>& info, const wchar_t* name) {
    void* value = nullptr;
    UINT len = 0;
    const std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    if (!VerQueryValueW(info.data(), path.c_str(), &value, &len) || len == 0) return {};
    return std::wstring(static_cast<const wchar_t*>(value), len - 1);
}

TEST(WinResources, VersionIdentifiesTheProduct) {
    const auto exe = vantrel_exe();
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(exe.c_str(), &ignored);
    ASSERT_GT(size, 0u) << exe.string();
    std::vector<char> info(size);
    ASSERT_TRUE(GetFileVersionInfoW(exe.c_str(), 0, size, info.data()));
    EXPECT_EQ(version_string(info, L"CompanyName"), L"Orsadin");
    EXPECT_EQ(version_string(info, L"FileDescription"), L"Vantrel");
    EXPECT_EQ(version_string(info, L"ProductName"), L"Vantrel");
    // The project's version, as the build defines it for the resources too.
    EXPECT_EQ(version_string(info, L"FileVersion"), L"" VANTREL_VERSION);
    EXPECT_EQ(version_string(info, L"ProductVersion"), L"" VANTREL_VERSION);
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT len = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &len));
    constexpr DWORD ms = (VANTREL_VERSION_MAJOR << 16) | VANTREL_VERSION_MINOR;
    constexpr DWORD ls = VANTREL_VERSION_PATCH << 16;
    EXPECT_EQ(fixed->dwFileVersionMS, ms);
    EXPECT_EQ(fixed->dwFileVersionLS, ls);
    EXPECT_EQ(fixed->dwProductVersionMS, ms);
    EXPECT_EQ(fixed->dwProductVersionLS, ls);
}

#pragma pack(push, 2)
struct GroupEntry {
    BYTE width, height, colors, reserved;
    WORD planes, bit_count;
    DWORD bytes;
    WORD id;
};
#pragma pack(pop)

TEST(WinResources, IconGroupAndManifest) {
    HMODULE exe = LoadLibraryExW(vantrel_exe().c_str(), nullptr,
                                 LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_TRUE(exe) << GetLastError();

    HRSRC group =
        FindResourceW(exe, MAKEINTRESOURCEW(32512), MAKEINTRESOURCEW(14));  // RT_GROUP_ICON
    ASSERT_TRUE(group);
    const auto* dir = static_cast<const WORD*>(LockResource(LoadResource(exe, group)));
    ASSERT_EQ(dir[2], 6);  // idCount after idReserved and idType
    const auto* entries = reinterpret_cast<const GroupEntry*>(dir + 3);
    std::vector<int> sizes;
    for (int i = 0; i < 6; ++i) {
        sizes.push_back(entries[i].width == 0 ? 256 : entries[i].width);
        EXPECT_EQ(entries[i].bit_count, 32);
        EXPECT_TRUE(FindResourceW(exe, MAKEINTRESOURCEW(entries[i].id), MAKEINTRESOURCEW(3)));
    }
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes, (std::vector<int>{16, 24, 32, 48, 64, 256}));

    HRSRC manifest = FindResourceW(exe, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // RT_MANIFEST
    ASSERT_TRUE(manifest);
    const std::string text(static_cast<const char*>(LockResource(LoadResource(exe, manifest))),
                           SizeofResource(exe, manifest));
    EXPECT_NE(text.find("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""),
              std::string::npos);
    EXPECT_EQ(text.find("requestedExecutionLevel"), std::string::npos);
    EXPECT_EQ(text.find("trustInfo"), std::string::npos);
    FreeLibrary(exe);
}

TEST(WinResources, WindowedProgramWithoutConsole) {
    std::ifstream in(vantrel_exe(), std::ios::binary);
    std::vector<char> head(4096);
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(head.data());
    ASSERT_EQ(dos->e_magic, IMAGE_DOS_SIGNATURE);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(head.data() + dos->e_lfanew);
    ASSERT_EQ(nt->Signature, IMAGE_NT_SIGNATURE);
    EXPECT_EQ(nt->FileHeader.Machine, IMAGE_FILE_MACHINE_AMD64);
    EXPECT_EQ(nt->OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
}

}  // namespace
}  // namespace vantrel::wintest

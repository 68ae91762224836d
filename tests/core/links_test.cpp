/*
 * Checks how an address is matched to a hardware vendor, and that only settings pages and vendor
 * addresses get opened. `vendor_for_url` is tested on text alone. `open_url` and
 * `open_device_manager` act on a simulated machine, whose list of started things shows what was
 * really launched. A refusal has one of three texts: wrong scheme, malformed address, or a host
 * outside the list.
 */
#include "core/links.h"

#include <gtest/gtest.h>

#include "platform/simwin/drivers.h"
#include "platform/simwin/machine.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

constexpr const char* kHttpsOnly = "Solo se permiten URLs https://";
constexpr const char* kBad = "URL no valida";

std::string not_listed(const std::string& host) {
    return "'" + host + "' no esta en la lista de dominios oficiales de fabricantes";
}

TEST(VendorForUrl, NamesTheVendorOrRefuses) {
    struct Case {
        std::string url;
        std::string vendor;  // empty: refused with `error`
        std::string error;
    };
    const Case cases[] = {
        {"https://www.nvidia.com/drivers", "NVIDIA", ""},
        {"https://nvidia.com", "NVIDIA", ""},
        {"https://a.b.download.amd.com/x.exe", "AMD", ""},  // sub-domains at any depth
        {"https://WWW.INTEL.COM/content", "Intel", ""},
        {"https://www.nvidia.com:443/x", "NVIDIA", ""},
        {"https://realtek.com?q=1", "Realtek", ""},
        {"https://support.hp.com#top", "HP", ""},
        {"https://www.microsoft.com.", "", not_listed("www.microsoft.com.")},
        {"https://evilnvidia.com/x", "", not_listed("evilnvidia.com")},
        {"https://nvidia.com.evil.example/x", "", not_listed("nvidia.com.evil.example")},
        {"https:///x", "", not_listed("")},
        {"https://evil.example:443/x", "", not_listed("evil.example")},
        {"http://www.nvidia.com/", "", kHttpsOnly},
        {"HTTPS://www.nvidia.com/", "", kHttpsOnly},
        {"https:/", "", kHttpsOnly},
        {"ms-settings:windowsupdate", "", kHttpsOnly},
        {"https://user@www.nvidia.com/", "", kBad},
        {"https://evil.example@www.nvidia.com/", "", kBad},
        {"https://www.nvidia.com\\@evil.example/", "", kBad},
        // Hosts curl would read as patterns of several hosts, and other characters.
        {"https://{www.nvidia.com/a.exe,evil.example/b.exe}", "", kBad},
        {"https://{evil.example,www}.nvidia.com/a.exe", "", kBad},
        {"https://[1-2].nvidia.com/a.exe", "", kBad},
        {"https://www.nvidia.com\"/a.exe", "", kBad},
        {"https://www.nvidia.com /a.exe", "", kBad},
        {"https://www.nvidia_x.com/", "", kBad},
        {"https://www.nvídia.com/", "", kBad},
    };
    for (const auto& c : cases) {
        const auto r = vendor_for_url(c.url);
        if (c.vendor.empty()) {
            ASSERT_FALSE(r.ok()) << c.url;
            EXPECT_EQ(r.error(), c.error) << c.url;
        } else {
            ASSERT_TRUE(r.ok()) << c.url << ": " << r.error();
            EXPECT_EQ(*r, c.vendor) << c.url;
        }
    }
}

class OpenUrl : public ::testing::Test {
  protected:
    // Declared before the machine that lives in it, so the folder is there first and goes last.
    testing::TempDir tmp;
    simwin::SimMachine m{tmp.path() / "sim"};
};

// What is opened reaches Start-Process; what is refused starts nothing.
TEST_F(OpenUrl, OpensSettingsPagesAndVendorAddressesOnly) {
    struct Case {
        std::string url;
        std::string error;  // empty: opened
    };
    // A settings address may hold letters and hyphens after the colon, or nothing. With other
    // characters, such as ? or _, it no longer counts as one and falls to the https rule, hence
    // that error text. On a listed host, a quote, a space or a control character in the path still
    // makes the address malformed.
    const Case cases[] = {
        {"ms-settings:windowsupdate-optionalupdates", ""},
        {"ms-settings:", ""},
        {"ms-settings:windowsupdate?x", kHttpsOnly},
        {"ms-settings:a_b", kHttpsOnly},
        {"https://www.nvidia.com/Download/index.aspx?lang=es", ""},
        {"https://www.nvidia.com/a\"b", kBad},
        {"https://www.nvidia.com/a b", kBad},
        {"https://www.nvidia.com/a\tb", kBad},
        {"https://www.nvidia.com/a\x7f", kBad},
        {"https://www.nvidia.com/a\n", kBad},
        {"https://evil.example/", not_listed("evil.example")},
        {"file:///C:/Windows/System32/calc.exe", kHttpsOnly},
    };
    std::vector<std::string> opened;
    for (const auto& c : cases) {
        const auto r = open_url(m, c.url);
        if (c.error.empty()) {
            EXPECT_TRUE(r.ok()) << c.url << ": " << r.error();
            opened.push_back(c.url);
        } else {
            ASSERT_FALSE(r.ok()) << c.url;
            EXPECT_EQ(r.error(), c.error) << c.url;
        }
    }
    const auto started = simwin::started(m);
    // A refused address that started something would make the counts differ. The check also guards
    // the indexing below.
    ASSERT_EQ(started.size(), opened.size());
    for (std::size_t i = 0; i < opened.size(); ++i) {
        EXPECT_EQ(started[i]["kind"], "open");
        EXPECT_EQ(started[i]["target"], opened[i]);
    }
}

TEST_F(OpenUrl, TheDeviceManagerOpensAndAFailingPowerShellIsTheError) {
    ASSERT_TRUE(open_device_manager(m).ok());
    EXPECT_EQ(simwin::started(m).back()["target"], "devmgmt.msc");

    // Puts a failing program in PowerShell's place, which shows that the device manager is opened
    // through it and that its error output reaches the caller.
    m.add_program("powershell", [](simwin::SimMachine&, const std::vector<std::string>&) {
        platform::ProgramExit r;
        r.exit_code = 1;
        r.err = "Start-Process : Acceso denegado\r\n";
        return platform::RunOutcome(r);
    });
    const auto r = open_device_manager(m);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().find("Acceso denegado"), std::string::npos) << r.error();
}

}  // namespace
}  // namespace vantrel

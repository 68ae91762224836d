// The real executable on a new simulated machine with a local vendor site over TLS: the driver
// inventory, the official sources, verified downloads and an installer start, through the
// loopback bridge.
#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>

#include "core/store.h"
#include "core/text.h"
#include "platform/host/host.h"
#include "platform/simwin/drivers.h"
#include "platform/simwin/machine.h"
#include "platform/simwin/programs.h"
#include "support/served.h"
#include "support/tls_site.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kNvidiaSubject =
    "CN=NVIDIA Corporation, O=NVIDIA Corporation, L=Santa Clara, S=California, C=US";

class ServedDrivers : public testing::ServedEngine {
  protected:
    testing::TestCa ca;
    testing::TlsSite site{ca, {"www.nvidia.com", "us.download.nvidia.com", "www.amd.com"}};
    std::string installer = simwin::simulated_installer(0, "geforce");

    void SetUp() override {
        site.file("/Windows/560.94/560.94-desktop-win10-win11-64bit-international-dch-whql.exe",
                  installer);
        site.redirect("/drivers/latest.exe", "https://www.amd.com/drivers/amd-latest.exe");
        site.file("/drivers/amd-latest.exe", installer);
        site.start();
        {
            simwin::SimMachine setup(sim);
            site.attach(setup, ca);
            simwin::sign_file(setup, installer,
                              {"Valid", kNvidiaSubject, "CN=Test Code Signing CA", "A1B2C3"});
        }
        ServedEngine::SetUp();
    }
};

TEST_F(ServedDrivers, InventorySourcesDownloadsAndAStart) {
    auto [ls, list] = call("drivers_list");
    ASSERT_EQ(ls, 200) << list;
    json gpu;
    for (const auto& e : list) {
        if (e["device"] == "NVIDIA GeForce RTX 4070") gpu = e;
    }
    ASSERT_TRUE(gpu.is_object()) << list;
    EXPECT_EQ(gpu["vendor_version"], "560.94");

    auto [ss, sources] = call("driver_sources");
    ASSERT_EQ(ss, 200);
    ASSERT_EQ(sources.size(), 5u) << sources;
    EXPECT_EQ(sources[3]["url"], "ms-settings:windowsupdate-optionalupdates");
    EXPECT_EQ(sources[4]["name"], "ASUS (placa base / portatil)");

    const std::string url =
        "https://us.download.nvidia.com/Windows/560.94/"
        "560.94-desktop-win10-win11-64bit-international-dch-whql.exe";
    auto [ds, download] = call("driver_download", {{"url", url}});
    ASSERT_EQ(ds, 200) << download;
    EXPECT_EQ(download["trusted"], true);
    EXPECT_EQ(download["sha256"], text::sha256_hex(installer));

    auto [rs, redirected] =
        call("driver_download", {{"url", "https://www.nvidia.com/drivers/latest.exe"}});
    EXPECT_EQ(rs, 400);
    EXPECT_EQ(
        redirected,
        "La descarga redirigio a un sitio no oficial (https://www.amd.com/drivers/amd-latest.exe); "
        "se elimino el archivo.");
    simwin::SimMachine view(sim);
    EXPECT_FALSE(fs::exists(data_dir(view) / "downloads" / "latest.exe"));

    auto [hs, history] = call("driver_history");
    ASSERT_EQ(hs, 200);
    ASSERT_EQ(history.size(), 1u) << history;
    EXPECT_EQ(history[0]["action"], "descargado y verificado");
    EXPECT_EQ(history[0]["device"], url);

    auto [ls2, launched] = call("driver_launch", {{"path", download["path"]}, {"url", url}});
    ASSERT_EQ(ls2, 200) << launched;
    EXPECT_TRUE(launched.is_null());
    const json started = simwin::started(view);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0]["kind"], "installer");
    EXPECT_EQ(started[0]["path"], download["path"]);
    EXPECT_EQ(started[0]["sha256"], text::sha256_hex(installer));
    auto [hs2, after] = call("driver_history");
    EXPECT_EQ(after[0]["action"], "instalador iniciado por el usuario");
    EXPECT_EQ(after[0]["detail"], url);
}

}  // namespace
}  // namespace vantrel

#include "drivers/sources.h"

#include <gtest/gtest.h>

#include "core/links.h"

namespace vantrel {
namespace {

TEST(DriverSources, FourFixedRowsThenEachDetectedMakerOnce) {
    struct Case {
        std::string board, system;
        std::vector<std::string> makers;
    };
    const Case cases[] = {
        {"", "", {}},
        {"Foxconn", "To Be Filled By O.E.M.", {}},
        {"ASUSTeK COMPUTER INC.", "System manufacturer", {"ASUS"}},
        {"Micro-Star International Co., Ltd. (MSI)", "MSI", {"MSI"}},
        {"", "Hewlett-Packard", {"HP"}},
        {"Acer", "LENOVO", {"Lenovo", "Acer"}},
        {"Gigabyte Technology Co., Ltd.", "Dell Inc.", {"Gigabyte", "Dell"}},
        {"ASRock", "", {"ASRock"}},
        {"Graphpad Labs", "", {"HP"}},  // "hp" inside a longer word
    };
    for (const auto& c : cases) {
        const auto list = driver_sources_for(c.board, c.system);
        ASSERT_EQ(list.size(), 4 + c.makers.size()) << c.board << " / " << c.system;
        EXPECT_EQ(list[0].name, "NVIDIA (GeForce)");
        EXPECT_EQ(list[3].url, "ms-settings:windowsupdate-optionalupdates");
        for (std::size_t i = 0; i < c.makers.size(); ++i) {
            EXPECT_EQ(list[4 + i].name, c.makers[i] + " (placa base / portatil)");
            EXPECT_EQ(list[4 + i].note,
                      "Fabricante detectado de tu equipo: BIOS, chipset, audio y red");
        }
    }
}

// Every address opens: each is on its vendor's own domain.
TEST(DriverSources, EveryAddressIsOnTheAllowList) {
    const auto list = driver_sources_for("asus micro-star gigabyte asrock dell hp lenovo acer", "");
    ASSERT_EQ(list.size(), 12u);
    for (const auto& s : list) {
        if (s.url.starts_with("ms-settings:")) continue;
        const auto vendor = vendor_for_url(s.url);
        ASSERT_TRUE(vendor.ok()) << s.url << ": " << vendor.error();
        EXPECT_TRUE(s.name.starts_with(*vendor)) << s.name << " " << *vendor;
    }
}

}  // namespace
}  // namespace vantrel

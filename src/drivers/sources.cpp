#include "drivers/sources.h"

#include "core/text.h"
#include "monitor/hardware.h"

namespace vantrel {

namespace {

struct Maker {
    std::string_view keyword;
    std::string_view name;
    std::string_view url;
};

// Searched in this order; every address is on the maker's official domain.
constexpr Maker kMakers[] = {
    {"asus", "ASUS", "https://www.asus.com/support/download-center/"},
    {"micro-star", "MSI", "https://www.msi.com/support/download"},
    {"msi", "MSI", "https://www.msi.com/support/download"},
    {"gigabyte", "Gigabyte", "https://www.gigabyte.com/Support"},
    {"asrock", "ASRock", "https://www.asrock.com/support/index.asp"},
    {"dell", "Dell", "https://www.dell.com/support/home/"},
    {"hp", "HP", "https://support.hp.com/drivers"},
    {"hewlett", "HP", "https://support.hp.com/drivers"},
    {"lenovo", "Lenovo", "https://pcsupport.lenovo.com/"},
    {"acer", "Acer", "https://www.acer.com/support/drivers-and-manuals"},
};

}  // namespace

std::vector<DriverSource> driver_sources_for(std::string_view board_vendor,
                                             std::string_view system_vendor) {
    std::vector<DriverSource> list = {
        {"NVIDIA (GeForce)", "https://www.nvidia.com/Download/index.aspx?lang=es",
         "Compara tu version (ver tabla) con la ultima WHQL"},
        {"AMD (Radeon / chipset)", "https://www.amd.com/es/support/download/drivers.html",
         "Drivers de GPU y chipset Ryzen"},
        {"Intel (Arc / graficos / red)",
         "https://www.intel.com/content/www/us/en/download-center/home.html",
         "Intel Driver & Support Assistant tambien es oficial"},
        {"Microsoft Windows Update (opcionales)", "ms-settings:windowsupdate-optionalupdates",
         "Se abre en Configuracion de Windows"},
    };
    const std::string text =
        text::to_lower(std::string(board_vendor) + " " + std::string(system_vendor));
    for (const Maker& m : kMakers) {
        if (text.find(m.keyword) == std::string::npos) continue;
        bool listed = false;
        for (const auto& row : list) listed = listed || row.name.starts_with(m.name);
        if (listed) continue;
        list.push_back({std::string(m.name) + " (placa base / portatil)", std::string(m.url),
                        "Fabricante detectado de tu equipo: BIOS, chipset, audio y red"});
    }
    return list;
}

std::vector<DriverSource> driver_sources(platform::Platform& os, HardwareCache& hardware) {
    auto info = gather_hardware(os, hardware);
    const HardwareInfo none;
    const HardwareInfo& h = info ? *info : none;
    return driver_sources_for(h.board_vendor, h.system_vendor);
}

}  // namespace vantrel

// The official places to get drivers: four fixed sources and the maker of the user's board or
// laptop when the hardware inventory names a known one.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "state/hardware_info.h"

namespace vantrel {

struct DriverSource {
    std::string name;
    std::string url;
    std::string note;
};

template <class R, class V>
requires std::same_as<std::remove_const_t<R>, DriverSource>
void for_each_field(R& r, V&& visit) {
    visit("name", r.name);
    visit("url", r.url);
    visit("note", r.note);
}

// The list for a board vendor and a system vendor as the inventory names them.
std::vector<DriverSource> driver_sources_for(std::string_view board_vendor,
                                             std::string_view system_vendor);

// The command: the list for the hardware inventory's vendors (the fixed sources alone when the
// inventory fails).
std::vector<DriverSource> driver_sources(platform::Platform& os, HardwareCache& hardware);

}  // namespace vantrel

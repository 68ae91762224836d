#include "drivers/commands.h"

#include "core/record_json.h"
#include "drivers/downloads.h"
#include "drivers/inventory.h"
#include "drivers/sources.h"
#include "monitor/hardware.h"

namespace vantrel {

namespace {

Result<JsonText> json_reply(Result<std::string> r) {
    if (!r) return std::move(r).take_error();
    return JsonText{std::move(*r)};
}

std::string sources_json(Engine& e) {
    auto info = gather_hardware(e);
    const HardwareInfo none;
    const HardwareInfo& h = info ? *info : none;
    return write_driver_sources(driver_sources_for(h.board_vendor, h.system_vendor));
}

Result<JsonText> download_reply(Result<DownloadResult> r) {
    if (!r) return std::move(r).take_error();
    std::string out;
    record_json::append_json(out, *r);
    return JsonText{std::move(out)};
}

}  // namespace

void register_drivers_commands(Dispatcher& d, Engine& e) {
    d.add("drivers_list", [&e](const Args&) { return json_reply(drivers_list(e.os)); });
    d.add("driver_sources",
          [&e](const Args&) -> Result<JsonText> { return JsonText{sources_json(e)}; });
    d.add("driver_download",
          [&e](const Args& a) { return download_reply(driver_download(e, a.text("url"))); });
    d.add("driver_launch", [&e](const Args& a) {
        return null_reply(driver_launch(e, a.text("path"), a.text("url")));
    });
    d.add("driver_history", [&e](const Args&) {
        auto db = e.state.db.lock();
        return json_reply(driver_history(*db));
    });
}

}  // namespace vantrel

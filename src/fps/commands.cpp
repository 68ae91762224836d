#include "fps/commands.h"

#include <memory>

#include "core/record_json.h"
#include "fps/live_capture.h"
#include "fps/perf_group.h"

namespace vantrel {

void register_fps_commands(Dispatcher& d, Engine& e) {
    register_fps_undo();
    auto c = std::make_shared<CaptureContext>(capture_context(e));
    Database& db = e.state.db;
    d.add("fps_status", [c](const Args&) -> Result<JsonText> {
        return JsonText{record_json::to_json(fps_status(*c))};
    });
    d.add("fps_start", [c](const Args& a) -> Result<JsonText> {
        auto s = fps_start(*c, a.opt_text("target"));
        if (!s) return std::move(s).take_error();
        return JsonText{record_json::to_json(*s)};
    });
    d.add("fps_stop", [c](const Args&) -> Result<JsonText> {
        auto r = fps_stop(*c);
        if (!r) return std::move(r).take_error();
        return JsonText{json_string(*r)};
    });
    d.add("fps_enable_direct", [&e, &db](const Args&) -> Result<JsonText> {
        auto r = fps_enable_direct(e.os, e.elevation, db);
        if (!r) return std::move(r).take_error();
        return JsonText{json_string(*r)};
    });
}

}  // namespace vantrel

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
    d.add("fps_start",
          [c](const Args& a) { return json_reply(fps_start(*c, a.opt_text("target"))); });
    d.add("fps_stop", [c](const Args&) { return text_reply(fps_stop(*c)); });
    d.add("fps_enable_direct",
          [&e, &db](const Args&) { return text_reply(fps_enable_direct(e.os, e.elevation, db)); });
}

}  // namespace vantrel

#include "monitor/commands.h"

#include <memory>

#include "core/json.h"
#include "core/record_json.h"
#include "monitor/companion.h"
#include "monitor/hardware.h"
#include "monitor/live_view.h"
#include "monitor/processes.h"
#include "monitor/sampler.h"
#include "monitor/sensors.h"
#include "monitor/services.h"
#include "monitor/startup.h"

namespace vantrel {

namespace {

Result<JsonText> count_reply(Result<std::uint32_t> r) {
    if (!r) return std::move(r).take_error();
    return JsonText{std::to_string(*r)};
}

}  // namespace

SensorsCompanionDir register_monitor_commands(Dispatcher& d, Engine& e) {
    platform::Platform& os = e.os;
    LiveState& live = *e.state.live;
    auto companion = std::make_shared<SetOnce>();
    d.add("get_snapshot",
          [&live](const Args&) -> Result<JsonText> { return JsonText{get_snapshot_json(live)}; });
    d.add("get_history",
          [&live](const Args&) -> Result<JsonText> { return JsonText{get_history_json(live)}; });
    d.add("get_hardware",
          [&e](const Args&) { return json_reply(gather_hardware(e.os, e.hardware)); });
    d.add("get_processes",
          [&live](const Args&) -> Result<JsonText> { return JsonText{get_processes_json(live)}; });
    d.add("end_process",
          [&os](const Args& a) { return count_reply(end_process(os, a.text("name"))); });
    d.add("set_priority", [&os](const Args& a) {
        return count_reply(set_process_priority(os, a.text("name"), a.text("class")));
    });
    d.add("sensors_status", [&os, companion](const Args&) -> Result<JsonText> {
        return JsonText{sensors_status(os, *companion)};
    });
    d.add("sensors_enable", [&e, companion](const Args&) {
        return text_reply(sensors_enable(e.os, e.elevation, e.state.db, *companion));
    });
    d.add("sensors_disable",
          [&e](const Args&) { return text_reply(sensors_disable(e.os, e.elevation)); });
    d.add("startup_items", [&os](const Args&) -> Result<JsonText> {
        return JsonText{record_json::to_json(read_startup_entries(os))};
    });
    d.add("services", [&os](const Args&) -> Result<JsonText> {
        return JsonText{record_json::to_json(list_services(os))};
    });
    return companion;
}

void start_sensors_task_thread(Engine& e) {
    e.background.start([&e](std::stop_token) { start_sensors_task(e.os); });
}

void start_sensor_thread(Engine& e) {
    e.background.start(
        [&e, live = e.state.live](std::stop_token stop) { sensor_loop(e.os, live, stop); });
}

void start_sampler_thread(Engine& e) {
    e.background.start([&e, live = e.state.live](std::stop_token stop) {
        sampler_loop(
            e.os, live, [&e](std::string json) { (void)e.app.emit("snapshot", std::move(json)); },
            stop);
    });
}

void start_hardware_warmup_thread(Engine& e) {
    e.background.start([&e](std::stop_token) { (void)gather_hardware(e); });
}

}  // namespace vantrel

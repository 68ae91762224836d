#include "monitor/commands.h"

#include "core/json.h"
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

void register_monitor_commands(Dispatcher& d, Engine& e) {
    d.add("get_snapshot", [&e](const Args&) -> Result<JsonText> {
        return JsonText{get_snapshot_json(*e.state.live)};
    });
    d.add("get_history", [&e](const Args&) -> Result<JsonText> {
        return JsonText{get_history_json(*e.state.live)};
    });
    d.add("get_hardware", [&e](const Args&) -> Result<JsonText> {
        auto info = gather_hardware(e);
        if (!info) return std::move(info).take_error();
        std::string out;
        write_hardware_json(*info, out);
        return JsonText{std::move(out)};
    });
    d.add("get_processes", [&e](const Args&) -> Result<JsonText> {
        return JsonText{get_processes_json(*e.state.live)};
    });
    d.add("end_process", [&e](const Args& a) -> Result<JsonText> {
        return count_reply(end_process(e.os, a.text("name")));
    });
    d.add("set_priority", [&e](const Args& a) -> Result<JsonText> {
        return count_reply(set_process_priority(e.os, a.text("name"), a.text("class")));
    });
    d.add("sensors_status",
          [&e](const Args&) -> Result<JsonText> { return JsonText{sensors_status(e)}; });
    d.add("sensors_enable",
          [&e](const Args&) -> Result<JsonText> { return text_reply(sensors_enable(e)); });
    d.add("sensors_disable",
          [&e](const Args&) -> Result<JsonText> { return text_reply(sensors_disable(e)); });
    d.add("startup_items", [&e](const Args&) -> Result<JsonText> {
        std::string out;
        write_startup_items_json(read_startup_entries(e.os), out);
        return JsonText{std::move(out)};
    });
    d.add("services", [&e](const Args&) -> Result<JsonText> {
        std::string out;
        write_services_json(list_services(e.os), out);
        return JsonText{std::move(out)};
    });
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

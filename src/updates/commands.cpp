#include "updates/commands.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "updates/update.h"

namespace vantrel {

namespace {

// A successful installation restarts the process; its call is never answered.
[[noreturn]] void await_restart() {
    while (true) std::this_thread::sleep_for(std::chrono::hours(1));
}

}  // namespace

void register_updates_commands(Dispatcher& d, Engine& e) {
    // Set while an update is installed, and for good once one was.
    auto running = std::make_shared<std::atomic<bool>>(false);
    d.add("update_check", [&e](const Args&) { return json_reply(update_check(e)); });
    d.add("update_install", [&e, running](const Args&) -> Result<JsonText> {
        if (Status s = update_install(e, *running); !s) return std::move(s).take_error();
        await_restart();
    });
}

}  // namespace vantrel

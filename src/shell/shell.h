// Our desktop shell: the main thread, the task runtime, events to the page, the single-instance
// guard, and the transports that carry the page's commands (the loopback bridge, the native
// window).
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "core/dispatch.h"
#include "core/result.h"
#include "platform/platform.h"
#include "shell/app.h"
#include "shell/events.h"
#include "shell/main_loop.h"
#include "shell/task_pool.h"

namespace vantrel::shell {

// Handles one invocation on the main thread: false for a name it does not know.
using InvokeHandler = std::function<bool(std::string_view name, ArgsText args, Reply reply)>;

class Shell final : public App {
  public:
    Shell(platform::Platform& os, AppConfig config);
    ~Shell() override;

    // Claims the single-instance guard of the data folder. True when this process is the
    // first instance; false when a running one took our arguments (this process then ends
    // with exit code 0 before it opens anything); an error when neither (another instance
    // holds the folder and did not take them, or the guard could not be tried): this process
    // then ends without opening anything. `on_second_start` runs on the main thread.
    Result<bool> claim_instance(const std::filesystem::path& data_dir,
                                const platform::SecondStart& self,
                                std::function<void(platform::SecondStart)> on_second_start);
    // At a clean exit: stops the guard's channel, removes its files and lets go of the data
    // folder, so that the next start is the first at once.
    void release_instance() { guard_.reset(); }

    void set_invoke_handler(InvokeHandler handler) { invoke_handler_ = std::move(handler); }
    void set_setup(std::function<void()> setup) { setup_ = std::move(setup); }
    void set_exit(std::function<void()> on_exit) { on_exit_ = std::move(on_exit); }

    TaskPool& tasks() { return tasks_; }
    EventHub& events() { return events_; }

    // Runs with the loopback transport on 127.0.0.1 until the process is asked to end (a
    // termination signal or `request_stop`); `announce` gets the launch address once ready.
    // Answers the exit code.
    int run_serve(std::uint16_t port, const std::function<void(const std::string&)>& announce);
    void request_stop() { stop_requested_ = true; }
    // Whether the run ended for a restart (`restart`): the caller starts the process again.
    bool restart_requested() const { return restart_requested_; }

    // One invocation from a page: handled on the main thread; `sink` gets the one answer.
    void invoke(std::string name, ArgsText args, Reply::Sink sink);

    // Work for the main thread (the window transports use it); false when there is no main
    // loop to run it (not yet, or no more once the exit step has begun).
    bool post(std::function<void()> work);
    void set_main_loop(MainLoop* loop);
    void add_window(std::string label, Window* window);
    void remove_window(const std::string& label);
    // Runs the setup step; the main loop calls it once, before the first invocation.
    void run_setup();
    void run_exit();

    // App
    bool emit(std::string_view event, std::string payload_json) override;
    Window* window(std::string_view label) override;
    const AppConfig& config() const override { return config_; }
    std::optional<std::filesystem::path> resource_dir() const override;
    void restart() override;

  private:
    void report_second_start(const platform::SecondStart& start);

    platform::Platform& os_;
    AppConfig config_;
    TaskPool tasks_;
    EventHub events_;
    std::mutex loop_mutex_;  // `post` comes from any thread
    MainLoop* loop_ = nullptr;
    std::unique_ptr<platform::InstanceGuard> guard_;
    InvokeHandler invoke_handler_;
    std::function<void()> setup_;
    std::function<void()> on_exit_;
    std::atomic<bool> setup_done_{false};
    std::atomic<bool> exit_done_{false};
    std::atomic<bool> stop_requested_{false};
    std::atomic<bool> restart_requested_{false};
    std::atomic<bool> serving_{false};  // on the loopback bridge
    std::mutex windows_mutex_;
    std::map<std::string, Window*, std::less<>> windows_;
};

}  // namespace vantrel::shell

#include "shell/shell.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "core/record_json.h"
#include "core/second_start.h"
#include "shell/http_bridge.h"

namespace vantrel::shell {

namespace {

volatile std::sig_atomic_t g_terminate = 0;

extern "C" void on_terminate_signal(int) {
    g_terminate = 1;
}

}  // namespace

Shell::Shell(platform::Platform& os, AppConfig config) : os_(os), config_(std::move(config)) {}

Shell::~Shell() = default;

Result<bool> Shell::claim_instance(const std::filesystem::path& data_dir,
                                   const platform::SecondStart& self,
                                   std::function<void(platform::SecondStart)> on_second_start) {
    auto claim =
        os_.claim_single_instance(data_dir, encode_second_start(self),
                                  [this, cb = std::move(on_second_start)](std::string message) {
                                      // Anything but a second-start message is dropped. The running
                                      // instance handles a second start on its main thread; while
                                      // it has none the start is not taken, and tries again.
                                      auto start = decode_second_start(message);
                                      if (!start) return false;
                                      return post([this, cb, s = std::move(*start)]() mutable {
                                          if (serving_ && !window("main")) report_second_start(s);
                                          cb(std::move(s));
                                      });
                                  });
    if (claim.forwarded) return false;
    if (!claim.guard) return fail(std::move(claim.error));
    if (!claim.error.empty()) {
        std::fprintf(stderr, "Vantrel: %s\n", claim.error.c_str());
        std::fflush(stderr);
    }
    guard_ = std::move(claim.guard);
    return true;
}

// Served to a browser there is no window to bring to the front; the running instance says on
// its standard output, beside its launch line, what the later start handed over.
void Shell::report_second_start(const platform::SecondStart& start) {
    std::string line = "Vantrel ya esta en marcha: otro inicio entrego sus argumentos ";
    record_json::append_json(line, start.args);
    line += " desde la carpeta ";
    record_json::append_json(line, start.cwd);
    line += '\n';
    std::fputs(line.c_str(), stdout);
    std::fflush(stdout);
}

bool Shell::post(std::function<void()> work) {
    std::lock_guard lock(loop_mutex_);
    if (!loop_ || exit_done_) return false;
    loop_->post(std::move(work));
    return true;
}

void Shell::set_main_loop(MainLoop* loop) {
    std::lock_guard lock(loop_mutex_);
    loop_ = loop;
}

void Shell::invoke(std::string name, ArgsText args, Reply::Sink sink) {
    post([this, name = std::move(name), args = std::move(args), sink = std::move(sink)]() mutable {
        Reply reply(sink);
        const bool handled = invoke_handler_ && invoke_handler_(name, std::move(args), reply);
        if (!handled) reply.reject(not_found_text(name));
    });
}

void Shell::run_setup() {
    if (setup_done_.exchange(true)) return;
    if (setup_) setup_();
}

void Shell::run_exit() {
    {
        std::lock_guard lock(loop_mutex_);  // no work is queued once the exit step has begun
        if (exit_done_.exchange(true)) return;
    }
    if (on_exit_) on_exit_();
}

void Shell::add_window(std::string label, Window* window) {
    std::lock_guard lock(windows_mutex_);
    windows_[std::move(label)] = window;
}

void Shell::remove_window(const std::string& label) {
    std::lock_guard lock(windows_mutex_);
    windows_.erase(label);
}

Window* Shell::window(std::string_view label) {
    std::lock_guard lock(windows_mutex_);
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second;
}

bool Shell::emit(std::string_view event, std::string payload_json) {
    return events_.emit(std::string(event), std::move(payload_json));
}

void Shell::restart() {
    restart_requested_ = true;
    stop_requested_ = true;
    std::lock_guard lock(loop_mutex_);
    if (loop_) loop_->quit();
}

std::optional<std::filesystem::path> Shell::resource_dir() const {
    if (const char* dir = std::getenv("VANTREL_RESOURCE_DIR"); dir && *dir) return dir;
    return os_.executable_dir();
}

int Shell::run_serve(std::uint16_t port, const std::function<void(const std::string&)>& announce) {
    QueueLoop loop;
    set_main_loop(&loop);
    std::signal(SIGINT, on_terminate_signal);
    std::signal(SIGTERM, on_terminate_signal);

    // The setup step runs before any command is dispatched.
    loop.post([this] { run_setup(); });

    auto bridge = std::make_unique<HttpBridge>(*this);
    auto bound = bridge->bind(port);
    if (!bound) {
        set_main_loop(nullptr);
        std::fprintf(stderr, "error al iniciar Vantrel: %s\n", bound.error().c_str());
        return 1;
    }
    bridge->start();
    serving_ = true;
    announce(bridge->launch_url());

    loop.run([&] {
        if (g_terminate || stop_requested_) loop.quit();
    });
    run_exit();
    set_main_loop(nullptr);
    if (g_terminate) {
        // The process ends now; open connections end with it instead of being waited for.
        (void)bridge.release();
        return 0;
    }
    bridge->stop();
    return 0;
}

}  // namespace vantrel::shell

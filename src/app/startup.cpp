#include "app/startup.h"

#include <sodium.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <iostream>
#include <thread>

#include "app/commands.h"
#include "app/setup.h"
#include "core/settings.h"
#include "core/store.h"
#include "platform/default.h"
#include "shell/shell.h"
#include "shell/window.h"
#include "state/engine.h"

namespace vantrel {

namespace fs = std::filesystem;

namespace {

struct Options {
    bool serve = false;
    std::uint16_t port = 0;
};

void usage() {
    std::fputs(
        "Uso: vantrel [--serve [--port N]]\n"
        "  sin opciones   abre la ventana de Vantrel\n"
        "  --serve        sirve la interfaz en http://127.0.0.1 para un navegador\n"
        "  --port N       puerto fijo para --serve (por defecto, uno libre)\n",
        stderr);
}

std::optional<Options> parse_options(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--serve") {
            o.serve = true;
        } else if (a == "--port" && i + 1 < argc) {
            char* end = nullptr;
            const long p = std::strtol(argv[++i], &end, 10);
            if (!end || *end != '\0' || p < 1 || p > 65535) return std::nullopt;
            o.port = static_cast<std::uint16_t>(p);
        } else {
            return std::nullopt;
        }
    }
    return o;
}

// How long a restart, or the end, waits for a change under way to be recorded.
constexpr std::chrono::seconds kRestartPatience{30};

// Takes the database lock, waiting up to `limit`, and keeps it until the process ends: a change
// under way is recorded first, and none begins after.
void hold_database(Database& db, std::chrono::seconds limit) {
    auto taken = std::make_shared<std::promise<void>>();
    auto ready = taken->get_future();
    std::thread([&db, taken] {
        auto lock = db.lock();
        taken->set_value();
        while (true) std::this_thread::sleep_for(std::chrono::hours(1));
    }).detach();
    (void)ready.wait_for(limit);
}

}  // namespace

int run(int argc, char** argv) {
    platform::tune_heap();  // before any thread
    const auto options = parse_options(argc, argv);
    if (!options) {
        usage();
        return 2;
    }
    if (sodium_init() < 0) fatal("error al iniciar Vantrel: libsodium");

    auto os = platform::make_platform();
    const fs::path dir = data_dir(*os);
    shell::Shell shell(*os, shell::generate_context());

    platform::SecondStart self;
    for (int i = 1; i < argc; ++i) self.args.emplace_back(argv[i]);
    std::error_code ec;
    self.cwd = platform::path_utf8(fs::current_path(ec));
    // One instance per data folder: a later start hands its arguments to the running one and
    // ends; one that cannot hand them over ends too, without becoming a second instance.
    const auto first = shell.claim_instance(
        dir, self, [&shell](platform::SecondStart) { focus_main_window(shell); });
    if (!first) {
        std::fprintf(stderr, "error al iniciar Vantrel: %s\n", first.error().c_str());
        std::fflush(stderr);
        std::_Exit(1);
    }
    if (!*first) {
        std::fflush(stdout);
        std::_Exit(0);
    }

    // The database only once this is the one instance: a running one may hold it (mid-write,
    // or paused), and a later start must neither wait for it nor touch it.
    std::vector<std::string> problems;
    auto db = open_database(dir, &problems);
    if (!db) fatal("no se pudo abrir la base de datos local: " + db.error());
    for (const auto& p : problems) std::fprintf(stderr, "Vantrel: %s\n", p.c_str());
    std::fflush(stderr);

    const auto boost = settings_get(*db, "auto_boost");
    const bool auto_boost = boost && *boost == "1";
    std::string auto_profile = settings_get(*db, "auto_profile").value_or("competitive");

    auto live = std::make_shared<LiveState>();
    AppState state(live, std::move(db).value(), std::move(auto_profile), auto_boost);
    Engine engine{*os, shell, state, {}, {}, {}};

    Dispatcher dispatcher(
        [&shell](std::function<void()> task) { shell.tasks().spawn(std::move(task)); });
    const ModuleSetup modules = register_all_commands(dispatcher, engine);
    shell.set_invoke_handler([&dispatcher](std::string_view name, ArgsText args, Reply reply) {
        return dispatcher.invoke(name, std::move(args), std::move(reply));
    });
    shell.set_setup([&engine, &modules] { setup_app(engine, modules); });
    shell.set_exit([&engine] { on_app_exit(engine); });

    int code = 0;
    if (options->serve) {
        code = shell.run_serve(options->port, [](const std::string& url) {
            std::cout << "VANTREL_URL=" << url << std::endl;
        });
    } else {
#if defined(_WIN32) || defined(VANTREL_HAS_WINDOW)
        code = shell::run_window(shell, *os, dir);
#else
        std::fputs("Esta compilacion de Vantrel no incluye la ventana: usa `vantrel --serve`.\n",
                   stderr);
        code = 2;
#endif
    }
    // Background threads run until the process ends; nothing is torn down under them. A change
    // under way is recorded before the end, and none begins after; the single-instance guard
    // alone is let go, its files removed.
    if (!shell.restart_requested()) hold_database(state.db, kRestartPatience);
    shell.release_instance();
    if (shell.restart_requested()) {
        // After an update: the new process starts once nothing is half-recorded, and finds the
        // data folder free.
        hold_database(state.db, kRestartPatience);
        std::fflush(stdout);
        std::fflush(stderr);
        if (Status s = os->start_again(self.args); !s) {
            std::fprintf(stderr, "Vantrel: %s\n", s.error().c_str());
            code = 1;
        }
    }
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}

}  // namespace vantrel

// Command round trips through the native window's transport (WebKitGTK): a small answer, and a
// 100 MB argument. Each iteration is timed inside the page, from the call of `invoke` to its
// answer, so the figure includes the page's JSON encoding, the script message, decoding in the
// engine and the answer evaluated back into the page. Needs a display:
//   xvfb-run -a ./build/bench/bench_window
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "core/dispatch.h"
#include "page_marks.h"
#include "platform/host/host.h"
#include "shell/gtk/gtk_window.h"
#include "shell/shell.h"

namespace {

using namespace vantrel;

shell::PageWindow* g_window = nullptr;

// What the page reports after each timed call.
bench::PageMarks g_marks;

// One timed call in the page; the page reports its duration through the command "bench_mark".
std::string timed_call(const std::string& name, const std::string& args_expr) {
    g_window->evaluate(
        "(function () {\n"
        "  var args = " +
        args_expr +
        ";\n"
        "  var bridge = window.__VANTREL__;\n"
        "  var t0 = performance.now();\n"
        "  bridge.invoke('" +
        name +
        "', args).then(function (answer) {\n"
        "    return bridge.invoke('bench_mark', { ms: performance.now() - t0, answer: answer });\n"
        "  }, function (e) { return bridge.invoke('bench_mark', { error: String(e) }); });\n"
        "})();");
    return g_marks.next();
}

void run_timed(benchmark::State& state, const std::string& name, const std::string& args_expr) {
    for (auto _ : state) {
        const auto mark = nlohmann::json::parse(timed_call(name, args_expr));
        if (mark.contains("error")) {
            state.SkipWithError(mark["error"].get<std::string>().c_str());
            return;
        }
        state.SetIterationTime(mark["ms"].get<double>() / 1000.0);
    }
}

void BM_WindowRoundTripSync(benchmark::State& state) {
    run_timed(state, "app_version", "{}");
}
BENCHMARK(BM_WindowRoundTripSync)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_WindowRoundTripTask(benchmark::State& state) {
    run_timed(state, "is_admin", "{}");
}
BENCHMARK(BM_WindowRoundTripTask)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_WindowLargeArgument100MB(benchmark::State& state) {
    // The 100 MB text is made once, outside the timed calls.
    run_timed(
        state, "bench_import",
        "window.__benchArg || (window.__benchArg = { id: 1, csv: 'x'.repeat(100 * 1024 * 1024) })");
    state.SetBytesProcessed(std::int64_t(state.iterations()) * 100 * 1024 * 1024);
}
BENCHMARK(BM_WindowLargeArgument100MB)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
        std::fputs("bench_window needs a display: xvfb-run -a ./build/bench/bench_window\n",
                   stderr);
        return 1;
    }
    platform::HostPlatform os;
    shell::Shell shell(os, shell::generate_context());
    Dispatcher dispatcher([&shell](std::function<void()> t) { shell.tasks().spawn(std::move(t)); });
    dispatcher.add_sync("app_version",
                        [](const Args&) -> Result<JsonText> { return JsonText{"\"0.2.7\""}; });
    dispatcher.add("is_admin", [](const Args&) -> Result<JsonText> { return JsonText{"false"}; });
    dispatcher.add("bench_import", [](const Args& a) -> Result<JsonText> {
        return JsonText{std::to_string(a.text("csv").size())};
    });
    shell.set_invoke_handler([&dispatcher](std::string_view name, ArgsText args, Reply reply) {
        if (g_marks.take(name, args, reply)) return true;
        return dispatcher.invoke(name, std::move(args), std::move(reply));
    });

    const auto data = std::filesystem::temp_directory_path() /
                      ("vantrel-bench-window-" + std::to_string(::getpid()));
    std::thread runner;
    shell::WindowOptions options;
    options.data_dir = data;
    options.on_page_loaded = [&runner](shell::PageWindow& w) {
        if (g_window) return;
        g_window = &w;
        runner = std::thread([] {
            benchmark::RunSpecifiedBenchmarks();
            benchmark::Shutdown();
            g_window->close();
        });
    };
    const int code = shell::run_gtk_window(shell, options);
    if (runner.joinable()) runner.join();
    std::error_code ec;
    std::filesystem::remove_all(data, ec);
    return code;
}

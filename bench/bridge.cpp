// One command round trip over the loopback bridge (a small answer), and a 100 MB argument.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <future>
#include <regex>
#include <thread>

#include "core/dispatch.h"
#include "platform/host/host.h"
#include "shell/shell.h"

namespace {

using namespace vantrel;

// One server for the whole process: the constructor registers three commands, starts the serve
// loop on its own thread and logs in over HTTP, so that `port` and `headers` are ready for the
// benchmarks. Member order matters: `shell` is built from `os`, and the dispatcher's callback
// reaches `shell` through `this`.
struct Served {
    platform::HostPlatform os;
    shell::Shell shell{os, shell::generate_context()};
    Dispatcher dispatcher{[this](std::function<void()> t) { shell.tasks().spawn(std::move(t)); }};
    std::thread loop;
    int port = 0;
    httplib::Headers headers;

    Served() {
        dispatcher.add_sync("app_version",
                            [](const Args&) -> Result<JsonText> { return JsonText{"\"0.2.7\""}; });
        dispatcher.add("is_admin",
                       [](const Args&) -> Result<JsonText> { return JsonText{"false"}; });
        // Answers the length of `csv` as a bare number, which is valid JSON: 104857600 for the 100
        // MB argument.
        dispatcher.add("bench_import", [](const Args& a) -> Result<JsonText> {
            return JsonText{std::to_string(a.text("csv").size())};
        });
        shell.set_invoke_handler([this](std::string_view n, ArgsText args, Reply r) {
            return dispatcher.invoke(n, std::move(args), std::move(r));
        });
        // The serve loop occupies the other thread, so the address crosses over through this
        // promise, and get() holds the constructor until it is known.
        std::promise<std::string> url;
        loop = std::thread(
            [&] { shell.run_serve(0, [&](const std::string& u) { url.set_value(u); }); });
        // Has to stay a named string, because the matches in `m` point into it.
        const std::string u = url.get_future().get();
        std::smatch m;
        std::regex_match(u, m, std::regex(R"(http://127\.0\.0\.1:(\d+)/\?t=(\w+))"));
        port = std::stoi(m[1]);
        httplib::Client c("127.0.0.1", port);
        auto r = c.Get(("/?t=" + std::string(m[2])).c_str());
        const std::string cookie = r->get_header_value("Set-Cookie");
        // Only the part before the first ';' goes back to the server: "a=b; Path=/" gives "a=b".
        headers = {{"Cookie", cookie.substr(0, cookie.find(';'))},
                   {"Origin", "http://127.0.0.1:" + std::to_string(port)}};
    }
    ~Served() {
        // The loop must be told to stop before the join, and the thread must end before `shell`,
        // which it uses, is destroyed.
        shell.request_stop();
        loop.join();
    }
};

// Built on the first call, which each benchmark makes before its timed loop, so start and login
// are not measured.
Served& served() {
    static Served s;
    return s;
}

void BM_RoundTripSync(benchmark::State& state) {
    auto& s = served();
    httplib::Client c("127.0.0.1", s.port);
    c.set_keep_alive(true);
    c.set_tcp_nodelay(true);
    for (auto _ : state) {
        auto r = c.Post("/invoke/app_version", s.headers, "{}", "application/json");
        if (!r || r->status != 200) {
            state.SkipWithError("request failed");
            break;  // the loop must end right after an error
        }
    }
}
// Wall time, because the answer is produced on other threads, whose work the CPU time of this one
// would miss.
BENCHMARK(BM_RoundTripSync)->UseRealTime();

// Differs from BM_RoundTripSync only in the command, which was registered with `add` instead of
// `add_sync`.
void BM_RoundTripTask(benchmark::State& state) {
    auto& s = served();
    httplib::Client c("127.0.0.1", s.port);
    c.set_keep_alive(true);
    c.set_tcp_nodelay(true);
    for (auto _ : state) {
        auto r = c.Post("/invoke/is_admin", s.headers, "{}", "application/json");
        if (!r || r->status != 200) {
            state.SkipWithError("request failed");
            break;  // the loop must end right after an error
        }
    }
}
BENCHMARK(BM_RoundTripTask)->UseRealTime();

void BM_HundredMegabyteArgument(benchmark::State& state) {
    auto& s = served();
    std::string body = R"({"id":1,"csv":")";
    // An 'x' needs no JSON escape, so the text has the same length before and after parsing.
    body.append(100u * 1024 * 1024, 'x');
    body += "\"}";
    httplib::Client c("127.0.0.1", s.port);
    c.set_read_timeout(120, 0);
    c.set_write_timeout(120, 0);
    for (auto _ : state) {
        auto r = c.Post("/invoke/bench_import", s.headers, body, "application/json");
        if (!r || r->status != 200) {
            state.SkipWithError("request failed");
            break;  // the loop must end right after an error
        }
    }
    // Counts the request body only, not the headers or the short answer.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(body.size()));
}
BENCHMARK(BM_HundredMegabyteArgument)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();

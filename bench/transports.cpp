// The import of a 30-minute PresentMon log at about 500 fps (900,000 frames, 148 MB) through
// both transports, beside pandas reading the same file in the same run, with the engine's
// memory over a series of imports:
//
//   xvfb-run -a ./build/bench/bench_transports [--imports N] [--page-imports N] [--exe PATH]
//
// Each line of the report names the client it measures:
//
// - pandas: Debian's python3-pandas, `read_csv` of the log, then the mean frame time and its
//   99th percentile, timed inside Python (the benchmark says so when pandas is missing).
// - The loopback bridge with this program's own socket client: `vantrel --serve` of this build
//   (or PATH) on a new simulated machine and data folder with one stored run; the log is posted
//   to `bench_import` N times (default 100) as a JSON body, then N times as a file body (the
//   other arguments in the query). Its resident memory is read from /proc before the first
//   import, at the peak of each (the peak is reset before each) and right after each answer.
// - The interface's own page in Debian's Chromium (headless, /usr/bin/chromium), driven through
//   a bare DevTools pipe (no protocol domain that mirrors request bodies is enabled) on an engine
//   of its own: the Benchmark page's "Importar CSV" is given the log file as a user chooses it,
//   --page-imports times (default 20); each is timed inside the page with performance.now(), from
//   the file input's change event to the next frame after the "Frames importados" notice shows.
// - The native window: the same imports from the page, through the window's transport (the log
//   goes through the window's module of the web process, this build's webkit-extension/), in
//   this process (the window and a dispatcher with the real `bench_import`), each timed in the
//   page from the call to its answer, with the engine's share of it (decoding the arguments and
//   the import); the memory is this process's. Then the interface's Benchmark page in the same
//   window takes the log through its file input (a File the page holds, given to the input as a
//   chosen file), timed as in Chromium. It needs a display; without one only the bridge and
//   Chromium are measured.
#include <arpa/inet.h>
#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "benchmark/run.h"
#include "benchmark/run_store.h"
#include "benchmark/runs.h"
#include "core/dispatch.h"
#include "core/json.h"
#include "core/store.h"
#include "page_marks.h"
#include "platform/host/host.h"
#include "served_process.h"
#include "shell/gtk/gtk_window.h"
#include "shell/shell.h"
#include "summary.h"
#include "synthetic_log.h"

namespace {

namespace fs = std::filesystem;
using namespace vantrel;
using Clock = std::chrono::steady_clock;
using bench::end_process;
using bench::read_launch_url;
using bench::read_text;

constexpr std::size_t kFrames = 900000;

struct Options {
    int imports = 100;
    int page_imports = 20;
    std::string exe = VANTREL_BINARY_DIR "/vantrel";
};

std::optional<Options> parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if ((a == "--imports" || a == "--page-imports") && i + 1 < argc) {
            char* end = nullptr;
            const long n = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || n < 1 || n > 10000) return std::nullopt;
            (a == "--imports" ? o.imports : o.page_imports) = static_cast<int>(n);
        } else if (a == "--exe" && i + 1 < argc) {
            o.exe = argv[++i];
        } else {
            return std::nullopt;
        }
    }
    return o;
}

// The machine's load average over 1, 5 and 15 minutes: the figures depend on it on a shared
// machine.
std::string load_average() {
    std::string text = read_text("/proc/loadavg");
    std::size_t at = 0;
    for (int field = 0; field < 3 && at != std::string::npos; ++field) at = text.find(' ', at + 1);
    return at == std::string::npos ? text : text.substr(0, at);
}

// ---- memory of a process, from /proc ----

long status_kib(const std::string& pid, const char* key) {
    std::ifstream in("/proc/" + pid + "/status");
    const std::size_t n = std::strlen(key);
    for (std::string line; std::getline(in, line);) {
        if (line.compare(0, n, key) == 0) return std::atol(line.c_str() + n);
    }
    return -1;
}

struct Memory {
    std::string pid;  // "self" or a number
    long resident_kib() const { return status_kib(pid, "VmRSS:"); }
    long peak_kib() const { return status_kib(pid, "VmHWM:"); }
    // The peak starts again from the resident memory of now.
    bool reset_peak() const {
        std::ofstream out("/proc/" + pid + "/clear_refs");
        out << "5";
        out.flush();
        return static_cast<bool>(out);
    }
};

// One import: its time and the memory at its peak and right after its answer.
struct Import {
    double seconds = 0;
    long peak_kib = 0;
    long after_kib = 0;
};

struct Series {
    bool ran = false;
    std::string note;  // why it did not run
    long before_kib = 0;
    bool peak_known = true;
    std::vector<Import> imports;
    // The native window: WebKit's web process, which holds the page's copy of the log.
    long web_before_kib = 0;
    std::vector<Import> web;
};

// WebKit's web process of this process's window: its pid, or "" when there is none.
std::string web_process() {
    const std::string self = std::to_string(getpid());
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = read_text(entry.path() / "stat");
        const auto close = stat.rfind(')');
        if (close == std::string::npos || stat.find("(WebKitWebProces") == std::string::npos) {
            continue;
        }
        char state = 0;
        long parent = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %ld", &state, &parent) == 2 &&
            std::to_string(parent) == self) {
            return pid;
        }
    }
    return "";
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double percentile(std::vector<double> v, double share) {
    std::sort(v.begin(), v.end());
    if (v.empty()) return 0;
    return v[std::min(v.size() - 1,
                      static_cast<std::size_t>(share * static_cast<double>(v.size())))];
}

// ---- pandas on the same file ----

constexpr const char* kPandas = R"PY(
import statistics, sys, time
try:
    import pandas as pd
except ImportError:
    print("missing")
    sys.exit(0)
times = []
for _ in range(int(sys.argv[2])):
    t0 = time.perf_counter()
    df = pd.read_csv(sys.argv[1])
    ft = df["FrameTime"]
    ft = ft[(ft > 0) & (ft < 5000)]
    mean, p99 = ft.mean(), ft.quantile(0.99)
    times.append(time.perf_counter() - t0)
print(statistics.median(times), min(times), len(ft), 1000 / mean, p99, pd.__version__)
)PY";

struct Pandas {
    bool ok = false;
    std::string note;
    double median_s = 0, min_s = 0;
    std::string version;
};

Pandas run_pandas(const fs::path& log, int runs) {
    Pandas r;
    const fs::path script = log.parent_path() / "pandas_reference.py";
    std::ofstream(script) << kPandas;
    // Debian's interpreter first: python3-pandas is installed for it.
    const char* python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    const std::string cmd = std::string(python) + " " + script.string() + " " + log.string() + " " +
                            std::to_string(runs) + " 2>&1";
    const std::string out = bench::command_output(cmd);
    if (out.starts_with("missing")) {
        r.note = "pandas is missing (Debian's python3-pandas; ./scripts/setup.sh installs it)";
        return r;
    }
    unsigned long frames = 0;
    double fps = 0, p99 = 0;
    char version[64] = "";
    if (std::sscanf(out.c_str(), "%lf %lf %lu %lf %lf %63s", &r.median_s, &r.min_s, &frames, &fps,
                    &p99, version) != 6) {
        r.note = "pandas did not run: " + out.substr(0, 300);
        return r;
    }
    r.ok = true;
    r.version = version;
    return r;
}

// ---- the loopback bridge: `vantrel --serve` in a process of its own ----

// A data folder with one stored run to import into; answers its id.
std::optional<std::int64_t> prepare_data_folder(const fs::path& data) {
    fs::create_directories(data);
    auto db = open_database(data);
    if (!db) return std::nullopt;
    BenchRun run;
    run.label = "import";
    run.started_at = "2026-01-05T20:00:00+01:00";
    auto id = insert_run(*db, run.started_at, write_bench_run(run));
    if (!id) return std::nullopt;
    return *id;
}

// A kept connection that posts a prepared body as it is, with no copy of it on the way, as a
// browser sends a request it has built: the time is the engine's, not the client library's.
class Poster {
  public:
    explicit Poster(int port) : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ >= 0 && connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            close(fd_);
            fd_ = -1;
        }
        if (fd_ >= 0) {
            const int one = 1;
            setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        }
    }
    ~Poster() {
        if (fd_ >= 0) close(fd_);
    }
    Poster(const Poster&) = delete;
    Poster& operator=(const Poster&) = delete;

    // The status and the body of the answer; status 0 when the connection failed.
    std::pair<int, std::string> post(const std::string& head, const std::string& body) {
        if (fd_ < 0 || !send_all(head) || !send_all(body)) return {0, "could not send"};
        std::string got;
        std::size_t end = std::string::npos;
        while ((end = got.find("\r\n\r\n")) == std::string::npos) {
            if (!receive(got)) return {0, "no answer"};
        }
        int status = 0;
        std::sscanf(got.c_str(), "HTTP/1.1 %d", &status);
        std::size_t length = 0;
        const auto at = got.find("Content-Length: ");
        if (at != std::string::npos && at < end)
            length = std::strtoul(got.c_str() + at + 16, nullptr, 10);
        while (got.size() < end + 4 + length) {
            if (!receive(got)) return {0, "answer cut short"};
        }
        return {status, got.substr(end + 4, length)};
    }

  private:
    bool send_all(const std::string& text) {
        for (std::size_t at = 0; at < text.size();) {
            const ssize_t n = send(fd_, text.data() + at, text.size() - at, MSG_NOSIGNAL);
            if (n <= 0) return false;
            at += static_cast<std::size_t>(n);
        }
        return true;
    }
    bool receive(std::string& got) {
        char buf[65536];
        const ssize_t n = recv(fd_, buf, sizeof buf, 0);
        if (n <= 0) return false;
        got.append(buf, static_cast<std::size_t>(n));
        return true;
    }
    int fd_;
};

std::string import_body(std::int64_t id, const std::string& log) {
    std::string body = "{\"id\":" + std::to_string(id) + ",\"csv\":";
    append_json_string(body, log);
    body += "}";
    return body;
}

// What the answer of `bench_import` must show for this log.
bool imported_all(const std::string& answer) {
    return answer.find("\"frames\":{\"frames\":" + std::to_string(kFrames) + ",") !=
           std::string::npos;
}

// `vantrel --serve` on a data folder of its own with one stored run to import into.
struct Served {
    pid_t pid = -1;
    int out = -1;
    int port = 0;
    std::string url;  // the launch address
    std::int64_t id = 0;
    std::string note;  // why it did not start
    ~Served() {
        if (pid > 0) end_process(pid);
        if (out >= 0) close(out);
    }
};

std::unique_ptr<Served> serve(const Options& o, const fs::path& dir, const std::string& name) {
    auto s = std::make_unique<Served>();
    const fs::path local = dir / name;
    const auto id = prepare_data_folder(local / "Vantrel");
    if (!id) {
        s->note = "could not prepare the data folder";
        return s;
    }
    s->id = *id;
    setenv("VANTREL_SIM_DIR", (dir / (name + "-sim")).c_str(), 1);
    setenv("LOCALAPPDATA", local.c_str(), 1);
    const fs::path err = dir / (name + "-stderr.txt");
    const auto child = bench::start_serve(o.exe, err, "bench_transports");
    if (!child) {
        s->note = "could not start " + o.exe;
        return s;
    }
    s->pid = child->pid;
    s->out = child->out;
    s->url = read_launch_url(s->out);
    std::smatch m;
    if (!std::regex_match(s->url, m, std::regex(R"(http://127\.0\.0\.1:(\d+)/\?t=(\w+))"))) {
        s->note = "the engine printed no address: " + read_text(err);
        return s;
    }
    s->port = std::stoi(m[1]);
    std::this_thread::sleep_for(std::chrono::seconds(2));  // the setup step's threads settle
    return s;
}

// The engine's memory around one import that `run` makes; false when it failed.
template <class Run>
bool measured_import(Series& s, const Memory& memory, int i, Run&& run) {
    s.peak_known = memory.reset_peak() && s.peak_known;
    const auto [seconds, error] = run();
    if (!error.empty()) {
        s.note = "import " + std::to_string(i + 1) + " failed: " + error;
        return false;
    }
    s.imports.push_back({seconds, memory.peak_kib(), memory.resident_kib()});
    return true;
}

// The bridge with this program's socket client: the JSON body, then the file body.
std::pair<Series, Series> run_bridge(const Options& o, const fs::path& dir,
                                     const std::string& log) {
    Series json, file;
    const auto engine = serve(o, dir, "bridge");
    if (engine->port == 0) {
        json.note = file.note = engine->note;
        return {std::move(json), std::move(file)};
    }
    const int port = engine->port;
    httplib::Client c("127.0.0.1", port);
    auto launch = c.Get(("/?t=" + engine->url.substr(engine->url.find("?t=") + 3)).c_str());
    const std::string cookie = launch ? launch->get_header_value("Set-Cookie") : "";
    const auto head = [&](const std::string& target, std::size_t length) {
        return "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
               "\r\nOrigin: http://127.0.0.1:" + std::to_string(port) +
               "\r\nCookie: " + cookie.substr(0, cookie.find(';')) +
               "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(length) +
               "\r\n\r\n";
    };
    const std::string body = import_body(engine->id, log);
    const std::string json_head = head("/invoke/bench_import", body.size());
    const std::string file_head = head(
        "/invoke/bench_import?file=csv&args=%7B%22id%22%3A" + std::to_string(engine->id) + "%7D",
        log.size());
    Poster poster(port);
    const Memory memory{std::to_string(engine->pid)};
    const std::pair<Series*, std::pair<const std::string*, const std::string*>> roads[] = {
        {&json, {&json_head, &body}}, {&file, {&file_head, &log}}};
    for (auto& [s, request] : roads) {
        s->before_kib = memory.resident_kib();
        for (int i = 0; i < o.imports; ++i) {
            const bool ok = measured_import(*s, memory, i, [&] {
                const auto t0 = Clock::now();
                const auto [status, answer] = poster.post(*request.first, *request.second);
                const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
                const bool good = status == 200 && (i > 0 || imported_all(answer));
                return std::pair<double, std::string>(
                    seconds, good ? "" : std::to_string(status) + " " + answer.substr(0, 300));
            });
            if (!ok) break;
        }
        s->ran = !s->imports.empty();
    }
    return {std::move(json), std::move(file)};
}

// ---- Debian's Chromium on the interface's page, through a bare DevTools pipe ----

// Chromium started with --remote-debugging-pipe: commands go on its descriptor 3, answers and
// events come on its descriptor 4, each message a JSON text ended by a NUL.
class DevTools {
  public:
    bool start(const fs::path& profile) {
        int to[2], from[2];
        if (pipe2(to, O_CLOEXEC) != 0 || pipe2(from, O_CLOEXEC) != 0) return false;
        // Above the descriptors the child's 3 and 4 take, so that no dup2 is a no-op.
        const auto high = [](int fd) {
            const int h = fcntl(fd, F_DUPFD_CLOEXEC, 10);
            close(fd);
            return h;
        };
        for (int* fd : {&to[0], &to[1], &from[0], &from[1]}) *fd = high(*fd);
        fs::create_directories(profile);
        const std::string log = (profile / "chromium.log").string();
        const std::string data = "--user-data-dir=" + profile.string();
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&fa, 1, 2);
        posix_spawn_file_actions_adddup2(&fa, to[0], 3);
        posix_spawn_file_actions_adddup2(&fa, from[1], 4);
        std::vector<std::string> args = {"/usr/bin/chromium",
                                         "--headless=new",
                                         "--no-sandbox",
                                         "--remote-debugging-pipe",
                                         data,
                                         "--no-first-run",
                                         "--no-default-browser-check",
                                         "--disable-extensions",
                                         "--disable-background-networking",
                                         "about:blank"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const int rc = posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        close(to[0]);
        close(from[1]);
        out_ = to[1];
        in_ = from[0];
        return rc == 0;
    }
    ~DevTools() {
        if (out_ >= 0) close(out_);
        if (in_ >= 0) close(in_);
        if (pid_ > 0) end_process(pid_);
    }

    // The result of one command (its "error" when it failed), events before it passed over.
    nlohmann::json call(const std::string& method, nlohmann::json params = nlohmann::json::object(),
                        const std::string& session = "") {
        const int id = ++next_;
        nlohmann::json msg = {{"id", id}, {"method", method}, {"params", std::move(params)}};
        if (!session.empty()) msg["sessionId"] = session;
        std::string text = msg.dump();
        text.push_back('\0');
        for (std::size_t at = 0; at < text.size();) {
            const ssize_t n = write(out_, text.data() + at, text.size() - at);
            if (n <= 0) return {{"error", "the browser is gone"}};
            at += static_cast<std::size_t>(n);
        }
        for (;;) {
            const auto end = got_.find('\0');
            if (end == std::string::npos) {
                char buf[65536];
                const ssize_t n = read(in_, buf, sizeof buf);
                if (n <= 0) return {{"error", "the browser is gone"}};
                got_.append(buf, static_cast<std::size_t>(n));
                continue;
            }
            auto answer = nlohmann::json::parse(got_.substr(0, end), nullptr, false);
            got_.erase(0, end + 1);
            if (answer.is_object() && answer.value("id", 0) == id) {
                if (answer.contains("error")) return {{"error", answer["error"].dump()}};
                return answer["result"];
            }
        }
    }

    // A script's value in the page (a promise's, once it settles), or an "error".
    nlohmann::json evaluate(const std::string& session, const std::string& script) {
        auto r = call("Runtime.evaluate",
                      {{"expression", script}, {"awaitPromise", true}, {"returnByValue", true}},
                      session);
        if (r.contains("error")) return r;
        if (r.contains("exceptionDetails")) return {{"error", r["exceptionDetails"].dump()}};
        return r["result"].value("value", nlohmann::json());
    }

  private:
    pid_t pid_ = -1;
    int out_ = -1, in_ = -1;
    int next_ = 0;
    std::string got_;
};

// Waits in the page for the Benchmark page's file input, going there through the sidebar.
constexpr const char* kOpenBenchmarkPage = R"JS((async () => {
  const until = async (f) => {
    for (const end = performance.now() + 60000; performance.now() < end; ) {
      const v = f();
      if (v) return v;
      await new Promise((r) => setTimeout(r, 20));
    }
    throw new Error('the Benchmark page did not show its file input');
  };
  const nav = await until(() =>
    Array.from(document.querySelectorAll('.nav-btn')).find((b) => b.title === 'Benchmark'));
  nav.click();
  await until(() => document.querySelector('input[type=file][accept=".csv"]'));
  return true;
})())JS";

// Arms the timing of the next import: from the file input's change event to the frame after a
// new notice shows ("Frames importados", or an error). `window.__import` settles with it.
constexpr const char* kArmImport = R"JS((() => {
  const seen = new Set(document.querySelectorAll('.toast'));
  let t0 = null;
  document.addEventListener('change', () => { t0 = performance.now(); },
                            { capture: true, once: true });
  window.__import = new Promise((resolve) => {
    const look = () => {
      for (const t of document.querySelectorAll('.toast')) {
        if (seen.has(t) || t0 === null) continue;
        seen.add(t);
        const ok = !t.classList.contains('err');
        if (ok && !t.textContent.includes('Frames importados')) continue;
        obs.disconnect();
        requestAnimationFrame(() => resolve({ ms: performance.now() - t0, ok: ok,
                                               text: t.textContent }));
        return;
      }
    };
    const obs = new MutationObserver(look);
    obs.observe(document.body, { childList: true, subtree: true });
  });
  return true;
})())JS";

Series run_chromium(const Options& o, const fs::path& dir, const fs::path& log_file) {
    Series s;
    if (!fs::exists("/usr/bin/chromium")) {
        s.note = "Debian's chromium is missing (/usr/bin/chromium)";
        return s;
    }
    const auto engine = serve(o, dir, "chromium");
    if (engine->port == 0) {
        s.note = engine->note;
        return s;
    }
    DevTools browser;
    if (!browser.start(dir / "chromium-profile")) {
        s.note = "could not start /usr/bin/chromium";
        return s;
    }
    std::string target;
    for (int i = 0; i < 100 && target.empty(); ++i) {
        const auto targets = browser.call("Target.getTargets");
        if (targets.contains("error")) {
            s.note = "no DevTools pipe: " + targets["error"].get<std::string>();
            return s;
        }
        for (const auto& t : targets["targetInfos"]) {
            if (t.value("type", "") == "page") target = t.value("targetId", "");
        }
        if (target.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const auto attached =
        browser.call("Target.attachToTarget", {{"targetId", target}, {"flatten", true}});
    const std::string session = attached.value("sessionId", "");
    if (session.empty()) {
        s.note = "could not attach to the page: " + attached.dump();
        return s;
    }
    browser.call("Page.navigate", {{"url", engine->url}}, session);
    nlohmann::json opened;
    for (int i = 0; i < 50; ++i) {  // the first scripts may meet the page that is going
        opened = browser.evaluate(session, kOpenBenchmarkPage);
        if (opened == true) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (opened != true) {
        s.note = "the interface did not open: " + opened.dump().substr(0, 300);
        return s;
    }
    const Memory memory{std::to_string(engine->pid)};
    s.before_kib = memory.resident_kib();
    for (int i = 0; i < o.page_imports; ++i) {
        const bool ok = measured_import(s, memory, i, [&] {
            const auto fail = [](std::string why) {
                return std::pair<double, std::string>(0, why);
            };
            if (browser.evaluate(session, kArmImport) != true) return fail("could not arm");
            const auto doc = browser.call("DOM.getDocument", {{"depth", 0}}, session);
            const auto input = browser.call("DOM.querySelector",
                                            {{"nodeId", doc["root"]["nodeId"]},
                                             {"selector", "input[type=file][accept=\".csv\"]"}},
                                            session);
            if (!input.contains("nodeId")) return fail("no file input: " + input.dump());
            const auto chosen = browser.call(
                "DOM.setFileInputFiles",
                {{"files", {log_file.string()}}, {"nodeId", input["nodeId"]}}, session);
            if (chosen.contains("error")) return fail(chosen.dump());
            const auto done = browser.evaluate(session, "window.__import");
            if (!done.is_object() || done.value("ok", false) != true) return fail(done.dump());
            return std::pair<double, std::string>(done["ms"].get<double>() / 1000.0, "");
        });
        if (!ok) break;
    }
    s.ran = !s.imports.empty();
    return s;
}

// ---- the native window, in this process ----

shell::PageWindow* g_window = nullptr;

// The engine's share of each import through the window: from the command reaching the engine's
// main thread to the end of `bench_import` (the decoding of the arguments and the import).
std::mutex g_engine_mutex;
Clock::time_point g_arrived;
std::vector<double> g_engine_ms;
// What the page reports: the length of the log it holds, then each import's time.
bench::PageMarks g_marks;

Series run_window_series(const Options& o, std::int64_t id, const std::string& log) {
    Series s;
    // The log becomes a string of the page once, outside the timed calls.
    std::string script = "window.__benchLog = ";
    append_json_string(script, log);
    script += "; window.__VANTREL__.invoke('bench_mark', { loaded: window.__benchLog.length });";
    g_window->evaluate(std::move(script));
    const auto loaded = nlohmann::json::parse(g_marks.next());
    if (loaded.value("loaded", std::size_t{0}) != log.size()) {
        s.note = "the page could not hold the log";
        return s;
    }
    const Memory memory{"self"};
    s.before_kib = memory.resident_kib();
    const Memory web{web_process()};
    s.web_before_kib = web.pid.empty() ? 0 : web.resident_kib();
    const std::string call =
        "(function () {\n"
        "  var bridge = window.__VANTREL__;\n"
        "  var t0 = performance.now();\n"
        "  bridge.invoke('bench_import', { id: " +
        std::to_string(id) +
        ", csv: window.__benchLog }).then(function (answer) {\n"
        "    return bridge.invoke('bench_mark', { ms: performance.now() - t0,\n"
        "      frames: answer && answer.frames ? answer.frames.frames : null });\n"
        "  }, function (e) { return bridge.invoke('bench_mark', { error: String(e) }); });\n"
        "})();";
    for (int i = 0; i < o.imports; ++i) {
        s.peak_known = memory.reset_peak() && s.peak_known;
        if (!web.pid.empty()) web.reset_peak();
        g_window->evaluate(call);
        const auto mark = nlohmann::json::parse(g_marks.next());
        if (mark.contains("error") || mark.value("frames", std::size_t{0}) != kFrames) {
            s.note = "import " + std::to_string(i + 1) + " failed: " + mark.dump();
            break;
        }
        s.imports.push_back(
            {mark["ms"].get<double>() / 1000.0, memory.peak_kib(), memory.resident_kib()});
        if (!web.pid.empty()) s.web.push_back({0, web.peak_kib(), web.resident_kib()});
    }
    s.ran = !s.imports.empty();
    return s;
}

// The same window's interface: the Benchmark page takes the log through its file input, given a
// File the page holds (made once from the page's text, outside the timed imports).
Series run_window_page_series(const Options& o) {
    Series s;
    g_window->evaluate(std::string("(async () => {\n  const bridge = window.__VANTREL__;\n") +
                       "  try {\n    await " + kOpenBenchmarkPage +
                       ";\n    window.__benchFile = new File([window.__benchLog], "
                       "'presentmon.csv', { type: 'text/csv' });\n"
                       "    bridge.invoke('bench_mark', { ready: true });\n"
                       "  } catch (e) { bridge.invoke('bench_mark', { error: String(e) }); }\n"
                       "})();");
    const auto ready = nlohmann::json::parse(g_marks.next());
    if (ready.value("ready", false) != true) {
        s.note = "the Benchmark page did not open: " + ready.dump();
        return s;
    }
    const std::string choose =
        std::string(kArmImport) +
        ";\n(() => {\n"
        "  const input = document.querySelector('input[type=file][accept=\".csv\"]');\n"
        "  const chosen = new DataTransfer();\n"
        "  chosen.items.add(window.__benchFile);\n"
        "  input.files = chosen.files;\n"
        "  input.dispatchEvent(new Event('change', { bubbles: true }));\n"
        "  window.__import.then((r) => window.__VANTREL__.invoke('bench_mark', r));\n"
        "})();";
    const Memory memory{"self"};
    s.before_kib = memory.resident_kib();
    for (int i = 0; i < o.page_imports; ++i) {
        const bool ok = measured_import(s, memory, i, [&] {
            g_window->evaluate(choose);
            const auto mark = nlohmann::json::parse(g_marks.next());
            if (mark.value("ok", false) != true)
                return std::pair<double, std::string>(0, mark.dump());
            return std::pair<double, std::string>(mark["ms"].get<double>() / 1000.0, "");
        });
        if (!ok) break;
    }
    s.ran = !s.imports.empty();
    return s;
}

// ---- the report ----

double mib(long kib) {
    return static_cast<double>(kib) / 1024.0;
}

void print_series(const char* name, const Series& s, double body_mib) {
    if (!s.ran) {
        std::printf("  %-24s not measured: %s\n", name, s.note.c_str());
        return;
    }
    std::vector<double> t, peak, after;
    for (const Import& i : s.imports) {
        t.push_back(i.seconds * 1e3);
        peak.push_back(mib(i.peak_kib));
        after.push_back(mib(i.after_kib));
    }
    std::printf("  %-24s %8.0f %8.0f %8.0f   (%zu imports)\n", name, median(t), percentile(t, 0.9),
                *std::min_element(t.begin(), t.end()), s.imports.size());
    const double before = mib(s.before_kib);
    const double peak_max = *std::max_element(peak.begin(), peak.end());
    std::printf(
        "      memory (MiB): before %.0f; peak median %.0f, max %.0f (%.2f x the body "
        "above before)%s\n",
        before, median(peak), peak_max, (peak_max - before) / body_mib,
        s.peak_known ? "" : " [peak not resettable: lifetime peak]");
    std::printf(
        "                    after: first %.0f, median %.0f, last %.0f, max %.0f "
        "(last %+.0f over before; last %+.0f over first)\n",
        after.front(), median(after), after.back(), *std::max_element(after.begin(), after.end()),
        after.back() - before, after.back() - after.front());
    if (!s.web.empty()) {
        std::vector<double> web_peak, web_after;
        for (const Import& i : s.web) {
            web_peak.push_back(mib(i.peak_kib));
            web_after.push_back(mib(i.after_kib));
        }
        std::printf(
            "      WebKit's web process (MiB, the page's copy of the log included): before %.0f; "
            "peak median %.0f, max %.0f; after: median %.0f, last %.0f\n",
            mib(s.web_before_kib), median(web_peak),
            *std::max_element(web_peak.begin(), web_peak.end()), median(web_after),
            web_after.back());
    }
    if (!s.note.empty()) std::printf("      stopped: %s\n", s.note.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    platform::tune_heap();  // this process hosts the window's engine side, as `vantrel` does
    const auto options = parse(argc, argv);
    if (!options) {
        std::fputs("Usage: bench_transports [--imports N] [--exe PATH]\n", stderr);
        return 2;
    }
    char tmpl[] = "/tmp/vantrel-transports-XXXXXX";
    if (!mkdtemp(tmpl)) {
        std::perror("bench_transports: mkdtemp");
        return 1;
    }
    const fs::path dir = tmpl;
    const std::string log = bench::synthetic_presentmon_log(kFrames);
    const fs::path log_file = dir / "presentmon.csv";
    {
        std::ofstream out(log_file, std::ios::binary);
        out << log;
    }
    const double body_mib = static_cast<double>(import_body(1, log).size()) / (1024.0 * 1024.0);
    std::printf(
        "The import of a %zu-frame PresentMon log: %.1f MB of text, %.1f MB as the JSON "
        "argument; %d imports per transport; load average %s\n\n",
        kFrames, static_cast<double>(log.size()) / 1e6, body_mib * 1.048576, options->imports,
        load_average().c_str());
    std::fflush(stdout);

    const Pandas pandas = run_pandas(log_file, 5);
    const auto [bridge, bridge_file] = run_bridge(*options, dir, log);
    const Series chromium = run_chromium(*options, dir, log_file);

    Series window, window_page;
    std::size_t window_engine_imports = 0;
    const bool display = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
    if (!display) {
        window.note = "needs a display: xvfb-run -a ./build/bench/bench_transports";
        window_page.note = window.note;
    } else {
        const fs::path data = dir / "window" / "Vantrel";
        const auto id = prepare_data_folder(data);
        auto db = open_database(data);
        if (!id || !db) {
            window.note = "could not prepare the data folder";
        } else {
            Database database(std::move(*db));
            // The inventory's one GPU at 144 Hz, as the import reads it.
            HardwareCache hardware;
            HardwareInfo info;
            info.gpus.emplace_back().refresh = 144;
            hardware.offer(info);
            platform::HostPlatform os;
            shell::Shell shell(os, shell::generate_context());
            Dispatcher dispatcher(
                [&shell](std::function<void()> t) { shell.tasks().spawn(std::move(t)); });
            dispatcher.add("bench_import", [&](const Args& a) {
                auto result = bench_import(database, os, hardware, a.i64("id"), a.text("csv"));
                std::lock_guard lock(g_engine_mutex);
                g_engine_ms.push_back(
                    std::chrono::duration<double, std::milli>(Clock::now() - g_arrived).count());
                return result;
            });
            dispatcher.add("bench_list", [&](const Args&) { return bench_list(database); });
            shell.set_invoke_handler(
                [&dispatcher](std::string_view name, ArgsText args, Reply reply) {
                    if (g_marks.take(name, args, reply)) return true;
                    if (name == "bench_import") {
                        std::lock_guard lock(g_engine_mutex);
                        g_arrived = Clock::now();
                    }
                    return dispatcher.invoke(name, std::move(args), std::move(reply));
                });
            std::thread runner;
            shell::WindowOptions wo;
            wo.data_dir = dir / "window";
            wo.extension_dir = VANTREL_BINARY_DIR "/webkit-extension";
            wo.on_page_loaded = [&](shell::PageWindow& w) {
                if (g_window) return;
                g_window = &w;
                runner = std::thread([&] {
                    window = run_window_series(*options, *id, log);
                    {
                        std::lock_guard lock(g_engine_mutex);
                        window_engine_imports = g_engine_ms.size();
                    }
                    if (window.ran) window_page = run_window_page_series(*options);
                    g_window->close();
                });
            };
            if (shell::run_gtk_window(shell, wo) != 0 && !window.ran) {
                window.note = "the window did not open";
            }
            if (runner.joinable()) runner.join();
        }
    }

    std::printf("%-28s %8s %8s %8s\n", "  time of one import (ms)", "median", "p90", "min");
    if (pandas.ok) {
        std::printf("  %-24s %8.0f %8s %8.0f   (read_csv + mean + 99th percentile, pandas %s)\n",
                    "pandas", pandas.median_s * 1e3, "", pandas.min_s * 1e3,
                    pandas.version.c_str());
    } else {
        std::printf("  %-24s not measured: %s\n", "pandas", pandas.note.c_str());
    }
    const double log_mib = static_cast<double>(log.size()) / (1024.0 * 1024.0);
    std::printf(
        "  the clients: \"socket\" is this program's own HTTP client (a prepared body on a\n"
        "  kept connection); \"page\" is the interface's Benchmark page, its file input\n");
    print_series("bridge, socket, JSON", bridge, body_mib);
    print_series("bridge, socket, file", bridge_file, log_mib);
    print_series("Chromium page, file", chromium, log_mib);
    print_series("window, invoke(text)", window, body_mib);
    if (window.ran) {
        std::lock_guard lock(g_engine_mutex);
        std::vector<double> first(g_engine_ms.begin(),
                                  g_engine_ms.begin() + static_cast<long>(window_engine_imports));
        std::printf(
            "      of which the engine (decoding the arguments, the import): median %.0f ms; the "
            "rest is the page's encoding and the transport\n",
            median(first));
    }
    print_series("window page, file", window_page, log_mib);
    if (pandas.ok) {
        const std::pair<const char*, const Series*> all[] = {{"bridge, socket, JSON", &bridge},
                                                             {"bridge, socket, file", &bridge_file},
                                                             {"Chromium page, file", &chromium},
                                                             {"window, invoke(text)", &window},
                                                             {"window page, file", &window_page}};
        for (const auto& [name, s] : all) {
            if (!s->ran) continue;
            std::vector<double> t;
            for (const Import& i : s->imports) t.push_back(i.seconds);
            std::printf("  %s: %.2f x faster than pandas (medians)\n", name,
                        pandas.median_s / median(t));
        }
    }
    std::printf("  load average at the end: %s\n", load_average().c_str());
    std::error_code ec;
    fs::remove_all(dir, ec);
    return bridge.ran && chromium.ran ? 0 : 1;
}

// A stand-in for PresentMon on the simulated machine. It accepts the two command lines Vantrel
// uses and nothing else:
//
//   PresentMon.exe --process_name <name> --session_name <session> --stop_existing_session
//                  --terminate_on_proc_exit --no_console_stats --v2_metrics
//                  (--output_stdout | --output_file <path>)
//   PresentMon.exe --terminate_existing_session --session_name <session>
//
// Anything else prints the usage on standard error and exits with 1. A capture waits for a
// process of the target's name in the machine's process table, writes one frame-log line per
// frame in real time while it lives and exits once it has ended. Standard output is flushed
// per line; the file is opened as PresentMon opens it (`_wfopen_s(..., L"w,ccs=UTF-8")`, which
// shares it with nobody: while it is open every other open of it is refused) and written
// through the C runtime's buffer, so a reader sees its lines only a buffer at a time. The session
// name is held in the machine's folder: a new capture ends an earlier holder of the same name, and
// the terminate form ends it (exit code 7 when none runs).
//
// What the frames look like is the machine's state (presentmon/scenario.json in its folder),
// never this program: a gold log replayed for the target, or a generated scenario.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

// Control runs from the argument check in main to capture, which takes over the session, waits for
// the target, chooses a sink and a source of frames, and then writes rows at the pace each frame
// gives. Separate runs find each other through a pid file per session name: the earlier holder
// must be ended before the new pid is written over its own. This flag is the state shared with the
// signal handler; the waiting and writing loops poll it, so a signal leads to an ordinary return
// and the sink is still destroyed.
volatile std::sig_atomic_t g_stop = 0;

// Sets the flag and nothing else, since little more is allowed inside a signal handler.
void on_signal(int) {
    g_stop = 1;
}

int usage() {
    std::fputs(
        "usage: PresentMon.exe --process_name name --session_name name --stop_existing_session\n"
        "       --terminate_on_proc_exit --no_console_stats --v2_metrics\n"
        "       (--output_stdout | --output_file path)\n"
        "   or: PresentMon.exe --terminate_existing_session --session_name name\n",
        stderr);
    return 1;
}

// The first variable that is set and not empty wins; an empty one counts as unset. With only
// HOME=/home/u the result is /home/u/.local/share/vantrel/sim.
fs::path sim_dir() {
    if (const char* d = std::getenv("VANTREL_SIM_DIR"); d && *d) return d;
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x)
        return fs::path(x) / "vantrel" / "sim";
    if (const char* h = std::getenv("HOME"); h && *h) {
        return fs::path(h) / ".local" / "share" / "vantrel" / "sim";
    }
    return fs::temp_directory_path() / "vantrel-sim";
}

// A missing file, broken JSON or a top level that is no object all give an empty object, so
// callers can ask for keys with defaults and need no error path.
json load(const fs::path& p) {
    std::ifstream in(p);
    if (!in) return json::object();
    // With false as the last argument a syntax error gives a discarded value instead of an
    // exception; the object check below then turns it away.
    json j = json::parse(in, nullptr, false);
    return j.is_object() ? j : json::object();
}

// Changes ASCII letters only. Bytes of multi-byte UTF-8 characters pass through, and the length
// stays the same, which target_running relies on.
std::string lower(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

// ---- the session: one holder per name ----

fs::path session_file(const std::string& name) {
    return sim_dir() / "presentmon" / "sessions" / (name + ".pid");
}

bool is_presentmon(pid_t pid) {
    std::error_code ec;
    // The link names the executable behind the pid. It cannot be read once the process is gone,
    // and that counts as no PresentMon.
    const fs::path exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
    if (ec) return false;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The stat line holds the program name in parentheses, and the name may contain a parenthesis
    // itself, so the last one is taken. In "812 (PresentMon.exe) Z 1" the state letter sits two
    // characters after it.
    const auto close = line.rfind(')');
    // A zombie has already ended and only waits for its parent to collect it, so it does not count
    // as running.
    if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z') {
        return false;
    }
    return exe.filename() == "PresentMon.exe";
}

// Ends the process holding the session, when it is a PresentMon (none may hold it).
// Whether a holder was there to end.
bool end_holder(const std::string& name) {
    std::ifstream in(session_file(name));
    long pid = 0;
    if (!(in >> pid) || pid <= 0 || pid == getpid()) return false;
    if (!is_presentmon(static_cast<pid_t>(pid))) return false;
    ::kill(static_cast<pid_t>(pid), SIGTERM);
    const auto until = Clock::now() + std::chrono::seconds(2);
    while (is_presentmon(static_cast<pid_t>(pid)) && Clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void hold_session(const std::string& name) {
    std::error_code ec;
    fs::create_directories(session_file(name).parent_path(), ec);
    // The pid in the temporary name keeps two captures that start together from writing to the
    // same file.
    const fs::path tmp = session_file(name).string() + "." + std::to_string(getpid());
    {
        // The inner block closes the stream, so the pid is on file before the rename. The rename
        // swaps the file in one step, and a reader sees the old pid or the new one, never half a
        // number.
        std::ofstream out(tmp);
        out << getpid() << "\n";
    }
    fs::rename(tmp, session_file(name), ec);
}

// ---- the target in the machine's process table ----

// None when the machine's folder is gone (its test has ended): the stand-in ends too.
std::optional<bool> target_running(const std::string& target) {
    std::error_code ec;
    if (!fs::is_directory(sim_dir(), ec)) return std::nullopt;
    const json table = load(sim_dir() / "processes.json");
    const std::string want = lower(target);
    // The key is tested first because reading a missing key from a const object is undefined in
    // this JSON library.
    if (table.contains("list") && table["list"].is_array()) {
        for (const auto& p : table["list"]) {
            // The cheap length comparison spares lower-casing names that cannot match.
            if (p.is_object() && p.value("name", std::string()).size() == want.size() &&
                lower(p.value("name", std::string())) == want) {
                return true;
            }
        }
    }
    return false;
}

// ---- where the lines go ----

class Sink {
  public:
    // The sink is deleted through this base, so the destructor must be virtual for FileSink to
    // close its descriptor.
    virtual ~Sink() = default;
    // False once the reader is gone.
    virtual bool write(const std::string& bytes) = 0;
};

class StdoutSink : public Sink {
  public:
    bool write(const std::string& bytes) override {
        // Standard output to a pipe is buffered in blocks; without the flush, rows would reach the
        // reader in late bursts instead of in real time.
        return std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size() &&
               std::fflush(stdout) == 0;
    }
};

// The machine's table of files held open without sharing: one record per holding process,
// {"path", "share"} in open-files/<pid>.json of the machine's folder; a record whose process
// has ended holds nothing.
fs::path open_record() {
    return sim_dir() / "open-files" / (std::to_string(getpid()) + ".json");
}

class FileSink : public Sink {
  public:
    // The C runtime's stream buffer: 4096 bytes.
    static constexpr std::size_t kBuffer = 4096;
    FileSink(FILE* f, const fs::path& path) : f_(f) {
        std::setvbuf(f_, nullptr, _IOFBF, kBuffer);
        std::error_code ec;
        fs::create_directories(open_record().parent_path(), ec);
        const fs::path tmp = open_record().string() + ".tmp";
        {
            std::ofstream out(tmp);
            out << json{{"path", fs::absolute(path).lexically_normal().string()}, {"share", ""}}
                       .dump();
        }
        fs::rename(tmp, open_record(), ec);
    }
    ~FileSink() override {
        std::fclose(f_);
        std::error_code ec;
        fs::remove(open_record(), ec);
    }
    bool write(const std::string& bytes) override {
        return std::fwrite(bytes.data(), 1, bytes.size(), f_) == bytes.size();
    }

  private:
    FILE* f_;
};

// ---- the frames ----

constexpr const char* kHeader =
    "Application,ProcessID,SwapChainAddress,PresentRuntime,SyncInterval,PresentFlags,"
    "AllowsTearing,PresentMode,FrameType,CPUStartQPC,FrameTime,CPUBusy,CPUWait,GPULatency,"
    "GPUTime,GPUBusy,GPUWait,VideoBusy,DisplayLatency,DisplayedTime,AnimationError,"
    "AnimationTime,MsFlipDelay,AllInputToPhotonLatency,ClickToPhotonLatency,InstrumentedLatency";

// Fixed at four decimals: 6.94444 becomes 6.9444.
std::string num(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.4f", v);
    return buf;
}

struct Frame {
    std::string line;  // without its line end
    double ms = 0;     // how long until the next one
};

// The cells of a CSV row (PresentMon writes none that hold a comma).
std::vector<std::string> cells_of(const std::string& row) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    for (;;) {
        const auto end = row.find(',', pos);
        out.push_back(row.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
        if (end == std::string::npos) return out;
        pos = end + 1;
    }
}

std::string joined(const std::vector<std::string>& cells) {
    std::string out;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i) out += ',';
        out += cells[i];
    }
    return out;
}

// A generated capture: rate or cap, jitter, stutters, what bounds it, composition.
class Generated {
  public:
    Generated(const json& s, std::string target) : s_(s), target_(std::move(target)) {}

    // `paused_ms`: how long no frame was presented before this one (a stall); the frame's
    // times then span the pause, as PresentMon measures from the previous present.
    Frame next(double elapsed_s, double paused_ms) {
        ++n_;
        const double rate =
            s_.value("cap", 0.0) > 0 ? s_.value("cap", 0.0) : s_.value("rate", 144.0);
        const double jitter = s_.contains("cap") ? 0.02 : s_.value("jitter", 0.3);
        double ms = 1000.0 / rate + jitter * std::sin(static_cast<double>(n_) * 1.7);
        const double every = s_.value("stutter_every_s", 0.0);
        if (every > 0 && std::floor(elapsed_s / every) > stutters_) {
            stutters_ = std::floor(elapsed_s / every);
            ms = s_.value("stutter_ms", 80.0);
        }
        const bool cpu = s_.value("bound", std::string("gpu")) == "cpu";
        const double busy = ms * 0.97;
        const double cpu_busy = cpu ? busy : ms * 0.45;
        const double gpu_busy = cpu ? ms * 0.5 : busy;
        const char* mode =
            s_.value("composed", false) ? "Composed: Flip" : "Hardware: Independent Flip";
        const double span = ms + paused_ms;
        qpc_ += static_cast<long long>(span * 10000);
        std::string l = target_ + ",4242,0x1F2A3B4C5D0,DXGI," +
                        (s_.value("vsync", false) ? "1" : "0") + ",0,1," + mode + ",Application," +
                        std::to_string(qpc_) + "," + num(span) + "," + num(cpu_busy) + "," +
                        num(span - cpu_busy) + ",0.5000," + num(gpu_busy) + "," + num(gpu_busy) +
                        "," + num(span - gpu_busy) + ",0.0000," + num(ms * 1.6) + "," + num(span) +
                        ",NA," + num(elapsed_s * 1000) + ",NA,NA,NA,NA";
        return Frame{std::move(l), ms};
    }

  private:
    json s_;
    std::string target_;
    long long n_ = 0;
    long long qpc_ = 2076511276;
    double stutters_ = 0;
};

// A gold log replayed for the target: only the rows of one process of the log (`process`; the
// target's own name when none is given), as PresentMon with --process_name writes only that
// process's presents, under the target's name, paced by their own frame times; the log's
// header and dialect kept, over and over while the target lives.
class Replay {
  public:
    Replay(const fs::path& file, std::string target, const std::string& process)
        : target_(std::move(target)) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        const std::string text = ss.str();
        const std::string want = lower(process.empty() ? target_ : process);
        std::size_t pos = 0;
        bool first = true;
        while (pos < text.size()) {
            auto end = text.find('\n', pos);
            if (end == std::string::npos) end = text.size();
            std::string line = text.substr(pos, end - pos);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            pos = end + 1;
            if (first) {
                header_ = line;
                first = false;
                std::string h = line;
                if (h.starts_with("\xEF\xBB\xBF")) h = h.substr(3);
                const auto names = cells_of(h);
                column_ = static_cast<std::size_t>(
                    std::find(names.begin(), names.end(), "FrameTime") - names.begin());
            } else if (!line.empty() && lower(line.substr(0, line.find(','))) == want) {
                rows_.push_back(std::move(line));
            }
        }
    }
    const std::string& header() const { return header_; }
    bool empty() const { return rows_.empty(); }
    // `paused_ms` as for a generated frame: added to the row's frame time.
    Frame next(double paused_ms) {
        auto cells = cells_of(rows_[i_++ % rows_.size()]);
        cells[0] = target_;
        double ms = 16.0;
        if (column_ < cells.size()) {
            const std::string& cell = cells[column_];
            char* end = nullptr;
            const double v = std::strtod(cell.c_str(), &end);
            if (end && *end == '\0' && !cell.empty() && v > 0 && v < 1000) ms = v;
            if (paused_ms > 0) cells[column_] = num(ms + paused_ms);
        }
        return Frame{joined(cells), ms};
    }

  private:
    std::string target_;
    std::string header_;
    std::size_t column_ = 0;
    std::vector<std::string> rows_;
    std::size_t i_ = 0;
};

// Sleeps in slices of at most 20 ms, so a stop request is noticed soon. A time already past
// returns at once, which lets a late capture catch up.
void sleep_until(Clock::time_point t) {
    while (!g_stop && Clock::now() < t) {
        const auto left = t - Clock::now();
        std::this_thread::sleep_for(std::min<Clock::duration>(left, std::chrono::milliseconds(20)));
    }
}

int capture(const std::string& target, const std::string& session,
            std::optional<std::string> output_file) {
    end_holder(session);
    hold_session(session);
    const json s = load(sim_dir() / "presentmon" / "scenario.json");

    // Wait for the target.
    for (;;) {
        if (g_stop) return 0;
        const auto running = target_running(target);
        if (!running) return 0;
        if (*running) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }

    std::unique_ptr<Sink> sink;
    const bool split_lines = s.value("split_lines", false);
    if (output_file) {
        sleep_until(Clock::now() + std::chrono::milliseconds(s.value("file_delay_ms", 0)));
        FILE* f = std::fopen(output_file->c_str(), "we");
        if (!f) {
            std::fprintf(stderr, "error: cannot open output file %s\n", output_file->c_str());
            return 1;
        }
        sink = std::make_unique<FileSink>(f, *output_file);
    } else {
        sink = std::make_unique<StdoutSink>();
    }
    const std::string eol = s.value("eol", std::string("crlf")) == "lf" ? "\n" : "\r\n";

    std::optional<Replay> replay;
    if (s.contains("gold") && s["gold"].is_string()) {
        replay.emplace(fs::path(s["gold"].get<std::string>()), target,
                       s.value("gold_process", std::string()));
        if (replay->empty()) replay.reset();
    }
    Generated generated(s, target);

    std::string lead;
    for (int i = 0; i < s.value("lead_lines", 0); ++i) {
        lead += "warning: lead-in line " + std::to_string(i + 1) + eol;
    }
    if (!lead.empty() && !sink->write(lead)) return 0;
    std::string header = replay ? replay->header() : std::string(kHeader);
    if (!replay && s.value("bom", false)) header = "\xEF\xBB\xBF" + header;
    if (!sink->write(header + eol)) return 0;

    const auto start = Clock::now();
    auto due = start;
    long long frames = 0;
    const long long die_after = s.value("die_after_frames", 0LL);
    const long long reject_every = s.value("reject_every", 0LL);
    const long long bad_byte_every = s.value("bad_byte_every", 0LL);
    const double stall_after = s.value("stall_after_s", 0.0);
    const double stall_s = s.value("stall_s", 0.0);
    bool stalled = false;
    auto last_check = start;
    while (!g_stop) {
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        double paused_ms = 0;
        if (!stalled && stall_after > 0 && elapsed >= stall_after) {
            // No present for a while: the next frame PresentMon writes spans the pause.
            stalled = true;
            const auto paused = Clock::now();
            sleep_until(paused + std::chrono::milliseconds(static_cast<long long>(stall_s * 1000)));
            due = Clock::now();
            paused_ms = std::chrono::duration<double, std::milli>(due - paused).count();
        }
        Frame f = replay ? replay->next(paused_ms) : generated.next(elapsed, paused_ms);
        ++frames;
        if (reject_every > 0 && frames % reject_every == 0) {
            // A row PresentMon writes for a present it could not time.
            const std::string rejected = target +
                                         ",4242,0x1F2A3B4C5D0,DXGI,0,0,1,Hardware: "
                                         "Independent Flip,Application,0,NA,NA,NA,NA,NA,"
                                         "NA,NA,NA,NA,NA,NA,NA,NA,NA,NA,NA";
            if (!sink->write(rejected + eol)) return 0;
        }
        if (bad_byte_every > 0 && frames % bad_byte_every == 0) {
            f.line.replace(0, target.size(), target + "\xFF");
        }
        const std::string bytes = f.line + eol;
        if (split_lines && frames % 2 == 0 && bytes.size() > 8) {
            if (!sink->write(bytes.substr(0, bytes.size() / 2))) return 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
            if (!sink->write(bytes.substr(bytes.size() / 2))) return 0;
        } else if (!sink->write(bytes)) {
            return 0;
        }
        if (die_after > 0 && frames >= die_after) _exit(3);
        due += std::chrono::microseconds(static_cast<long long>(f.ms * 1000));
        sleep_until(due);
        if (Clock::now() - last_check >= std::chrono::milliseconds(100)) {
            last_check = Clock::now();
            const auto running = target_running(target);
            if (!running || !*running) break;  // --terminate_on_proc_exit
        }
    }
    return 0;
}

// ---- the elevated PowerShell of a capture ----

// Started as powershell.exe: `-capture-writer <csv> <presentmon> <arguments...>`. Runs the
// PresentMon with its standard output to a pipe and writes each line it gives to the file, at
// once, with PowerShell's line end: the file opened for writing and shared with everyone (no
// record in the machine's table). Names its PresentMon in elevated/<own pid>.child and ends
// when that PresentMon's output ends.
int capture_writer(const std::string& csv, const std::vector<std::string>& command) {
    const int out = ::open(csv.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) return 1;
    int fds[2];
    if (::pipe(fds) != 0) return 1;
    const pid_t child = ::fork();
    if (child < 0) return 1;
    if (child == 0) {
        ::dup2(fds[1], 1);
        ::close(fds[0]);
        ::close(fds[1]);
        std::vector<char*> argv;
        for (const auto& c : command) argv.push_back(const_cast<char*>(c.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        _exit(127);
    }
    ::close(fds[1]);
    {
        const fs::path named = sim_dir() / "elevated" / (std::to_string(getpid()) + ".child");
        const fs::path tmp = named.string() + ".tmp";
        {
            std::ofstream o(tmp);
            o << child << "\n";
        }
        std::error_code ec;
        fs::rename(tmp, named, ec);
    }
    const auto put = [&](const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(out, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            done += static_cast<std::size_t>(n);
        }
    };
    std::string pending;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        pending.append(buf, static_cast<std::size_t>(n));
        std::size_t start = 0;
        for (std::size_t lf; (lf = pending.find('\n', start)) != std::string::npos;
             start = lf + 1) {
            std::size_t end = lf;
            if (end > start && pending[end - 1] == '\r') --end;
            put(pending.substr(start, end - start) + "\r\n");  // WriteLine, then Flush
        }
        pending.erase(0, start);
    }
    if (!pending.empty()) put(pending + "\r\n");
    ::close(out);
    int status = 0;
    ::waitpid(child, &status, 0);
    std::error_code ec;
    fs::remove(sim_dir() / "elevated" / (std::to_string(getpid()) + ".child"), ec);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGTERM, on_signal);
    std::signal(SIGINT, on_signal);
    std::vector<std::string> a(argv + 1, argv + argc);
    if (fs::path(argv[0]).filename() == "powershell.exe") {
        if (a.size() < 3 || a[0] != "-capture-writer") return 1;
        return capture_writer(a[1], std::vector<std::string>(a.begin() + 2, a.end()));
    }
    if (a.size() == 3 && a[0] == "--terminate_existing_session" && a[1] == "--session_name" &&
        !a[2].empty()) {
        // PresentMon answers 7 when no session of that name is running.
        return end_holder(a[2]) ? 0 : 7;
    }
    const std::vector<std::string> fixed = {"--session_name",          "",
                                            "--stop_existing_session", "--terminate_on_proc_exit",
                                            "--no_console_stats",      "--v2_metrics"};
    if (a.size() < 9 || a[0] != "--process_name" || a[1].empty()) return usage();
    for (std::size_t i = 0; i < fixed.size(); ++i) {
        if (i == 1) {
            if (a[3].empty()) return usage();
            continue;
        }
        if (a[2 + i] != fixed[i]) return usage();
    }
    if (a.size() == 9 && a[8] == "--output_stdout") return capture(a[1], a[3], std::nullopt);
    if (a.size() == 10 && a[8] == "--output_file" && !a[9].empty()) {
        return capture(a[1], a[3], a[9]);
    }
    return usage();
}

// The game's settings files at sizes far past the game's own: reading a 10 MB file of long
// values and many "//" lines, and a file of 5,000 settings, as the settings view does under the
// database lock; rewriting and checking a group of two 5,000-setting files as an apply does
// (the saved copies aside), and the whole apply command on the simulated machine, copies and the
// change-log row included. On the same files in the same run, a plain reference: a Python script
// reading the settings line by line, and rewriting and re-reading the two files.
//
// Goals on the development machines: the 10 MB file read in under 100 ms, the 5,000 settings in
// under 5 ms, the rewrite and check of the two files in under 20 ms; an apply to a 100 MB file
// with a peak of memory under twice the file.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>

#include "core/store.h"
#include "gamesettings/config_apply.h"
#include "gamesettings/settings_file.h"
#include "platform/host/host.h"
#include "platform/simwin/gamefiles.h"
#include "platform/simwin/machine.h"
#include "summary.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

// The forms a setting takes in the game's files, each with a description line before it.
void add_setting(std::string& out, std::size_t i, std::size_t value_pad) {
    const std::string n = std::to_string(i);
    out += "// Descripcion del ajuste numero " + n + "\r\n";
    switch (i % 6) {
        case 0:
            out += "ShadowQuality" + n + " = High // one of Very_Low, Low, Medium, High, Ultra\r\n";
            break;
        case 1:
            out += "MaxFpsInGame" + n + " = 144 // 30 to 300\r\n";
            break;
        case 2:
            out += "VideoMemoryScale" + n + " = 0.850000 // 0.5 to 0.95\r\n";
            break;
        case 3:
            out += "MotionBlur" + n + " = true\r\n";
            break;
        case 4:
            out += "NvidiaReflex" + n + "@0;18436;1 = \"Enabled\" // one of Disabled, Enabled\r\n";
            break;
        default:
            out += "Label" + n + " = \"" + std::string(value_pad, 'x') + "\"\r\n";
            break;
    }
}

// A settings file with a byte-order mark and CRLF line ends: `settings` settings in sections of
// 50, each setting after `extra_comments` more "//" lines of 80 characters.
std::string settings_file(std::size_t settings, std::size_t extra_comments, std::size_t pad) {
    std::string out = "\xEF\xBB\xBF// Archivo de configuracion\r\n";
    const std::string filler = "// " + std::string(77, '-') + "\r\n";
    for (std::size_t i = 0; i < settings; ++i) {
        if (i % 50 == 0) out += "//\r\n//\r\n// Section " + std::to_string(i / 50) + "\r\n";
        for (std::size_t c = 0; c < extra_comments; ++c) out += filler;
        add_setting(out, i, pad);
    }
    return out;
}

const std::string& big_file() {  // 10 MB
    static const std::string f = [] {
        std::string s;
        std::size_t n = 9000;
        while ((s = settings_file(n, 4, 400)).size() < 10'000'000) n += 500;
        return s;
    }();
    return f;
}

const std::string& five_thousand() {
    static const std::string f = settings_file(5000, 0, 40);
    return f;
}

using bench::timed;
using bench::timings;

// The new values of an apply: 40 settings spread over the file, of every kind that can change.
std::map<std::string, std::string> new_values() {
    std::map<std::string, std::string> v;
    for (std::size_t i = 0; i < 5000; i += 125) {
        const std::string n = std::to_string(i);
        switch (i % 6) {
            case 0:
                v["ShadowQuality" + n] = "Low";
                break;
            case 1:
                v["MaxFpsInGame" + n] = "240";
                break;
            case 2:
                v["VideoMemoryScale" + n] = "0.700000";
                break;
            case 3:
                v["MotionBlur" + n] = "false";
                break;
            case 4:
                v["NvidiaReflex" + n] = "Disabled";
                break;
            default:
                v["MotionBlur" + std::to_string(i + 4)] = "false";
                break;
        }
    }
    return v;
}

void BM_ParseConfig(benchmark::State& state) {
    const std::string& bytes = state.range(0) == 0 ? big_file() : five_thousand();
    std::size_t entries = 0;
    timed(state, state.range(0) == 0 ? "parse_10mb" : "parse_5000", [&] {
        auto parsed = parse_config(std::string_view(bytes).substr(3));
        entries = parsed.size();
        benchmark::DoNotOptimize(parsed.data());
    });
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    state.counters["file_MB"] = static_cast<double>(bytes.size()) / 1e6;
    state.counters["settings"] = static_cast<double>(entries);
}
BENCHMARK(BM_ParseConfig)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A folder of two 5,000-setting files, removed at the end.
struct TwoFiles {
    fs::path dir;
    fs::path files[2];
    TwoFiles() {
        char tmpl[] = "/tmp/vantrel-bench-cfg-XXXXXX";
        dir = mkdtemp(tmpl);
        files[0] = dir / "s.1.0.cod24.txt0";
        files[1] = dir / "s.1.0.cod24.txt1";
        reset();
    }
    ~TwoFiles() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    void reset() const {
        for (const auto& f : files) std::ofstream(f, std::ios::binary) << five_thousand();
    }
};

// What an apply does with each file of the group once its copy is saved: read, rewrite the
// changed lines, replace the file, read it again and check every setting.
void BM_RewriteAndVerifyTwoFiles(benchmark::State& state) {
    const TwoFiles two;
    platform::HostPlatform os;
    const auto values = new_values();
    timed(
        state, "rewrite_verify",
        [&] {
            for (const auto& file : two.files) {
                auto current = read_config_file(file);
                if (!current) std::abort();
                auto edits = config_edits(current->bytes, values);
                if (edits.size() != values.size()) std::abort();
                if (current->had_bom) edits.insert(edits.begin(), {0, 0, "\xEF\xBB\xBF"});
                splice_in_place(current->bytes, edits);
                if (os.replace_file(file, current->bytes)) std::abort();
                if (!file_holds_bytes(file, current->bytes)) std::abort();
                if (!config_bytes_hold(std::string_view(current->bytes).substr(3), values))
                    std::abort();
            }
        },
        [&] { two.reset(); });
    state.counters["files_MB"] = 2.0 * static_cast<double>(five_thousand().size()) / 1e6;
    state.counters["changed"] = static_cast<double>(values.size());
}
BENCHMARK(BM_RewriteAndVerifyTwoFiles)->Unit(benchmark::kMillisecond);

// The same without the file system: the rewrite and the parse of the old and the new bytes.
void BM_RewriteAndVerifyInMemory(benchmark::State& state) {
    const auto values = new_values();
    const std::string_view original = std::string_view(five_thousand()).substr(3);
    timed(state, "rewrite_verify_memory", [&] {
        for (int f = 0; f < 2; ++f) {
            const auto rewritten = rewrite_config_lines(split_config_lines(original), values);
            std::string bytes;
            for (const auto& p : rewritten.pieces) bytes += p;
            // The check's walk over the old and the new settings.
            SettingCursor was(original);
            SettingCursor now(bytes);
            std::size_t n = 0;
            while (was.next() && now.next()) ++n;
            if (n != 5000) std::abort();
            benchmark::DoNotOptimize(n);
        }
    });
}
BENCHMARK(BM_RewriteAndVerifyInMemory)->Unit(benchmark::kMillisecond);

// The apply command on the simulated machine, with the two files as the game's group: the
// process scan, the search, the saved copies, the rewrite and check, and the change-log row.
void BM_ApplyCommand(benchmark::State& state) {
    char tmpl[] = "/tmp/vantrel-bench-apply-XXXXXX";
    const fs::path root = mkdtemp(tmpl);
    {
        simwin::SimMachine machine(root / "sim");
        auto db = open_database(data_dir(machine));
        if (!db) std::abort();
        const fs::path players = simwin::game_players_dir(machine);
        const fs::path files[2] = {players / "s.1.0.cod24.txt0", players / "s.1.0.cod24.txt1"};
        TextPairs changes;
        for (const auto& [uid, v] : new_values()) changes.emplace_back(uid, v);
        const auto reset = [&] {
            for (const auto& f : files) std::ofstream(f, std::ios::binary) << five_thousand();
            const auto now = fs::file_time_type::clock::now();
            fs::last_write_time(files[1], now - std::chrono::hours(1));
            fs::last_write_time(files[0], now);
        };
        reset();
        timed(
            state, "apply",
            [&] {
                auto r = apply_game_config(*db, machine, changes);
                if (!r) {
                    std::fprintf(stderr, "%s\n", r.error().c_str());
                    std::abort();
                }
            },
            reset);
    }
    std::error_code ec;
    fs::remove_all(root, ec);
}
BENCHMARK(BM_ApplyCommand)->Unit(benchmark::kMillisecond);

// The resident memory the process reached since the last reset, and the reset (Linux keeps the
// high-water mark per process; writing 5 to clear_refs sets it to what is resident now).
std::size_t peak_resident_bytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6)) * 1024;
    }
    return 0;
}
std::size_t resident_bytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmRSS:")) return std::stoull(line.substr(6)) * 1024;
    }
    return 0;
}
void reset_peak_resident() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The apply command on one settings file of 100 MB, far past anything the game writes: the time
// it runs (with the database lock held throughout, as the command holds it) and the memory it
// takes above what was resident before it, as a multiple of the file's size.
void BM_ApplyHundredMegabytes(benchmark::State& state) {
    char tmpl[] = "/tmp/vantrel-bench-apply100-XXXXXX";
    const fs::path root = mkdtemp(tmpl);
    double peak_ratio = 0;
    double file_mb = 0;
    {
        simwin::SimMachine machine(root / "sim");
        auto db = open_database(data_dir(machine));
        if (!db) std::abort();
        const fs::path file = simwin::game_players_dir(machine) / "s.1.0.cod24.txt0";
        std::string bytes;
        {
            std::size_t n = 90000;
            while ((bytes = settings_file(n, 4, 400)).size() < 100'000'000) n += 2000;
        }
        file_mb = static_cast<double>(bytes.size()) / 1e6;
        TextPairs changes;
        for (const auto& [uid, v] : new_values()) changes.emplace_back(uid, v);
        const auto reset = [&] { std::ofstream(file, std::ios::binary) << bytes; };
        reset();
        const std::size_t file_size = bytes.size();
        timed(
            state, "apply_100mb",
            [&] {
                const std::size_t before = resident_bytes();
                reset_peak_resident();
                auto r = apply_game_config(*db, machine, changes);
                if (!r) {
                    std::fprintf(stderr, "%s\n", r.error().c_str());
                    std::abort();
                }
                const std::size_t peak = peak_resident_bytes();
                peak_ratio = std::max(peak_ratio, static_cast<double>(peak - before) /
                                                      static_cast<double>(file_size));
            },
            reset);
    }
    state.counters["file_MB"] = file_mb;
    state.counters["peak_x_file"] = peak_ratio;
    timings()["apply_100mb_peak"] = peak_ratio;
    std::error_code ec;
    fs::remove_all(root, ec);
}
BENCHMARK(BM_ApplyHundredMegabytes)->Iterations(3)->Unit(benchmark::kMillisecond);

// ---- the plain reference: a Python script on the same files ----

constexpr const char* kReference = R"PY(
import os, sys, time

def parse(data):
    out = []
    for line in data.decode('utf-8', 'replace').split('\n'):
        t = line.strip()
        if not t or t.startswith('//') or '=' not in t:
            continue
        left, rest = t.split('=', 1)
        value, _, comment = rest.partition('//')
        out.append((left.split('@')[0].strip(), value.strip(), comment.strip()))
    return out

def rewrite(path, values):
    with open(path, 'rb') as f:
        data = f.read()
    lines = data.split(b'\n')
    for i, line in enumerate(lines):
        left, eq, rest = line.partition(b'=')
        if not eq:
            continue
        key = left.split(b'@')[0].strip().decode('utf-8', 'replace')
        if key in values:
            value, cut, comment = rest.partition(b'//')
            lines[i] = left + b'= ' + values[key].encode() + (b' ' + cut + comment if cut else b'\r')
    tmp = path + '.tmp'
    with open(tmp, 'wb') as f:
        f.write(b'\n'.join(lines))
        f.flush()
        os.fsync(f.fileno())
    os.replace(tmp, path)
    with open(path, 'rb') as f:
        after = parse(f.read())
    return sum(1 for k, v, _ in after if k in values and v == values[k])

big, small, a, b = sys.argv[1:5]
values = dict(kv.split('=', 1) for kv in sys.argv[5:])
def best(fn, n):
    times = []
    for _ in range(n):
        t0 = time.perf_counter(); fn(); times.append(time.perf_counter() - t0)
    return sorted(times)[len(times) // 2]
big_data = open(big, 'rb').read()
small_data = open(small, 'rb').read()
original = open(a, 'rb').read()
def both():
    for p in (a, b):
        with open(p, 'wb') as f:
            f.write(original)
    t0 = time.perf_counter()
    rewrite(a, values); rewrite(b, values)
    return time.perf_counter() - t0
rw = sorted(both() for _ in range(20))[10]
print(best(lambda: parse(big_data), 5), best(lambda: parse(small_data), 20), rw)
)PY";

struct Reference {
    bool ok = false;
    double parse_10mb = 0, parse_5000 = 0, rewrite_verify = 0;
};

Reference run_reference() {
    Reference r;
    char tmpl[] = "/tmp/vantrel-bench-ref-XXXXXX";
    const char* made = mkdtemp(tmpl);
    if (!made) return r;
    const fs::path dir = made;
    const auto put = [&](const char* name, const std::string& bytes) {
        std::ofstream(dir / name, std::ios::binary) << bytes;
        return (dir / name).string();
    };
    std::string cmd = "python3 " + put("ref.py", kReference) + " " + put("big", big_file()) + " " +
                      put("small", five_thousand()) + " " + put("a", five_thousand()) + " " +
                      put("b", five_thousand());
    for (const auto& [uid, v] : new_values()) cmd += " '" + uid + "=" + v + "'";
    const std::string output = bench::command_output(cmd);
    r.ok = std::sscanf(output.c_str(), "%lf %lf %lf", &r.parse_10mb, &r.parse_5000,
                       &r.rewrite_verify) == 3;
    std::error_code ec;
    fs::remove_all(dir, ec);
    return r;
}

}  // namespace
}  // namespace vantrel

int main(int argc, char** argv) {
    using namespace vantrel;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    auto& t = timings();
    const Reference ref = run_reference();
    std::printf("\nSummary (ms per run; the Python reference's median beside it)\n");
    const auto line = [&](const char* what, const char* key, double goal, double python) {
        if (!t.count(key)) return;
        std::printf("  %-34s %8.2f ms", what, t[key] * 1e3);
        if (goal > 0) std::printf("   goal < %3.0f ms", goal);
        if (ref.ok && python > 0) std::printf("   Python %8.2f ms", python * 1e3);
        std::printf("\n");
    };
    line("parse_config, 10 MB", "parse_10mb", 100, ref.parse_10mb);
    line("parse_config, 5,000 settings", "parse_5000", 5, ref.parse_5000);
    line("rewrite + verify, two files", "rewrite_verify", 20, ref.rewrite_verify);
    line("  the same in memory", "rewrite_verify_memory", 0, 0);
    line("game_config_apply, two files", "apply", 0, 0);
    line("game_config_apply, 100 MB file", "apply_100mb", 0, 0);
    if (t.count("apply_100mb_peak"))
        std::printf("  %-34s %8.2f x the file (goal < 2)\n", "  its peak memory above the start",
                    t["apply_100mb_peak"]);
    if (!ref.ok) std::printf("  Python reference: not available\n");
    return 0;
}

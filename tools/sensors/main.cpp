// A stand-in for the sensors companion program on the simulated machine.
//
//   VantrelSensors.exe --out <path of sensors.json>
//
// Every second it writes sensors.json as the companion does (temporary file, then rename, so a
// reader never sees half a file), with LibreHardwareMonitor-style CPU, drive and GPU sensors
// whose values follow this machine's real CPU load. It ends when the process that started it
// (the engine) is gone, or on SIGTERM.
//
// Started by the machine's scheduled task it runs as the task's account (VANTREL_SIM_ACCOUNT_SID,
// with an administrator's token when VANTREL_SIM_ADMIN_TOKEN is 1) and writes only where the
// access lists of the machine's acl.json let that token write: through a temporary file when it
// may create files in the output's folder, else into the output file itself when it may write
// that, else nowhere. "admin" in the file tells which token it has.
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace fs = std::filesystem;

namespace {

volatile std::sig_atomic_t g_stop = 0;

void on_signal(int) {
    g_stop = 1;
}

struct CpuTimes {
    unsigned long long idle = 0, total = 0;
};

CpuTimes read_cpu() {
    std::ifstream in("/proc/stat");
    std::string label;
    unsigned long long v[8] = {};
    in >> label;
    for (auto& x : v) in >> x;
    CpuTimes t;
    t.idle = v[3] + v[4];
    for (auto x : v) t.total += x;
    return t;
}

// The driver counts as installed when the simulated machine's drivers folder holds it: the
// program sits in <drive>/Program Files/Vantrel/Sensors.
bool pawnio_present() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return false;
    const fs::path drive = exe.parent_path().parent_path().parent_path().parent_path();
    return fs::exists(drive / "Windows" / "System32" / "drivers" / "PawnIO.sys", ec);
}

std::string number(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    return buf;
}

std::string sensor(const char* id, const char* name, const char* type, double value) {
    return std::string("{\"Identifier\":\"") + id + "\",\"Name\":\"" + name +
           "\",\"SensorType\":\"" + type + "\",\"Value\":" + number(value) + "}";
}

// The token the program runs with, and what its access lists let it write.
struct Token {
    bool simulated = false;  // started by the machine's task: access lists apply
    bool admin = true;
    std::vector<std::string> sids;

    static Token from_environment() {
        Token t;
        const char* dir = std::getenv("VANTREL_SIM_DIR");
        const char* sid = std::getenv("VANTREL_SIM_ACCOUNT_SID");
        const char* admin = std::getenv("VANTREL_SIM_ADMIN_TOKEN");
        if (!dir || !*dir || !sid || !*sid || !admin) return t;
        t.simulated = true;
        t.admin = std::strcmp(admin, "1") == 0;
        t.sids = {sid, "S-1-5-32-545", "S-1-5-11", "S-1-1-0"};  // Users, Authenticated, Everyone
        if (t.admin) t.sids.push_back("S-1-5-32-544");
        return t;
    }

    // Whether acl.json lets this token write `path` (for a folder: create files in it): the
    // entry of the path, and those of the folders above it up to the first protected one. A
    // path without any entry is not the machine's concern.
    bool may_write(const fs::path& path) const {
        if (!simulated) return true;
        std::ifstream in(fs::path(std::getenv("VANTREL_SIM_DIR")) / "acl.json");
        const auto acl = nlohmann::json::parse(in, nullptr, false);
        if (!acl.is_object()) return true;
        bool listed = false;
        for (fs::path p = path; !p.empty(); p = p.parent_path()) {
            const auto it = acl.find(p.string());
            if (it != acl.end() && it->is_object()) {
                listed = true;
                for (const auto& rule : it->value("rules", nlohmann::json::array())) {
                    const std::string who = rule.value("sid", "");
                    const std::string rights = rule.value("rights", "");
                    const bool writes =
                        rights == "FullControl" || rights == "Modify" || rights == "Write";
                    for (const auto& s : sids) {
                        if (writes && s == who) return true;
                    }
                }
                if (it->value("protected", false)) break;
            }
            if (p == p.parent_path()) break;
        }
        return !listed;
    }
};

bool write_in_place(const fs::path& out, const std::string& text) {
    std::ofstream f(out, std::ios::binary | std::ios::trunc);
    if (!f) return false;
    f << text;
    return static_cast<bool>(f.flush());
}

bool write_atomic(const fs::path& out, const std::string& text) {
    const fs::path tmp = out.string() + ".tmp";
    {
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        if (!f) return false;
        f << text;
        if (!f.flush()) return false;
    }
    std::error_code ec;
    fs::rename(tmp, out, ec);
    return !ec;
}

}  // namespace

int main(int argc, char** argv) {
    fs::path out;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--out") == 0) out = argv[i + 1];
    }
    if (out.empty()) {
        std::fputs("uso: VantrelSensors.exe --out <sensors.json>\n", stderr);
        return 2;
    }
    std::signal(SIGTERM, on_signal);
    std::signal(SIGINT, on_signal);
    const pid_t parent = getppid();

    const Token token = Token::from_environment();
    std::error_code exists_ec;
    const bool through_temporary = token.may_write(out.parent_path());
    CpuTimes before = read_cpu();
    double load = 0;
    for (unsigned tick = 0; !g_stop; ++tick) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        if (getppid() != parent) break;  // the engine is gone
        const CpuTimes now = read_cpu();
        if (now.total > before.total) {
            const double busy =
                static_cast<double>((now.total - before.total) - (now.idle - before.idle));
            const double measured = busy / static_cast<double>(now.total - before.total) * 100.0;
            load = load * 0.5 + measured * 0.5;  // a heat sink does not follow every spike
        }
        before = now;
        const double wobble = std::sin(tick / 5.0);
        const double cpu_temp = 41.0 + load * 0.45 + wobble;
        const auto ts = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
        std::ostringstream json;
        json << "{\"pawnio\":" << (pawnio_present() ? "true" : "false")
             << ",\"admin\":" << (token.admin ? "true" : "false") << ",\"ts\":" << ts
             << ",\"sensors\":["
             << sensor("/amdcpu/0/temperature/2", "Core (Tctl/Tdie)", "Temperature", cpu_temp)
             << ","
             << sensor("/amdcpu/0/temperature/3", "CCD1 (Tdie)", "Temperature", cpu_temp - 3.5)
             << "," << sensor("/amdcpu/0/power/0", "Package", "Power", 28.0 + load * 0.9 + wobble)
             << ","
             << sensor("/nvme/0/temperature/0", "Composite Temperature", "Temperature",
                       38.0 + load * 0.05)
             << "," << sensor("/hdd/1/temperature/0", "Temperature", "Temperature", 33.0) << ","
             << sensor("/gpu-nvidia/0/temperature/0", "GPU Core", "Temperature", 39.0 + wobble)
             << "," << sensor("/lpc/nct6799d/0/temperature/1", "Motherboard", "Temperature", 0.0)
             << "]}";
        if (through_temporary) {
            write_atomic(out, json.str());
        } else if (fs::exists(out, exists_ec) && token.may_write(out)) {
            write_in_place(out, json.str());
        }
    }
    return 0;
}

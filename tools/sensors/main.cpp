// A stand-in for the sensors companion program on the simulated machine.
//
//   VantrelSensors.exe --out <path of sensors.json>
//
// Every second it writes sensors.json as the companion does (temporary file, then rename, so a
// reader never sees half a file), with LibreHardwareMonitor-style CPU, drive and GPU sensors
// whose values follow this machine's real CPU load. It ends when the process that started it
// (the engine) is gone, or on SIGTERM.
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
             << ",\"admin\":true,\"ts\":" << ts << ",\"sensors\":["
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
        write_atomic(out, json.str());
    }
    return 0;
}

/*
 * Registers the command-line programs the simulated machine can run and implements some of what
 * they touch. nvidia-smi answers are computed from the machine's profile, the clock and whether
 * the game is running. Simulated installers are small JSON texts whose signatures are stored
 * apart, under the hash of their bytes, so sign_file must have seen the same bytes before
 * authenticode can report a signature. Running the PawnIO installer leaves its traces in the
 * simulated registry and drive.
 */
#include "platform/simwin/programs.h"

#include <chrono>
#include <cmath>
#include <fstream>

#include <nlohmann/json.hpp>

#include "core/text.h"
#include "platform/simwin/files.h"
#include "platform/simwin/machine.h"
#include "platform/simwin/powercfg.h"
#include "platform/simwin/powershell/cim.h"
#include "platform/simwin/powershell/program.h"
#include "platform/simwin/processes.h"
#include "platform/simwin/registry.h"
#include "platform/simwin/schtasks.h"
#include "platform/simwin/store.h"
#include "platform/simwin/users.h"

namespace vantrel::simwin {

namespace {

using nlohmann::json;
using platform::ProgramExit;
using Args = std::vector<std::string>;

double seconds_now() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Rounds rather than cuts: 93.6 with no decimals gives "94".
std::string fixed(double v, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

}  // namespace

platform::ProgramExit exit_with(std::uint32_t code, std::string out, std::string err) {
    platform::ProgramExit r;
    r.exit_code = code;
    r.out = std::move(out);
    r.err = std::move(err);
    return r;
}

void add_builtin_programs(SimMachine& machine) {
    // Wrapped in a lambda because elevation is a further argument; it is read at each run, not
    // once at registration.
    machine.add_program("powershell", [](SimMachine& m, const Args& args) {
        return run_powershell_program(m, args, m.elevated());
    });
    machine.add_program("powercfg", powercfg_program);
    machine.add_program("schtasks", schtasks_program);
    machine.add_program("whoami", whoami_program);
    machine.add_program("taskkill", taskkill_program);
    machine.add_program("nvidia-smi", nvidia_smi_program);
    machine.add_program("curl", curl_program);
}

// ---- nvidia-smi ----

platform::RunOutcome nvidia_smi_program(SimMachine& m, const Args& args) {
    const auto profile = machine_profile(m);
    // Without a driver in the profile the program itself is missing, so the outcome is a failed
    // start rather than an exit code.
    if (!profile.nvidia) return not_found_failure();
    const NvidiaDriver& d = *profile.nvidia;
    std::string fields;
    bool csv = false;
    for (const auto& a : args) {
        if (a.starts_with("--query-gpu=")) fields = a.substr(12);
        if (a == "--format=csv,noheader,nounits") csv = true;
    }
    if (fields.empty() || !csv)
        return exit_with(2, "", "Invalid combination of input arguments.\r\n");

    // Busy while the game runs, near idle otherwise, with a slow swing.
    const double t = seconds_now();
    const bool game = game_running(m);
    // Moves between 0 and 1 over about 44 seconds (2 * pi * 7). Usage therefore runs from 94 to 99
    // in the game and from 2 to 16 otherwise, and the temperature from about 70 to 72 or 35 to 40.
    const double swing = 0.5 + 0.5 * std::sin(t / 7.0);
    const double usage = game ? 94 + 5 * swing : 2 + 14 * swing;
    const double temp = 34 + usage * 0.38;
    // A driver that reports no limit still needs one for the power figure, so 115 stands in, while
    // power.limit itself prints [N/A]. At 99 % usage the draw is 12 + 0.99 * 101, about 112, just
    // under the limit.
    const double limit = d.power_limit_w > 0 ? d.power_limit_w : 115;
    const double power = 12 + usage / 100 * (limit - 14);
    const std::uint64_t vram =
        game ? d.vram_total_mb * 7 / 10 : 700 + static_cast<std::uint64_t>(300 * swing);
    // Idle (0x1) at the desktop; in the game the power cap (0x4) now and then.
    const char* reasons = !game         ? "0x0000000000000001"
                          : swing > 0.8 ? "0x0000000000000004"
                                        : "0x0000000000000000";

    std::string line;
    std::size_t start = 0;
    // Values come out in the order the fields were asked for. One unknown name fails the whole
    // query, and so does the empty name after a trailing comma.
    for (;;) {
        const auto comma = fields.find(',', start);
        // For the last field comma is npos; the count is then huge and substr stops at the end of
        // the text.
        const std::string f = fields.substr(start, comma - start);
        std::string v;
        if (f == "name") {
            v = d.gpu_name;
        } else if (f == "utilization.gpu") {
            v = fixed(usage, 0);
        } else if (f == "temperature.gpu") {
            v = fixed(temp, 0);
        } else if (f == "clocks.gr") {
            v = game ? "2745" : fixed(210 + 600 * swing, 0);
        } else if (f == "clocks.mem") {
            v = game ? "10501" : "405";
        } else if (f == "memory.used") {
            v = std::to_string(vram);
        } else if (f == "memory.total") {
            v = std::to_string(d.vram_total_mb);
        } else if (f == "power.draw") {
            v = fixed(power, 2);
        } else if (f == "power.limit") {
            v = d.power_limit_w > 0 ? fixed(d.power_limit_w, 2) : "[N/A]";
        } else if ((f == "clocks_throttle_reasons.active" && d.knows_throttle_reasons) ||
                   (f == "clocks_event_reasons.active" && d.knows_event_reasons)) {
            v = reasons;
        } else {
            // The throttle and event reason fields also end here when the driver does not know
            // them. The message goes to standard output, unlike the one for bad arguments above.
            return exit_with(2, "Field \"" + f + "\" is not a valid field to query.\r\n\r\n", "");
        }
        line += (line.empty() ? "" : ", ") + v;
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return exit_with(0, line + "\r\n");
}

// ---- installers ----

std::string simulated_installer(int exit_code, const std::string& tag) {
    // The tag changes the bytes and with them the hash, so two installers with the same exit code
    // can carry different signatures.
    return json{{"simulated_installer", true}, {"exit", exit_code}, {"tag", tag}}.dump();
}

// "CN=Example, O=Org" gives "Example": the text from after "CN=" up to the next comma, or to the
// end if there is none. A subject without a CN is returned whole.
std::string Signature::simple_name() const {
    const auto cn = subject.find("CN=");
    if (cn == std::string::npos) return subject;
    const auto end = subject.find(',', cn);
    return subject.substr(cn + 3, end == std::string::npos ? std::string::npos : end - cn - 3);
}

namespace {

json installer_doc(const fs::path& file) {
    // Parsing without exceptions yields a discarded value for other content, which becomes an
    // empty object, so lookups fall back to their defaults.
    json doc = json::parse(read_bytes(file), nullptr, false);
    return doc.is_object() ? doc : json::object();
}

fs::path signatures_file(SimMachine& m) {
    return m.dir() / "authenticode.json";
}

}  // namespace

// Keyed by content, not by path: a copied or renamed file keeps its signature, a changed byte
// loses it, and signing the same bytes again replaces the entry.
void sign_file(SimMachine& m, const std::string& bytes, const Signature& signature) {
    update_json(signatures_file(m), [&](json& t) {
        t[text::sha256_hex(bytes)] = json{{"status", signature.status},
                                          {"subject", signature.subject},
                                          {"issuer", signature.issuer},
                                          {"thumbprint", signature.thumbprint}};
    });
}

// A path that is not a regular file gives UnknownError, while a file whose hash has no entry gives
// NotSigned. Fields that are missing or not text come back empty.
Signature authenticode(SimMachine& m, const fs::path& file) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return Signature{"UnknownError", "", "", ""};
    const json table = load_json(signatures_file(m));
    const auto it = table.find(text::sha256_hex(read_bytes(file)));
    if (it == table.end() || !it->is_object()) return Signature{"NotSigned", "", "", ""};
    auto text_of = [&](const char* key) {
        const auto v = it->find(key);
        return v != it->end() && v->is_string() ? v->get<std::string>() : std::string();
    };
    return Signature{text_of("status"), text_of("subject"), text_of("issuer"),
                     text_of("thumbprint")};
}

int run_pawnio_installer(SimMachine& m, const fs::path& file) {
    const int code = installer_doc(file).value("exit", 0);
    // A failing installer changes nothing on the machine. A file that names no exit code counts as
    // 0 and installs.
    if (code != 0) return code;
    m.registry().set(platform::RegRoot::LocalMachine,
                     "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\PawnIO",
                     "DisplayVersion", reg_sz("2.0.1.0"));
    std::error_code ec;
    const fs::path drivers = m.drive() / "Windows" / "System32" / "drivers";
    fs::create_directories(drivers, ec);
    std::ofstream(drivers / "PawnIO.sys") << "PawnIO";
    return 0;
}

}  // namespace vantrel::simwin

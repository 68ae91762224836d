#include "platform/simwin/updates.h"

#include <signal.h>
#include <sodium.h>

#include <cerrno>
#include <fstream>

#include "platform/host/host.h"
#include "platform/simwin/machine.h"
#include "platform/simwin/network.h"
#include "platform/simwin/store.h"

namespace vantrel::simwin {

namespace {

using nlohmann::json;

fs::path source_file(SimMachine& m) {
    return m.dir() / "update-source.json";
}
fs::path exit_file(SimMachine& m) {
    return m.dir() / "update-installer.json";
}
fs::path runs_file(SimMachine& m) {
    return m.dir() / "installer-runs.json";
}
fs::path version_file(SimMachine& m) {
    return m.dir() / "installed-version";
}

// The version a simulated update installer carries in its first line; none for another file.
std::optional<std::string> update_installer_version(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string line;
    if (!in || !std::getline(in, line) || !line.starts_with(kUpdateInstallerMagic)) {
        return std::nullopt;
    }
    return line.substr(kUpdateInstallerMagic.size());
}

bool process_alive(std::uint32_t pid) {
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// The started installers whose engine has ended (all of them with `engine_ended`) do their
// work: the configured exit code, the version installed when it is 0.
void complete_installers(SimMachine& m, bool engine_ended) {
    std::error_code ec;
    if (!fs::exists(runs_file(m), ec)) return;
    const json before = load_json(runs_file(m));
    const auto waiting = [&] {
        if (!before.contains("runs") || !before["runs"].is_array()) return false;
        for (const auto& run : before["runs"]) {
            if (run.is_object() && !run.contains("exit") && run.contains("engine")) return true;
        }
        return false;
    };
    if (!waiting()) return;
    std::optional<std::string> installed;
    update_json(runs_file(m), [&](json& doc) {
        if (!doc.contains("runs") || !doc["runs"].is_array()) return;
        for (auto& run : doc["runs"]) {
            if (run.contains("exit") || !run.contains("engine")) continue;
            if (!engine_ended && process_alive(run["engine"].get<std::uint32_t>())) continue;
            const json exit = load_json(exit_file(m));
            const std::uint32_t code = exit.contains("exit") && exit["exit"].is_number_unsigned()
                                           ? exit["exit"].get<std::uint32_t>()
                                           : 0u;
            run["exit"] = code;
            if (code == 0) installed = run.value("version", "");
        }
    });
    if (installed) write_file_atomic(version_file(m), *installed + "\n");
}

}  // namespace

std::string simulated_update_package(const std::string& version, std::size_t size) {
    std::string bytes = std::string(kUpdateInstallerMagic) + version + "\n";
    if (bytes.size() < size) bytes.resize(size, '\x5a');
    return bytes;
}

void set_update_source(SimMachine& m, const std::string& endpoint, const std::string& pubkey) {
    update_json(source_file(m), [&](json& doc) {
        doc["endpoint"] = endpoint;
        doc["pubkey"] = pubkey;
    });
}

void set_update_installer_exit(SimMachine& m, std::uint32_t exit_code) {
    update_json(exit_file(m), [&](json& doc) { doc["exit"] = exit_code; });
}

void finish_started_installers(SimMachine& m) {
    complete_installers(m, true);
}

void settle_started_installers(SimMachine& m) {
    complete_installers(m, false);
}

std::vector<InstallerRun> installer_runs(SimMachine& m) {
    settle_started_installers(m);
    std::vector<InstallerRun> runs;
    const json doc = load_json(runs_file(m));
    const auto it = doc.find("runs");
    if (it == doc.end() || !it->is_array()) return runs;
    for (const auto& r : *it) {
        InstallerRun run;
        run.path = r.value("path", "");
        run.sha256 = r.value("sha256", "");
        run.args = r.value("args", std::vector<std::string>{});
        run.version = r.value("version", "");
        if (r.contains("exit") && r["exit"].is_number_unsigned()) {
            run.exit_code = r["exit"].get<std::uint32_t>();
        }
        runs.push_back(std::move(run));
    }
    return runs;
}

std::optional<std::string> installed_version(SimMachine& m) {
    settle_started_installers(m);
    std::ifstream in(version_file(m), std::ios::binary);
    std::string v;
    if (!in || !std::getline(in, v)) return std::nullopt;
    return v;
}

std::optional<std::string> file_sha256(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    std::vector<char> buffer(1 << 20);
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        if (in.gcount() > 0) {
            crypto_hash_sha256_update(&state, reinterpret_cast<unsigned char*>(buffer.data()),
                                      static_cast<unsigned long long>(in.gcount()));
        }
    }
    if (in.bad()) return std::nullopt;
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&state, digest);
    char hex[crypto_hash_sha256_BYTES * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return std::string(hex);
}

// ---- the machine's side of the platform seam

Result<platform::HttpAnswer> SimMachine::http_get(const platform::HttpGet& request) {
    net::Request r;
    r.url = request.url;
    r.protocols = {"https", "http"};
    r.redirect_protocols = {"https", "http"};
    r.follow_redirects = request.follow_redirects;
    r.fail_on_redirect = false;
    r.fail_on_http_error = true;
    r.timeout = request.timeout;
    if (request.max_bytes) r.max_bytes = request.max_bytes;
    r.on_chunk = request.on_chunk;
    const net::Response answer =
        request.to_file.empty() ? net::get(*this, r) : net::download(*this, r, request.to_file);
    if (!answer.ok()) {
        if (!request.to_file.empty()) {
            std::error_code ec;
            fs::remove(request.to_file, ec);
        }
        return fail(answer.message);
    }
    platform::HttpAnswer out;
    out.status = answer.status;
    out.location = answer.location;
    out.content_length = answer.content_length;
    out.received = answer.received;
    out.body = answer.body;
    return out;
}

Status SimMachine::start_installer(const fs::path& file, const std::vector<std::string>& args) {
    // The start is recorded with the bytes started; nothing downloaded runs on the host.
    const auto sha = file_sha256(file);
    if (!sha) return fail("The system cannot find the file specified.");
    const auto version = update_installer_version(file);
    update_json(runs_file(*this), [&](json& doc) {
        json run = {{"path", platform::path_utf8(file)},
                    {"sha256", *sha},
                    {"args", args},
                    {"version", version.value_or("")}};
        if (version) run["engine"] = current_pid();
        doc["runs"].push_back(std::move(run));
    });
    if (!version) return fail("The file is not a valid Win32 application.");
    installer_started_ = true;
    return {};
}

Status SimMachine::start_again(const std::vector<std::string>& args) {
    // After an installer: once this process has ended and the installer with it.
    if (installer_started_) return platform::start_executable_again(args, current_pid());
    return HostPlatform::start_again(args);
}

std::optional<platform::UpdateSource> SimMachine::update_source() {
    const json doc = load_json(source_file(*this));
    if (!doc.contains("endpoint") || !doc["endpoint"].is_string() || !doc.contains("pubkey") ||
        !doc["pubkey"].is_string()) {
        return std::nullopt;
    }
    return platform::UpdateSource{doc["endpoint"].get<std::string>(),
                                  doc["pubkey"].get<std::string>()};
}

}  // namespace vantrel::simwin

#include "platform/simwin/files.h"

#include <signal.h>
#include <sys/statvfs.h>

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "platform/simwin/machine.h"
#include "platform/simwin/store.h"

namespace vantrel::simwin {

using platform::KnownFolder;

void set_access_list(SimMachine& m, const fs::path& dir, const AccessList& acl) {
    nlohmann::json doc;
    doc["protected"] = acl.is_protected;
    doc["owner"] = acl.owner;
    doc["rules"] = nlohmann::json::array();
    for (const auto& r : acl.rules) doc["rules"].push_back({{"sid", r.sid}, {"rights", r.rights}});
    update_json(m.dir() / "acl.json", [&](nlohmann::json& d) { d[dir.string()] = doc; });
}

std::string read_bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void copy_folder_contents(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(from, ec)) {
        fs::copy(entry.path(), to / entry.path().filename(),
                 fs::copy_options::overwrite_existing | fs::copy_options::recursive, ec);
    }
}

std::string cannot_find_path(const std::string& path) {
    return "Cannot find path '" + path + "' because it does not exist.";
}

// ---- the machine's folders ----

fs::path SimMachine::temp_dir() {
    // As GetTempPathW: TMP, then TEMP, then USERPROFILE, then the Windows folder.
    for (const char* v : {"TMP", "TEMP", "USERPROFILE"}) {
        if (auto t = env(v); t && !t->empty()) return *t;
    }
    return drive() / "Windows";
}

// Known folders come from the system, never from variables the user can change.
std::optional<fs::path> SimMachine::known_folder(KnownFolder folder) {
    const fs::path c = drive();
    switch (folder) {
        case KnownFolder::LocalAppData:
            return c / "Users" / user_ / "AppData" / "Local";
        case KnownFolder::ProgramData:
            return c / "ProgramData";
        case KnownFolder::ProgramFiles:
            return c / "Program Files";
        case KnownFolder::Profile:
            return c / "Users" / user_;
        case KnownFolder::System:
            return c / "Windows" / "System32";
    }
    return std::nullopt;
}

// The state file "volumes.json", when it holds a list ({"volumes": [{"mount_point": "D:\\",
// "total_bytes": N, "free_bytes": N}, ...]}), is the machine's volume list in that order; else
// drive C: is the folder's own file system.
std::vector<platform::VolumeInfo> SimMachine::volumes() {
    const auto doc = load_json(dir_ / "volumes.json");
    if (const auto listed = doc.find("volumes"); listed != doc.end() && listed->is_array()) {
        std::vector<platform::VolumeInfo> out;
        for (const auto& v : *listed) {
            out.push_back(platform::VolumeInfo{v.value("mount_point", std::string()),
                                               v.value("total_bytes", std::uint64_t{0}),
                                               v.value("free_bytes", std::uint64_t{0})});
        }
        return out;
    }
    struct statvfs s {};
    if (::statvfs(dir_.c_str(), &s) != 0) return {};
    return {platform::VolumeInfo{"C:\\", static_cast<std::uint64_t>(s.f_blocks) * s.f_frsize,
                                 static_cast<std::uint64_t>(s.f_bavail) * s.f_frsize}};
}

// ---- files held open without sharing ----

namespace {

constexpr std::string_view kSharingViolation =
    "The process cannot access the file because it is being used by another process.";

bool process_lives(long pid) {
    if (pid <= 0 || ::kill(static_cast<pid_t>(pid), 0) != 0) return false;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    return !(close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z');
}

}  // namespace

bool SimMachine::held_unshared(const fs::path& file) {
    std::error_code ec;
    const std::string want = fs::absolute(file, ec).lexically_normal().string();
    for (const auto& entry : fs::directory_iterator(dir_ / "open-files", ec)) {
        if (entry.path().extension() != ".json") continue;
        const auto record = load_json(entry.path());
        if (record.value("path", std::string()) != want) continue;
        if (record.value("share", std::string()).find("read") != std::string::npos) continue;
        char* end = nullptr;
        const std::string stem = entry.path().stem().string();
        const long pid = std::strtol(stem.c_str(), &end, 10);
        if (end && *end == '\0' && process_lives(pid)) return true;
    }
    return false;
}

std::optional<std::string> SimMachine::read_shared(const fs::path& file, std::uint64_t offset,
                                                   std::size_t max, std::uint64_t& size,
                                                   std::string& error) {
    if (held_unshared(file)) {
        error = std::string(kSharingViolation);
        return std::nullopt;
    }
    return HostPlatform::read_shared(file, offset, max, size, error);
}

}  // namespace vantrel::simwin

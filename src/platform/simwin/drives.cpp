// The simulated machine's drives and what acts on their files: Windows paths into the drive
// folders, detached program starts, whole-file replacement and copies with their faults.
#include <algorithm>

#include "core/text.h"
#include "platform/simwin/launchers.h"
#include "platform/simwin/machine.h"
#include "platform/simwin/store.h"

namespace vantrel::simwin {

namespace {

fs::path state_file(const SimMachine& m) {
    return m.dir() / "state.json";
}

// These names are keys in state.json, written by set_file_fault and looked up by file_fault.
// Renaming one leaves faults already stored under the old name without effect.
const char* fault_key(FileFault f) {
    switch (f) {
        case FileFault::ReplaceFails:
            return "replace";
        case FileFault::ShortWrite:
            return "short_write";
        case FileFault::CopyFromFails:
            return "copy_from";
        case FileFault::CopyToFails:
            return "copy_to";
    }
    return "";
}

// Normalised by text alone, so "a/./b" and "a/x/../b" give the same key and the file need not
// exist.
std::string path_key(const fs::path& p) {
    return p.lexically_normal().string();
}

bool is_drive_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The first part of the relative path decides: ".." means p lies outside, and an empty result
// means no relative path could be formed. The root itself gives "." and counts as inside.
bool inside(const fs::path& p, const fs::path& root) {
    const auto rel = p.lexically_normal().lexically_relative(root.lexically_normal());
    return !rel.empty() && *rel.begin() != "..";
}

}  // namespace

// The folder name is the upper-case letter, so "c:" and "C:" reach the same folder. It is not
// created or checked here.
fs::path SimMachine::drive_folder(char letter) const {
    return dir_ / std::string(1, upper(letter));
}

// "X:\a\b" (or with slashes) becomes the drive folder's a/b. As on Windows, ".." never climbs
// above the drive's root and "." parts vanish.
std::optional<fs::path> SimMachine::windows_path(std::string_view text) {
    // Only absolute paths pass: "C:a" fails on its third character, and "C:" is too short.
    if (text.size() < 3 || !is_drive_letter(text[0]) || text[1] != ':' ||
        (text[2] != '\\' && text[2] != '/') || text.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    std::vector<std::string> parts;
    std::string cur;
    const auto flush = [&] {
        // Parts are resolved before the disk is looked at. "C:\a\..\..\b" pushes a, drops it,
        // finds nothing left to drop and ends as C/b.
        if (cur == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!cur.empty() && cur != ".") {
            parts.push_back(cur);
        }
        cur.clear();
    };
    for (char c : text.substr(3)) {
        if (c == '\\' || c == '/') {
            flush();
        } else {
            cur.push_back(c);
        }
    }
    // The last part has no separator after it, so it is still in cur here.
    flush();
    // Names are case-insensitive, as on Windows: a part that differs from an existing entry only
    // in ASCII case names that entry.
    fs::path p = drive_folder(text[0]);
    for (const auto& part : parts) {
        fs::path next = p / platform::utf8_path(part);
        std::error_code ec;
        // An exact match wins over one that differs in case. symlink_status looks at the link
        // itself, so a link with a missing target still counts as an existing name. When p does
        // not exist the listing is empty and the part stays as written, which lets callers get
        // paths for files they are about to create.
        if (!fs::exists(fs::symlink_status(next, ec))) {
            for (const auto& entry : fs::directory_iterator(p, ec)) {
                if (text::iequals_ascii(platform::path_utf8(entry.path().filename()), part)) {
                    next = entry.path();
                    break;
                }
            }
        }
        p = std::move(next);
    }
    return p;
}

std::optional<fs::path> SimMachine::drive_root(char letter) {
    if (!is_drive_letter(letter)) return std::nullopt;
    // Installing a state can create a drive folder (Steam's files put one at D), so this comes
    // before the folder is checked.
    sync_game_install(*this);
    std::error_code ec;
    const fs::path root = drive_folder(letter);
    if (!fs::is_directory(root, ec)) return std::nullopt;
    return root;
}

// The name is stored as given, while start_detached searches for what program_key returns.
// Register programs in that form; a second one under the same name replaces the first.
void SimMachine::add_detached_program(const std::string& name, SimDetached program) {
    std::lock_guard lock(mutex_);
    detached_[name] = std::move(program);
}

// A bare name is looked up in the table; a path only when it is a file on the machine's drives
// (a launcher installed there), under its file name. The host's programs are never started.
std::optional<platform::StartFailure> SimMachine::start_detached(const std::string& program,
                                                                 const std::string& tail) {
    {
        // The run is remembered before any check, so attempts that end in not found are recorded
        // too.
        std::lock_guard lock(mutex_);
        remember_run(program, {tail});
    }
    const bool bare = program.find_first_of("/\\") == std::string::npos;
    std::string name = program;
    if (!bare) {
        std::optional<fs::path> file = windows_path(program);
        // A host path is accepted as well, provided it lies within the machine's folder.
        if (!file && inside(program, dir_)) file = fs::path(program);
        std::error_code ec;
        if (!file || !inside(*file, dir_) || !fs::is_regular_file(*file, ec)) {
            return not_found_failure();
        }
        name = platform::path_utf8(file->filename());
    }
    const std::string key = program_key(name);
    SimDetached handler;
    {
        // The handler is copied out and called after the lock is released, because it works on
        // this machine and may call methods that take mutex_ themselves.
        std::lock_guard lock(mutex_);
        auto it = detached_.find(key);
        if (it == detached_.end()) return not_found_failure();
        handler = it->second;
    }
    return handler(*this, tail);
}

void SimMachine::set_file_fault(FileFault fault, const fs::path& path, bool on) {
    update_json(state_file(*this), [&](nlohmann::json& s) {
        auto& list = s["file_faults"][fault_key(fault)];
        if (!list.is_array()) list = nlohmann::json::array();
        const std::string key = path_key(path);
        // The list is rebuilt without the key and the key is then added at most once. Setting a
        // fault twice leaves one entry, and clearing one that is not set changes nothing.
        nlohmann::json kept = nlohmann::json::array();
        for (auto& p : list) {
            if (!(p.is_string() && p.get<std::string>() == key)) kept.push_back(p);
        }
        if (on) kept.push_back(key);
        list = std::move(kept);
    });
}

// The state is read on each call, so a change in state.json counts from the next file operation. A
// missing or misshapen list means no fault.
bool SimMachine::file_fault(FileFault fault, const fs::path& path) {
    const auto s = load_json(state_file(*this));
    const auto faults = s.find("file_faults");
    if (faults == s.end() || !faults->is_object()) return false;
    const auto list = faults->find(fault_key(fault));
    if (list == faults->end() || !list->is_array()) return false;
    const std::string key = path_key(path);
    // Stored paths are normalised again, so an entry typed into the state by hand in another
    // spelling still matches.
    return std::any_of(list->begin(), list->end(), [&](const nlohmann::json& p) {
        return p.is_string() && path_key(p.get<std::string>()) == key;
    });
}

std::optional<std::string> SimMachine::replace_file(const fs::path& path, std::string_view bytes) {
    // Checked first, so it wins when both faults are set for a path, and the file stays untouched.
    if (file_fault(FileFault::ReplaceFails, path)) {
        return std::string(
            "The process cannot access the file because it is being used by "
            "another process.");
    }
    // Half the bytes, rounded down, are written: 101 become 50. The answer is that of the shorter
    // write, so the fault adds no message of its own.
    if (file_fault(FileFault::ShortWrite, path)) {
        return HostPlatform::replace_file(path, bytes.substr(0, bytes.size() / 2));
    }
    return HostPlatform::replace_file(path, bytes);
}

std::optional<std::string> SimMachine::copy_file(const fs::path& from, const fs::path& to,
                                                 bool fail_if_exists) {
    if (file_fault(FileFault::CopyFromFails, from) || file_fault(FileFault::CopyToFails, to)) {
        return std::string("Access is denied.");
    }
    return HostPlatform::copy_file(from, to, fail_if_exists);
}

}  // namespace vantrel::simwin

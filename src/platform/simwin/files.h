// The simulated machine's file system: drive C: is the machine folder's "C" (SimMachine::drive),
// with the user's profile, ProgramData, Program Files and the Windows folder; the known folders
// and the temporary folder point into it. Folders may carry an access list, kept in "acl.json"
// of the machine's folder by the folder's path: {"owner", "protected", "rules": [{"sid",
// "rights"}]}.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vantrel::simwin {

class SimMachine;

struct AccessRule {
    std::string sid;
    std::string rights;  // "FullControl", "ReadAndExecute"
};

struct AccessList {
    std::string owner;          // a SID
    bool is_protected = false;  // inherits nothing from its parent
    std::vector<AccessRule> rules;
};

void set_access_list(SimMachine& m, const std::filesystem::path& dir, const AccessList& acl);

// The whole file; empty when it cannot be read.
std::string read_bytes(const std::filesystem::path& file);
// Copies what a folder holds into another, replacing files of the same name.
void copy_folder_contents(const std::filesystem::path& from, const std::filesystem::path& to);

// PowerShell's message for a path that does not exist.
std::string cannot_find_path(const std::string& path);

}  // namespace vantrel::simwin

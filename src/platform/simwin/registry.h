// The simulated machine's registry: HKCU and HKLM hives kept in one JSON file ("registry.json"),
// key and value names case-insensitive and case-preserving, as on Windows. A key's values keep
// the order they were first set in, which is the order the registry enumerates them; a value
// set again keeps its place.
//
// A new machine starts with the values a Windows gaming PC has before any tweak (seed_registry).
// Knobs for tests: a key can be made to refuse access (reads and writes), and a value can be
// given a name that is not valid UTF-16.
//
// The registry lines of elevated PowerShell scripts act on it here too: the .NET delete of a
// value and the provider's New-Item / New-ItemProperty.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/simwin/powershell/program.h"

namespace vantrel::simwin {

using platform::reg_dword;
using platform::reg_sz;
using platform::RegEnumValue;
using platform::RegRoot;
using platform::RegStatus;
using platform::RegValue;

class SimRegistry {
  public:
    explicit SimRegistry(std::filesystem::path file);

    std::optional<RegValue> get(RegRoot root, const std::string& key, const std::string& name);
    // Creates the key (and its parents) when missing.
    RegStatus set(RegRoot root, const std::string& key, const std::string& name,
                  const RegValue& value);
    RegStatus delete_value(RegRoot root, const std::string& key, const std::string& name);
    RegStatus create_key(RegRoot root, const std::string& key);
    // Deletes a key with everything below it.
    RegStatus delete_tree(RegRoot root, const std::string& key);
    bool key_exists(RegRoot root, const std::string& key);
    std::optional<std::vector<std::string>> value_names(RegRoot root, const std::string& key);
    std::optional<std::vector<std::string>> subkey_names(RegRoot root, const std::string& key);
    // The key's values in enumeration order; none when the key is missing or refuses access.
    std::optional<std::vector<RegEnumValue>> enum_values(RegRoot root, const std::string& key);

    // A key that refuses access to everyone (reads, enumeration and writes), or no longer.
    void set_denied(RegRoot root, const std::string& key, bool denied);
    bool denied(RegRoot root, const std::string& key);
    // Adds a value named by raw UTF-16 code units, such as a lone surrogate; no name given as
    // UTF-8 reaches it.
    void add_raw_named_value(RegRoot root, const std::string& key, const std::u16string& name,
                             const RegValue& value);

    // One value of the values a new machine starts with.
    struct Seed {
        RegRoot root;
        std::string key;
        std::string name;
        RegValue value;
    };
    // Sets the seeds once in the file's life (a machine whose values were changed or deleted
    // since keeps them so); values present already are left as they are.
    void seed_once(const std::vector<Seed>& seeds);

  private:
    std::filesystem::path file_;
    std::mutex mutex_;
};

// Seeds the registry of a new machine: the tweak values as Windows leaves them (the mouse's
// three REG_SZ texts, hardware GPU scheduling off, Game Mode allowed but not set), the three
// Run keys with their start-up approvals, the user's commands under the profile of `user`.
void seed_registry(SimRegistry& registry, const std::string& user);

// "HKEY_CURRENT_USER"/"HKCU"/"HKCU:" and the local-machine names.
std::optional<RegRoot> parse_root(std::string_view name);

// Windows' message for a registry error number.
std::string registry_error_message(std::uint32_t error);

// ---- the registry lines of PowerShell scripts ----

// `$k=[Microsoft.Win32.Registry]::LocalMachine.OpenSubKey(<key>,$true); if($k){
// $k.DeleteValue(<name>,$false); $k.Close() }`: the value of exactly that name goes; a missing
// key or value is no error; a key opened for writing without administrator rights (or one that
// refuses access) throws.
PsRun ps_delete_machine_value(PsEnv& env, const std::string& key, const std::string& name);
// `if(-not (Test-Path <path>)){New-Item -Path <path> -Force | Out-Null}; New-ItemProperty -Path
// <path> -Name <name> -Value <value> -PropertyType <type> -Force | Out-Null`, with <path> a
// provider path ("HKLM:\SYSTEM\..."): the key is created when missing, the value set with its
// type whatever it held before.
PsRun ps_set_item_property(PsEnv& env, const std::string& path, const std::string& name,
                           const RegValue& value);

}  // namespace vantrel::simwin

// The simulated machine's registry: HKCU and HKLM hives kept in one JSON file, key and value
// names case-insensitive and case-preserving, as on Windows.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace vantrel::simwin {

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

  private:
    std::filesystem::path file_;
    std::mutex mutex_;
};

// "HKEY_CURRENT_USER"/"HKCU"/"HKCU:" and the local-machine names.
std::optional<RegRoot> parse_root(std::string_view name);

}  // namespace vantrel::simwin

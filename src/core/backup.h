// What one logged change needs to be undone, and its stored JSON form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/result.h"

namespace vantrel {

enum class Hive { Hkcu, Hklm };

using Bytes = std::vector<std::uint8_t>;

// One registry value with its type.
struct RegDword {
    std::uint32_t v = 0;
    bool operator==(const RegDword&) const = default;
};
struct RegStr {
    std::string v;
    bool operator==(const RegStr&) const = default;
};
struct RegBin {
    Bytes v;
    bool operator==(const RegBin&) const = default;
};
using RegData = std::variant<RegDword, RegStr, RegBin>;

struct RegBackup {
    Hive hive = Hive::Hkcu;
    std::string path;
    std::string name;
    std::optional<RegData> prev;  // none: the value did not exist
    bool operator==(const RegBackup&) const = default;
};

struct FileBackup {
    std::string path;
    std::string backup;
    bool operator==(const FileBackup&) const = default;
};

namespace backup {
struct Reg {
    std::vector<RegBackup> ops;
    bool operator==(const Reg&) const = default;
};
struct Startup {
    std::string name;
    std::optional<Bytes> prev;
    std::optional<Hive> hive;
    std::optional<std::string> path;
    bool operator==(const Startup&) const = default;
};
struct Service {
    std::string name;
    std::string prev_start;
    bool operator==(const Service&) const = default;
};
struct Power {
    std::string prev_guid;
    bool operator==(const Power&) const = default;
};
struct GameConfig {
    std::vector<FileBackup> files;
    bool operator==(const GameConfig&) const = default;
};
struct PerfGroup {
    std::string user;
    bool operator==(const PerfGroup&) const = default;
};
struct Note {
    std::string text;
    bool operator==(const Note&) const = default;
};
}  // namespace backup

using Backup = std::variant<backup::Reg, backup::Startup, backup::Service, backup::Power,
                            backup::GameConfig, backup::PerfGroup, backup::Note>;

const char* hive_name(Hive h);

// The stored form: compact JSON, "kind" first, every field written (none as null).
std::string write_backup_json(const Backup& b);
void write_reg_data_json(std::string& out, const RegData& d);

// Reads a stored backup strictly; the error is the reader's description.
Result<Backup> parse_backup(std::string_view text);

}  // namespace vantrel

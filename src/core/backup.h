// What one logged change needs to be undone, and its stored JSON form.
//
// The stored form is the record layer's: a `Backup` is an object with "kind" (the variant's
// name) first and then the variant's fields; a `RegData` an object with "t" (the type's name)
// and "v" (the content); optional fields are written as null and may be missing or null when
// read; byte sequences are arrays of numbers.
#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "core/record_json.h"
#include "core/result.h"

namespace vantrel {

enum class Hive { Hkcu, Hklm };

using Bytes = std::vector<std::uint8_t>;

// One registry value with its type.
struct RegDword {
    static constexpr std::string_view json_name = "Dword";
    std::uint32_t v = 0;
    bool operator==(const RegDword&) const = default;
};
struct RegStr {
    static constexpr std::string_view json_name = "Str";
    std::string v;
    bool operator==(const RegStr&) const = default;
};
struct RegBin {
    static constexpr std::string_view json_name = "Bin";
    Bytes v;
    bool operator==(const RegBin&) const = default;
};
using RegData = std::variant<RegDword, RegStr, RegBin>;

template <class R, class V>
requires std::same_as<std::remove_const_t<R>, RegDword> ||
    std::same_as<std::remove_const_t<R>, RegStr> || std::same_as<std::remove_const_t<R>, RegBin>
void for_each_field(R& r, V&& v) {
    v("v", r.v);
}

struct RegBackup {
    static constexpr std::string_view json_name = "RegBackup";
    Hive hive = Hive::Hkcu;
    std::string path;
    std::string name;
    std::optional<RegData> prev;  // none: the value did not exist
    bool operator==(const RegBackup&) const = default;
};

template <class R, class V>
requires std::same_as<std::remove_const_t<R>, RegBackup>
void for_each_field(R& r, V&& v) {
    v("hive", r.hive);
    v("path", r.path);
    v("name", r.name);
    v("prev", r.prev);
}

struct FileBackup {
    static constexpr std::string_view json_name = "FileBackup";
    std::string path;
    std::string backup;
    bool operator==(const FileBackup&) const = default;
};

template <class R, class V>
requires std::same_as<std::remove_const_t<R>, FileBackup>
void for_each_field(R& r, V&& v) {
    v("path", r.path);
    v("backup", r.backup);
}

namespace backup {
struct Reg {
    static constexpr std::string_view json_name = "Reg";
    std::vector<RegBackup> ops;
    bool operator==(const Reg&) const = default;
};
struct Startup {
    static constexpr std::string_view json_name = "Startup";
    std::string name;
    std::optional<Bytes> prev;
    std::optional<Hive> hive;
    std::optional<std::string> path;
    bool operator==(const Startup&) const = default;
};
struct Service {
    static constexpr std::string_view json_name = "Service";
    std::string name;
    std::string prev_start;
    bool operator==(const Service&) const = default;
};
struct Power {
    static constexpr std::string_view json_name = "Power";
    std::string prev_guid;
    bool operator==(const Power&) const = default;
};
struct GameConfig {
    static constexpr std::string_view json_name = "GameConfig";
    std::vector<FileBackup> files;
    bool operator==(const GameConfig&) const = default;
};
struct PerfGroup {
    static constexpr std::string_view json_name = "PerfGroup";
    std::string user;
    bool operator==(const PerfGroup&) const = default;
};
struct Note {
    static constexpr std::string_view json_name = "Note";
    std::string text;
    bool operator==(const Note&) const = default;
};

template <class R, class V>
requires std::same_as<std::remove_const_t<R>, Reg>
void for_each_field(R& r, V&& v) {
    v("ops", r.ops);
}

template <class R, class V>
requires std::same_as<std::remove_const_t<R>, Startup>
void for_each_field(R& r, V&& v) {
    v("name", r.name);
    v("prev", r.prev);
    v("hive", r.hive);
    v("path", r.path);
}

template <class R, class V>
requires std::same_as<std::remove_const_t<R>, Service>
void for_each_field(R& r, V&& v) {
    v("name", r.name);
    v("prev_start", r.prev_start);
}

template <class R, class V>
requires std::same_as<std::remove_const_t<R>, Power>
void for_each_field(R& r, V&& v) {
    v("prev_guid", r.prev_guid);
}

template <class R, class V>
requires std::same_as<std::remove_const_t<R>, GameConfig>
void for_each_field(R& r, V&& v) {
    v("files", r.files);
}

template <class R, class V>
requires std::same_as<std::remove_const_t<R>, PerfGroup>
void for_each_field(R& r, V&& v) {
    v("user", r.user);
}

template <class R, class V>
requires std::same_as<std::remove_const_t<R>, Note>
void for_each_field(R& r, V&& v) {
    v("text", r.text);
}

}  // namespace backup

using Backup = std::variant<backup::Reg, backup::Startup, backup::Service, backup::Power,
                            backup::GameConfig, backup::PerfGroup, backup::Note>;

// The stored form: compact JSON, "kind" first, every field written (none as null).
std::string write_backup_json(const Backup& b);

// Reads a stored backup strictly; the error is the reader's description.
Result<Backup> parse_backup(std::string_view text);

}  // namespace vantrel

template <>
struct vantrel::record_json::EnumNames<vantrel::Hive> {
    static constexpr std::array<std::string_view, 2> names = {"Hkcu", "Hklm"};
};

template <>
struct vantrel::record_json::Tagged<vantrel::RegData> {
    static constexpr std::string_view tag = "t";
    static constexpr std::string_view expected = "struct RegData";
};

template <>
struct vantrel::record_json::Tagged<vantrel::Backup> {
    static constexpr std::string_view tag = "kind";
    static constexpr std::string_view expected = "internally tagged enum Backup";
};

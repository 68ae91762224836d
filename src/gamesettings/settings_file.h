// The game's settings files: finding them, reading them as bytes and turning their lines into
// settings.
//
// A settings file is plain text: one setting per line ("Name@idx;... = value // comment"),
// "//" lines for section titles and descriptions. The files are kept as bytes: lines end at
// "\n" and keep their "\r", and a line is decoded (invalid UTF-8 replaced) only to be parsed,
// so that whatever is written back keeps every byte of the lines nobody changed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"
#include "platform/platform.h"

namespace vantrel {

struct ConfigEntry {
    static constexpr std::string_view json_name = "ConfigEntry";
    std::string key;
    std::uint32_t idx = 0;
    std::string uid;
    std::string value;  // as written, quotes kept
    std::string desc;
    std::string section;
    std::optional<std::vector<std::string>> options;
    std::optional<std::pair<double, double>> range;  // a bound that is not finite is null
    bool editable = false;
};

template <class R, class V>
requires std::same_as<std::remove_const_t<R>, ConfigEntry>
void for_each_field(R& r, V&& v) {
    v("key", r.key);
    v("idx", r.idx);
    v("uid", r.uid);
    v("value", r.value);
    v("desc", r.desc);
    v("section", r.section);
    v("options", r.options);
    v("range", r.range);
    v("editable", r.editable);
}

// The chosen group of settings files: the part of its tag after the last "." and its files,
// newest first (never empty).
struct FoundConfig {
    std::string game_tag;
    std::vector<std::filesystem::path> files;
};

// A file's bytes without its byte-order mark, and whether it had one.
struct ConfigFile {
    std::string bytes;
    bool had_bom = false;
};

struct ParsedLine {
    std::string key;
    std::uint32_t idx = 0;
    std::string value;
    std::string comment;
};

// The group whose newest file is the newest of all (ties: folder order, then the tag's bytes);
// none when no folder holds a settings file.
std::optional<FoundConfig> find_config_files(platform::Platform& os);

// The room `read_config_file` leaves after a file's bytes, so that the few lines an apply
// rewrites can grow in place.
inline constexpr std::size_t kRewriteRoom = 64 * 1024;

// All bytes of the file; the error is "No se pudo leer <path>: <system's text>".
Result<ConfigFile> read_config_file(const std::filesystem::path& path);

// The parts of a setting line, as views into the line.
struct LineParts {
    std::string_view key;
    std::uint32_t idx = 0;
    std::string_view value;
    std::string_view comment;
};

std::optional<LineParts> config_line_parts(std::string_view line);
std::optional<ParsedLine> parse_config_line(std::string_view line);

// The settings of a file's bytes in file order, the ones `parse_config` finds, each as the parts
// of its line (views valid until the next call), without building entries.
class SettingCursor {
  public:
    explicit SettingCursor(std::string_view bytes) : bytes_(bytes) {}
    std::optional<LineParts> next();

  private:
    std::string_view bytes_;
    std::size_t pos_ = 0;
    std::string scratch_;
};
// The text split at ",", each piece trimmed, empty pieces dropped.
std::vector<std::string> split_options(std::string_view text);
// Every setting of a file's bytes, in file order; never fails.
std::vector<ConfigEntry> parse_config(std::string_view bytes);
// The entries `parse_config` gives for these uids only, the first of each, in file order.
std::vector<ConfigEntry> find_config_entries(std::string_view bytes,
                                             const std::set<std::string>& uids);

// A decimal number without locale: [+-] digits [. digits] [e [+-] digits] (a side of the point
// may be empty, not both); overflow reads as infinite. None for anything else.
std::optional<double> read_decimal(std::string_view text);

// The value without one pair of surrounding double quotes, when it has them (trimmed, at least
// two characters): how written and expected values are compared.
std::string_view unquoted(std::string_view value);

// The uid of a setting: its key, or key@idx when idx is not 0.
std::string config_uid(std::string_view key, std::uint32_t idx);

}  // namespace vantrel

// Writing new values into the game's settings files, with saved copies, a read-back check and
// one change-log row.
#pragma once

#include <concepts>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/backup.h"
#include "core/commands.h"
#include "core/db.h"
#include "core/record_json.h"
#include "core/result.h"
#include "gamesettings/settings_file.h"
#include "platform/platform.h"

namespace vantrel {

// What the last apply wrote, stored as the setting "game_cfg_expected" for the settings view's
// check: when, and the value given to each uid. Read leniently: a member of another kind keeps
// its default, and the check is shown only while "values" is an object.
struct ConfigExpectation {
    static constexpr std::string_view json_name = "ConfigExpectation";
    std::string at;
    std::optional<std::map<std::string, std::string>> values;
};

template <class R, class V>
requires std::same_as<std::remove_const_t<R>, ConfigExpectation>
void for_each_field(R& r, V&& v) {
    v("at", r.at);
    v("values", r.values);
}

inline constexpr record_json::Rules kExpectationRules{.mode = record_json::Mode::Lenient,
                                                      .missing_as_default = true};

// The value to write for a requested one: the matching option's own text (ASCII case ignored),
// or a number within the range written as the current value is (six decimals when it has a
// ".", else a whole number rounded half away from zero); else the refusal text. An option that
// holds U+FFFD (read from a byte that was not UTF-8) is refused: it cannot be written back.
Result<std::string> validate_config_change(const ConfigEntry& entry, std::string_view requested);

struct RewrittenLines {
    std::vector<std::string> pieces;
    std::size_t changed = 0;
};

// The lines of one file (each with its "\r", if any) with every setting whose uid has a new
// value rebuilt around it: the spacing, the comment and the line end stay; an old value in
// quotes gets the new one in one pair of quotes. Other lines are kept byte for byte.
RewrittenLines rewrite_config_lines(const std::vector<std::string_view>& pieces,
                                    const std::map<std::string, std::string>& new_values);

// One setting line to rewrite: the bytes [pos, pos + len) of the file give way to `text`.
struct ConfigEdit {
    std::size_t pos = 0;
    std::size_t len = 0;
    std::string text;
};

// The lines of a file's bytes that `rewrite_config_lines` would rebuild, in file order, each as
// an edit of the bytes (a line with its "\n").
std::vector<ConfigEdit> config_edits(std::string_view bytes,
                                     const std::map<std::string, std::string>& new_values);

// Applies edits in file order (apart from each other) to the bytes in their own buffer, moving
// the kept runs between them: nothing else is held beside the file, and a buffer with room
// after its bytes (`read_config_file` leaves some) is not moved when the lines grow.
void splice_in_place(std::string& bytes, const std::vector<ConfigEdit>& edits);

// Whether every setting of the bytes whose uid has a value in `values` holds that value (one
// pair of quotes aside).
bool config_bytes_hold(std::string_view bytes, const std::map<std::string, std::string>& values);

// Whether the file at `path` holds exactly these bytes, read back a piece at a time.
bool file_holds_bytes(const std::filesystem::path& path, std::string_view bytes);

// A file's bytes cut after every "\n" (the pieces joined give the bytes back).
std::vector<std::string_view> split_config_lines(std::string_view bytes);

// Whether the file at `path`, read again, holds every setting of the bytes `before` in the same
// order: those whose uid has a new value with that value (one pair of quotes aside), all others
// unchanged. A file that cannot be read fails.
bool config_file_verified(std::string_view before, const std::filesystem::path& path,
                          const std::map<std::string, std::string>& new_values);

// Copies every saved copy back over its file, in list order; answers those that failed.
std::vector<FileBackup> restore_saved_copies(platform::Platform& os,
                                             const std::vector<FileBackup>& files);

// Records the change "game:config" for n settings; answers the row's id.
Result<std::int64_t> record_game_config_change(Db& db, platform::Platform& os,
                                               const Result<std::string>& backup_json,
                                               std::size_t n);

// The command's work, with the database lock held by the caller for the whole run.
Result<std::string> apply_game_config(Db& db, platform::Platform& os, const TextPairs& changes);

}  // namespace vantrel

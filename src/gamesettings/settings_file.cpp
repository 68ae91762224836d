#include "gamesettings/settings_file.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <fstream>
#include <map>

#include "core/text.h"
#include "game/game.h"

namespace vantrel {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 17> kReadOnlyKeys = {
    "DetectedFrequencyGHz",
    "DetectedMemoryAmountMB",
    "GPUName",
    "LastUsedGPU",
    "DisplayDriverVersion",
    "DisplayDriverVersionRecommended",
    "GPUDriverVersion",
    "LastSavedDriveType",
    "RecommendedSet",
    "ViewedSplashScreen",
    "DisableHWChangeDetection",
    "OfflineGameUpdaterUsage",
    "WindowX",
    "WindowY",
    "WindowWidth",
    "WindowHeight",
    "WindowMaximized",
};

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_name_char(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '_';
}

// The index after "@": an unsigned 32-bit decimal with an optional "+"; 0 for anything else.
std::uint32_t read_index(std::string_view t) {
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    if (t.empty()) return 0;
    std::uint64_t v = 0;
    for (char c : t) {
        if (!is_digit(c)) return 0;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
        if (v > 0xFFFFFFFFull) return 0;
    }
    return static_cast<std::uint32_t>(v);
}

bool contains_ascii_nocase(std::string_view hay, std::string_view needle) {
    if (needle.size() > hay.size()) return false;
    for (std::size_t i = 0; i + needle.size() <= hay.size(); ++i) {
        if (text::iequals_ascii(hay.substr(i, needle.size()), needle)) return true;
    }
    return false;
}

// text::trim, with the common case decided at once: a text whose first and last bytes are
// ASCII and not white space is its own trimmed form.
std::string_view trimmed(std::string_view s) {
    const auto solid = [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return c < 0x80 && c != ' ' && (c < 0x09 || c > 0x0D);
    };
    if (!s.empty() && solid(s.front()) && solid(s.back())) return s;
    return text::trim(s);
}

bool is_ascii(std::string_view s) {
    unsigned char any = 0;
    for (const char c : s) any |= static_cast<unsigned char>(c);
    return any < 0x80;
}

// A line as text: the bytes themselves when they are valid UTF-8.
std::string_view decoded(std::string_view line, std::string& scratch) {
    if (is_ascii(line) || text::is_valid_utf8(line)) return line;
    scratch = text::utf8_lossy(line);
    return scratch;
}

}  // namespace

std::string config_uid(std::string_view key, std::uint32_t idx) {
    std::string uid(key);
    if (idx != 0) uid += "@" + std::to_string(idx);
    return uid;
}

std::string_view unquoted(std::string_view value) {
    const std::string_view t = text::trim(value);
    if (t.size() >= 2 && t.front() == '"' && t.back() == '"') return t.substr(1, t.size() - 2);
    return value;
}

std::optional<FoundConfig> find_config_files(platform::Platform& os) {
    struct Member {
        fs::path path;
        std::int64_t time = 0;
    };
    // Keyed by (folder's place in the search order, tag): the map's order is the tie-break.
    std::map<std::pair<std::size_t, std::string>, std::vector<Member>> groups;
    const auto dirs = game_config_dirs(os);
    for (std::size_t d = 0; d < dirs.size(); ++d) {
        std::error_code ec;
        fs::directory_iterator it(dirs[d], ec);
        if (ec) continue;
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            if (ec) break;
            const fs::path p = it->path();
            const auto tag = config_file_tag(text::utf8_lossy(platform::path_utf8(p.filename())));
            if (!tag || !platform::is_plain_file(os, p)) continue;
            std::error_code time_error;
            const auto t = fs::last_write_time(p, time_error);
            if (time_error) continue;
            groups[{d, *tag}].push_back(
                {p, static_cast<std::int64_t>(t.time_since_epoch().count())});
        }
    }
    const std::pair<const std::pair<std::size_t, std::string>, std::vector<Member>>* best = nullptr;
    std::int64_t best_time = 0;
    for (const auto& g : groups) {
        std::int64_t newest = g.second.front().time;
        for (const auto& m : g.second) newest = std::max(newest, m.time);
        if (!best || newest > best_time) {
            best = &g;
            best_time = newest;
        }
    }
    if (!best) return std::nullopt;
    std::vector<Member> members = best->second;
    std::stable_sort(members.begin(), members.end(),
                     [](const Member& a, const Member& b) { return a.time > b.time; });
    FoundConfig found;
    const std::string& tag = best->first.second;
    const auto dot = tag.rfind('.');
    found.game_tag = dot == std::string::npos ? tag : tag.substr(dot + 1);
    for (auto& m : members) found.files.push_back(std::move(m.path));
    return found;
}

Result<ConfigFile> read_config_file(const fs::path& path) {
    const auto failure = [&](const std::string& why) {
        return fail("No se pudo leer " + text::utf8_lossy(platform::path_utf8(path)) + ": " + why);
    };
    std::error_code ec;
    if (fs::is_directory(path, ec))
        return failure(std::make_error_code(std::errc::is_a_directory).message());
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        const auto st = fs::status(path, ec);
        return failure(st.type() == fs::file_type::not_found
                           ? std::make_error_code(std::errc::no_such_file_or_directory).message()
                           : std::make_error_code(std::errc::permission_denied).message());
    }
    // Read straight into one buffer of the file's size, with room for the few bytes an apply
    // adds when it rewrites lines in place; a file that grows meanwhile is read to its end.
    ConfigFile f;
    const auto size = fs::file_size(path, ec);
    if (!ec) {
        f.bytes.reserve(static_cast<std::size_t>(size) + kRewriteRoom);
        f.bytes.resize(static_cast<std::size_t>(size));
        in.read(f.bytes.data(), static_cast<std::streamsize>(f.bytes.size()));
        f.bytes.resize(static_cast<std::size_t>(in.gcount()));
    }
    char chunk[65536];
    while (in && in.read(chunk, sizeof chunk), in.gcount() > 0) {
        f.bytes.append(chunk, static_cast<std::size_t>(in.gcount()));
    }
    if (in.bad()) return failure(std::make_error_code(std::errc::io_error).message());
    if (f.bytes.size() >= 3 && f.bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        f.bytes.erase(0, 3);
        f.had_bom = true;
    }
    return f;
}

std::optional<LineParts> config_line_parts(std::string_view line) {
    const std::string_view t = trimmed(line);
    if (t.empty() || t.starts_with("//")) return std::nullopt;
    const auto eq = t.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    const std::string_view left = trimmed(t.substr(0, eq));
    const std::string_view rest = t.substr(eq + 1);
    LineParts p;
    if (const auto cut = rest.find("//"); cut != std::string_view::npos) {
        p.value = trimmed(rest.substr(0, cut));
        p.comment = trimmed(rest.substr(cut + 2));
    } else {
        p.value = trimmed(rest);
    }
    std::string_view name;
    if (const auto at = left.find('@'); at != std::string_view::npos) {
        name = trimmed(left.substr(0, at));
        std::string_view index = left.substr(at + 1);
        if (const auto semi = index.find(';'); semi != std::string_view::npos) {
            index = index.substr(0, semi);
        }
        p.idx = read_index(trimmed(index));
    } else {
        name = trimmed(left.substr(0, left.find(':')));
    }
    if (name.empty() || !std::all_of(name.begin(), name.end(), is_name_char)) return std::nullopt;
    p.key = name;
    return p;
}

std::optional<ParsedLine> parse_config_line(std::string_view line) {
    const auto parts = config_line_parts(line);
    if (!parts) return std::nullopt;
    return ParsedLine{std::string(parts->key), parts->idx, std::string(parts->value),
                      std::string(parts->comment)};
}

std::vector<std::string> split_options(std::string_view t) {
    std::vector<std::string> out;
    for (;;) {
        const auto comma = t.find(',');
        const std::string_view piece = text::trim(t.substr(0, comma));
        if (!piece.empty()) out.emplace_back(piece);
        if (comma == std::string_view::npos) break;
        t.remove_prefix(comma + 1);
    }
    return out;
}

std::optional<double> read_decimal(std::string_view t) {
    std::size_t i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
    const std::size_t int_start = i;
    while (i < t.size() && is_digit(t[i])) ++i;
    std::size_t digits = i - int_start;
    if (i < t.size() && t[i] == '.') {
        ++i;
        const std::size_t frac_start = i;
        while (i < t.size() && is_digit(t[i])) ++i;
        digits += i - frac_start;
    }
    if (digits == 0) return std::nullopt;
    bool exp_negative = false;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) exp_negative = t[i++] == '-';
        const std::size_t exp_start = i;
        while (i < t.size() && is_digit(t[i])) ++i;
        if (i == exp_start) return std::nullopt;
    }
    if (i != t.size()) return std::nullopt;
    std::string_view body = t.substr(int_start);
    if (body.starts_with('.')) {
        // from_chars needs a digit before the point.
        std::string with_zero = "0" + std::string(body);
        double v = 0;
        const auto r = std::from_chars(with_zero.data(), with_zero.data() + with_zero.size(), v);
        if (r.ec == std::errc::result_out_of_range) v = 0;
        return negative ? -v : v;
    }
    double v = 0;
    const auto r = std::from_chars(body.data(), body.data() + body.size(), v);
    if (r.ec == std::errc::result_out_of_range) {
        v = exp_negative ? 0.0 : HUGE_VAL;
    } else if (r.ec != std::errc() || r.ptr != body.data() + body.size()) {
        return std::nullopt;
    }
    return negative ? -v : v;
}

std::optional<LineParts> SettingCursor::next() {
    while (pos_ <= bytes_.size()) {
        const auto nl = bytes_.find('\n', pos_);
        const std::string_view raw =
            bytes_.substr(pos_, nl == std::string_view::npos ? std::string_view::npos : nl - pos_);
        pos_ = nl == std::string_view::npos ? bytes_.size() + 1 : nl + 1;
        if (raw.find('=') == std::string_view::npos) continue;
        if (auto parts = config_line_parts(decoded(raw, scratch_))) return parts;
    }
    return std::nullopt;
}

namespace {

// Every setting of a file's bytes in file order, with the section and description lines before
// it; `want` (the setting's parts) decides which become entries, so that a lookup of a few uids
// in a large file builds only those.
template <class Want>
std::vector<ConfigEntry> walk_config(std::string_view bytes, Want&& want) {
    std::vector<ConfigEntry> entries;
    std::string section;
    std::string pending;
    bool section_flag = false;
    std::string scratch;
    std::size_t pos = 0;
    while (pos <= bytes.size()) {
        const auto nl = bytes.find('\n', pos);
        const std::string_view raw =
            bytes.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        pos = nl == std::string_view::npos ? bytes.size() + 1 : nl + 1;
        const std::string_view line = text::trim(decoded(raw, scratch));
        if (line == "//") {
            section_flag = true;
            continue;
        }
        if (line.starts_with("//")) {
            const std::string_view rest = text::trim(line.substr(2));
            if (section_flag) {
                section.assign(rest);
            } else {
                pending.assign(rest);
            }
            section_flag = false;
            continue;
        }
        const auto parts = config_line_parts(line);
        section_flag = false;
        if (!parts) continue;
        if (!want(*parts)) {
            pending.clear();
            continue;
        }
        ConfigEntry e;
        e.key = std::string(parts->key);
        e.idx = parts->idx;
        e.uid = config_uid(e.key, e.idx);
        e.value = std::string(parts->value);
        e.desc = pending;
        pending.clear();
        e.section = section;
        const std::string_view c = parts->comment;
        if (c.size() >= 7 && c.starts_with("one of ")) {
            auto opts = split_options(std::string_view(c).substr(7));
            if (!opts.empty()) e.options = std::move(opts);
        }
        if (!e.options) {
            if (const auto to = c.find(" to "); to != std::string::npos) {
                const auto lo = read_decimal(text::trim(std::string_view(c).substr(0, to)));
                const auto hi = read_decimal(text::trim(std::string_view(c).substr(to + 4)));
                if (lo && hi) e.range = std::pair{*lo, *hi};
            }
        }
        const bool boolean = e.value == "true" || e.value == "false";
        const bool read_only =
            std::find(kReadOnlyKeys.begin(), kReadOnlyKeys.end(), e.key) != kReadOnlyKeys.end();
        if (contains_ascii_nocase(e.desc, "DO NOT MODIFY") || read_only) {
            e.editable = false;
        } else {
            e.editable = e.options || e.range || boolean;
        }
        if (boolean && !e.options) e.options = std::vector<std::string>{"true", "false"};
        entries.push_back(std::move(e));
    }
    return entries;
}

}  // namespace

std::vector<ConfigEntry> parse_config(std::string_view bytes) {
    return walk_config(bytes, [](const LineParts&) { return true; });
}

std::vector<ConfigEntry> find_config_entries(std::string_view bytes,
                                             const std::set<std::string>& uids) {
    std::set<std::string> missing = uids;
    std::string uid;
    return walk_config(bytes, [&](const LineParts& p) {
        if (missing.empty()) return false;
        uid.assign(p.key);
        if (p.idx != 0) uid.append("@").append(std::to_string(p.idx));
        const auto it = missing.find(uid);
        if (it == missing.end()) return false;
        missing.erase(it);
        return true;
    });
}

}  // namespace vantrel

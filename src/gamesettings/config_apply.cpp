#include "gamesettings/config_apply.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <set>

#include "core/changelog.h"
#include "core/journal.h"
#include "core/json.h"
#include "core/settings.h"
#include "core/text.h"
#include "core/timefmt.h"
#include "game/game.h"
#include "gamesettings/config_restore.h"

namespace vantrel {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNothingChanged =
    ". No se cambio nada: se restauraron los archivos originales.";

std::string path_text(const fs::path& p) {
    return text::utf8_lossy(platform::path_utf8(p));
}

// The shortest text that reads back as the same number, never with an exponent.
std::string plain_number(double v) {
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    return std::string(buf, r.ptr);
}

std::string fixed6(double v) {
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 6);
    return std::string(buf, r.ptr);
}

std::string rounded_integer(double v) {
    const double r = std::round(v);  // halves away from zero
    std::int64_t i = 0;
    if (r >= 9223372036854775807.0) {
        i = std::numeric_limits<std::int64_t>::max();
    } else if (r <= -9223372036854775808.0) {
        i = std::numeric_limits<std::int64_t>::min();
    } else {
        i = static_cast<std::int64_t>(r);
    }
    return std::to_string(i);
}

// "%Y%m%d_%H%M%S_%3f" in local time.
std::string copy_stamp(platform::Platform& os) {
    using namespace std::chrono;
    const auto now = os.now();
    const auto local = time_point_cast<milliseconds>(now) + os.utc_offset(now);
    const auto day = floor<days>(local);
    const year_month_day ymd{day};
    const hh_mm_ss hms{local - day};
    char buf[40];
    std::snprintf(
        buf, sizeof buf, "%04d%02u%02u_%02ld%02ld%02ld_%03ld", static_cast<int>(ymd.year()),
        static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
        static_cast<long>(hms.hours().count()), static_cast<long>(hms.minutes().count()),
        static_cast<long>(hms.seconds().count()), static_cast<long>(hms.subseconds().count()));
    return buf;
}

// The file's name, ".", the stamp, then "_1", "_2", ... until nothing exists at that path.
fs::path free_copy_name(platform::Platform& os, const fs::path& dir, const fs::path& file,
                        const std::string& stamp) {
    const std::string base = platform::path_utf8(file.filename()) + "." + stamp;
    for (unsigned n = 0;; ++n) {
        const fs::path p =
            dir / platform::utf8_path(n == 0 ? base : base + "_" + std::to_string(n));
        if (!os.entry_exists(p)) return p;
    }
}

// The answer of a failed apply: the files that could not be put back are named with their
// copies, so that the user can still recover them by hand.
std::string rollback_answer(const std::string& failure, bool recording,
                            const std::vector<FileBackup>& left) {
    if (left.empty()) {
        return recording ? "No se pudo registrar el cambio (" + failure +
                               "); se restauraron los archivos originales."
                         : failure + std::string(kNothingChanged);
    }
    std::string out = recording ? "No se pudo registrar el cambio (" + failure + ")" : failure;
    out += ". No se pudo devolver a su estado: ";
    for (std::size_t i = 0; i < left.size(); ++i) {
        if (i) out += ", ";
        out += left[i].path + " (copia: " + left[i].backup + ")";
    }
    return out + ".";
}

// Every write made its file the newest of the group: the file that was the newest, written
// first, is made the newest again, so that the game and the settings view keep reading it.
void keep_newest_first(platform::Platform& os, const fs::path& newest,
                       const std::vector<FileBackup>& written) {
    if (written.size() < 2 || written.front().path != path_text(newest)) return;
    auto latest = std::chrono::system_clock::now();
    for (const auto& f : written) {
        const auto t = os.last_write_time(platform::utf8_path(f.path));
        if (t && *t >= latest) latest = *t + std::chrono::system_clock::duration(1);
    }
    (void)os.set_last_write_time(newest, latest);
}

}  // namespace

Result<std::string> validate_config_change(const ConfigEntry& entry, std::string_view requested) {
    const std::string input(text::trim(requested));
    if (!entry.editable) return fail(entry.uid + " no se puede editar desde Vantrel");
    if (entry.options) {
        for (const auto& o : *entry.options) {
            if (!text::iequals_ascii(o, input)) continue;
            // U+FFFD stands for a byte of the file that was not UTF-8: written back, the file
            // would hold EF BF BD in its place.
            if (o.find("\xEF\xBF\xBD") != std::string::npos) {
                return fail(entry.uid + ": '" + input +
                            "' no se leyo bien del archivo (bytes no validos)");
            }
            return o;
        }
        std::string list;
        for (std::size_t i = 0; i < entry.options->size(); ++i) {
            if (i) list += ", ";
            list += (*entry.options)[i];
        }
        return fail(entry.uid + ": '" + input + "' no es una opcion valida (" + list + ")");
    }
    if (entry.range) {
        const auto v = read_decimal(input);
        if (!v || !std::isfinite(*v)) return fail(entry.uid + ": '" + input + "' no es un numero");
        const auto [lo, hi] = *entry.range;
        if (*v < lo || *v > hi) {
            return fail(entry.uid + ": " + input + " esta fuera del rango " + plain_number(lo) +
                        " a " + plain_number(hi));
        }
        return entry.value.find('.') != std::string::npos ? fixed6(*v) : rounded_integer(*v);
    }
    return fail(entry.uid + " no se puede editar");
}

bool config_file_verified(std::string_view before, const fs::path& path,
                          const std::map<std::string, std::string>& new_values) {
    auto reread = read_config_file(path);
    if (!reread) return false;
    SettingCursor old_settings(before);
    SettingCursor new_settings(reread->bytes);
    std::string uid;
    for (;;) {
        const auto was = old_settings.next();
        const auto now = new_settings.next();
        if (!was || !now) return !was && !now;
        if (was->key != now->key || was->idx != now->idx) return false;
        uid.assign(now->key);
        if (now->idx != 0) uid.append("@").append(std::to_string(now->idx));
        const auto it = new_values.find(uid);
        if (it == new_values.end()) {
            if (now->value != was->value) return false;
        } else if (unquoted(now->value) != unquoted(it->second)) {
            return false;
        }
    }
}

std::vector<std::string_view> split_config_lines(std::string_view bytes) {
    std::vector<std::string_view> pieces;
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const auto nl = bytes.find('\n', pos);
        const std::size_t end = nl == std::string_view::npos ? bytes.size() : nl + 1;
        pieces.push_back(bytes.substr(pos, end - pos));
        pos = end;
    }
    return pieces;
}

namespace {

// The uid of a setting line as it reads decoded (invalid UTF-8 replaced), or none when the line
// is no setting or its uid has no new value.
const std::string* new_value_of(std::string_view piece,
                                const std::map<std::string, std::string>& new_values,
                                std::string& scratch, std::string& uid) {
    if (piece.find('=') == std::string_view::npos) return nullptr;
    const auto parsed = config_line_parts(
        text::is_valid_utf8(piece) ? piece : std::string_view(scratch = text::utf8_lossy(piece)));
    if (!parsed) return nullptr;
    uid.assign(parsed->key);
    if (parsed->idx != 0) uid.append("@").append(std::to_string(parsed->idx));
    const auto it = new_values.find(uid);
    return it == new_values.end() ? nullptr : &it->second;
}

// The setting line rebuilt around its new value: the spacing, the comment and the line end stay.
std::string rebuilt_line(std::string_view piece, const std::string& v) {
    // "=" and "//" are ASCII: their places in the bytes are those in the decoded line.
    const auto eq = piece.find('=');
    const std::string_view prefix = piece.substr(0, eq + 1);
    const std::string_view after = piece.substr(eq + 1);
    const auto cut = after.find("//");
    const std::string_view value_part = after.substr(0, cut);
    const std::string_view comment_part =
        cut == std::string_view::npos ? std::string_view() : after.substr(cut);
    const std::string_view core = text::trim(value_part);
    std::string_view lead;
    std::string_view trail;
    if (core.empty()) {
        // A value of blanks only: the line end stays last.
        std::size_t k = value_part.size();
        while (k > 0 && (value_part[k - 1] == '\r' || value_part[k - 1] == '\n')) --k;
        lead = value_part.substr(0, k);
        trail = value_part.substr(k);
    } else {
        lead = value_part.substr(0, static_cast<std::size_t>(core.data() - value_part.data()));
        trail = value_part.substr(lead.size() + core.size());
    }
    const bool quoted = core.size() >= 2 && core.front() == '"' && core.back() == '"';
    const bool already_quoted = v.size() >= 2 && v.front() == '"' && v.back() == '"';
    const std::string_view quote = quoted && !already_quoted ? "\"" : "";
    std::string line;
    line.reserve(piece.size() + v.size());
    line.append(prefix).append(lead).append(quote).append(v).append(quote).append(trail);
    line.append(comment_part);
    return line;
}

}  // namespace

RewrittenLines rewrite_config_lines(const std::vector<std::string_view>& pieces,
                                    const std::map<std::string, std::string>& new_values) {
    RewrittenLines out;
    out.pieces.reserve(pieces.size());
    std::string scratch;
    std::string uid;
    for (const std::string_view piece : pieces) {
        const std::string* v = new_value_of(piece, new_values, scratch, uid);
        if (!v) {
            out.pieces.emplace_back(piece);
            continue;
        }
        ++out.changed;
        out.pieces.push_back(rebuilt_line(piece, *v));
    }
    return out;
}

std::vector<ConfigEdit> config_edits(std::string_view bytes,
                                     const std::map<std::string, std::string>& new_values) {
    std::vector<ConfigEdit> edits;
    std::string scratch;
    std::string uid;
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const auto nl = bytes.find('\n', pos);
        const std::size_t end = nl == std::string_view::npos ? bytes.size() : nl + 1;
        const std::string_view piece = bytes.substr(pos, end - pos);
        if (const std::string* v = new_value_of(piece, new_values, scratch, uid)) {
            edits.push_back({pos, piece.size(), rebuilt_line(piece, *v)});
        }
        pos = end;
    }
    return edits;
}

void splice_in_place(std::string& bytes, const std::vector<ConfigEdit>& edits) {
    const std::size_t n = edits.size();
    if (n == 0) return;
    // shift[k]: how far the edits before it move edit k and the run of kept bytes before it.
    std::vector<std::ptrdiff_t> shift(n + 1, 0);
    for (std::size_t k = 0; k < n; ++k) {
        shift[k + 1] = shift[k] + static_cast<std::ptrdiff_t>(edits[k].text.size()) -
                       static_cast<std::ptrdiff_t>(edits[k].len);
    }
    const std::size_t old_size = bytes.size();
    // Run k: the kept bytes after edit k - 1, up to edit k (or the end).
    const auto run_from = [&](std::size_t k) { return edits[k - 1].pos + edits[k - 1].len; };
    const auto run_to = [&](std::size_t k) { return k < n ? edits[k].pos : old_size; };
    if (shift[n] > 0) bytes.resize(old_size + static_cast<std::size_t>(shift[n]));
    char* d = bytes.data();
    // Runs that move towards the start, front to back, then those that move towards the end,
    // back to front: neither ever lands on a run not yet moved. The new lines go last, in the
    // gaps left between the runs.
    for (std::size_t k = 1; k <= n; ++k) {
        if (shift[k] < 0)
            std::memmove(d + run_from(k) + shift[k], d + run_from(k), run_to(k) - run_from(k));
    }
    for (std::size_t k = n; k >= 1; --k) {
        if (shift[k] > 0)
            std::memmove(d + run_from(k) + shift[k], d + run_from(k), run_to(k) - run_from(k));
    }
    for (std::size_t k = 0; k < n; ++k) {
        std::memcpy(d + edits[k].pos + shift[k], edits[k].text.data(), edits[k].text.size());
    }
    if (shift[n] < 0) bytes.resize(old_size - static_cast<std::size_t>(-shift[n]));
}

bool config_bytes_hold(std::string_view bytes, const std::map<std::string, std::string>& values) {
    SettingCursor settings(bytes);
    std::string uid;
    while (const auto s = settings.next()) {
        uid.assign(s->key);
        if (s->idx != 0) uid.append("@").append(std::to_string(s->idx));
        const auto it = values.find(uid);
        if (it != values.end() && unquoted(s->value) != unquoted(it->second)) return false;
    }
    return true;
}

bool file_holds_bytes(const fs::path& path, std::string_view bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::vector<char> chunk(1 << 20);
    std::size_t at = 0;
    for (;;) {
        in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        const auto n = static_cast<std::size_t>(in.gcount());
        if (n == 0) break;
        if (n > bytes.size() - at || std::memcmp(chunk.data(), bytes.data() + at, n) != 0)
            return false;
        at += n;
    }
    return !in.bad() && at == bytes.size();
}

std::vector<FileBackup> restore_saved_copies(platform::Platform& os,
                                             const std::vector<FileBackup>& files) {
    std::vector<FileBackup> failed;
    for (const auto& f : files) {
        if (os.copy_file(platform::utf8_path(f.backup), platform::utf8_path(f.path), false)) {
            failed.push_back(f);
        }
    }
    return failed;
}

Result<std::string> apply_game_config(Db& db, platform::Platform& os, const TextPairs& changes) {
    if (changes.empty()) return fail("No hay cambios que aplicar");
    if (is_game_running(os)) {
        return fail(
            "Cierra Call of Duty antes de aplicar: si el juego esta abierto sobrescribe el "
            "archivo al salir.");
    }
    const auto found = find_config_files(os);
    if (!found) {
        return fail(
            "No se encontro el archivo de configuracion de Call of Duty. Abre el juego una vez y "
            "vuelve a intentarlo.");
    }
    auto newest = read_config_file(found->files.front());
    if (!newest) return fail(newest.error());
    std::set<std::string> uids;
    for (const auto& change : changes) uids.insert(change.first);
    const auto entries = find_config_entries(newest->bytes, uids);
    std::map<std::string, std::string> new_values;
    for (const auto& [uid, value] : changes) {
        const ConfigEntry* target = nullptr;
        for (const auto& e : entries) {
            if (e.uid == uid) {
                target = &e;
                break;
            }
        }
        if (!target) return fail("El ajuste " + uid + " no existe en el archivo");
        auto accepted = validate_config_change(*target, value);
        if (!accepted) return fail(accepted.error());
        new_values[uid] = std::move(*accepted);
    }

    // Every copy is made before any file is written, and the journal holds them all before the
    // first write: a crash at any point leaves what puts each file back. One file's bytes are in
    // memory at a time: each is read to find whether it changes (the newest file's, read above,
    // serves its own turn) and read again when it is written.
    const std::string stamp = copy_stamp(os);
    const fs::path backup_dir = game_backup_dir(os);
    std::vector<FileBackup> saved;
    std::optional<ConfigFile> first(std::move(*newest));
    for (const fs::path& file : found->files) {
        if (!platform::is_plain_file(os, file)) {
            return fail("No se pudo leer " + path_text(file) + ": no es un archivo normal" +
                        std::string(kNothingChanged));
        }
        Result<ConfigFile> current =
            first ? Result<ConfigFile>(std::move(*first)) : read_config_file(file);
        first.reset();
        if (!current) return fail(current.error() + std::string(kNothingChanged));
        if (config_edits(current->bytes, new_values).empty()) continue;
        const fs::path copy = free_copy_name(os, backup_dir, file, stamp);
        if (auto err = os.copy_file(file, copy, true)) {
            return fail("No se pudo crear la copia de respaldo: " + *err +
                        std::string(kNothingChanged));
        }
        saved.push_back({path_text(file), path_text(copy)});
    }
    if (saved.empty()) return fail("Ningun ajuste coincidio con el archivo");

    // Writes one saved file; its failure's text, none when it was written and read back.
    const auto write_file = [&](const FileBackup& f) -> std::optional<std::string> {
        const fs::path file = platform::utf8_path(f.path);
        auto current = read_config_file(file);
        if (!current) return current.error();
        auto edits = config_edits(current->bytes, new_values);
        if (edits.empty()) return std::nullopt;
        if (current->had_bom) edits.insert(edits.begin(), {0, 0, "\xEF\xBB\xBF"});
        std::string& bytes = current->bytes;
        splice_in_place(bytes, edits);
        const std::string_view text =
            std::string_view(bytes).substr(current->had_bom ? std::size_t{3} : 0);
        // The file read back must hold exactly these bytes, and they the new values.
        if (auto err = os.replace_file(file, bytes)) {
            return "No se pudo escribir " + path_text(file) + ": " + *err;
        }
        if (!file_holds_bytes(file, bytes) || !config_bytes_hold(text, new_values)) {
            return std::string("La verificacion fallo despues de escribir");
        }
        return std::nullopt;
    };
    const auto write_files = [&] {
        for (std::size_t i = 0; i < saved.size(); ++i) {
            if (auto failure = write_file(saved[i])) {
                // This file and those written before it go back to their copies.
                std::vector<FileBackup> left = restore_saved_copies(os, {saved[i]});
                const auto more = restore_saved_copies(
                    os, std::vector<FileBackup>(saved.begin(), saved.begin() + i));
                left.insert(left.end(), more.begin(), more.end());
                return ChangeOutcome::failed(rollback_answer(*failure, false, left), left.empty());
            }
        }
        keep_newest_first(os, found->files.front(), saved);
        return ChangeOutcome::made();
    };
    const auto put_back = [&](std::string error) {
        const auto left = restore_saved_copies(os, saved);
        return ChangeOutcome::failed(rollback_answer(error, true, left), left.empty());
    };
    const std::string title =
        "Configuracion de Call of Duty: " + std::to_string(new_values.size()) + " ajuste(s)";
    if (auto s = journaled_change(db, os, "game:config", title, backup::GameConfig{saved},
                                  write_files, put_back);
        !s) {
        return std::move(s).take_error();
    }
    const ConfigExpectation expectation{local_now_rfc3339(os), new_values};
    (void)settings_set(db, "game_cfg_expected", record_json::to_json(expectation));
    return std::to_string(new_values.size()) + " ajuste(s) aplicados en " +
           std::to_string(saved.size()) +
           " archivo(s). Abre el juego: veras los cambios en su menu de graficos.";
}

}  // namespace vantrel

#include "core/backup.h"

#include <limits>
#include <set>

#include "core/json.h"

namespace vantrel {

const char* hive_name(Hive h) { return h == Hive::Hkcu ? "Hkcu" : "Hklm"; }

namespace {

void write_bytes(JsonWriter& w, const Bytes& b) {
    w.begin_array();
    for (auto x : b) w.u64(x);
    w.end_array();
}

void write_reg_data(JsonWriter& w, const RegData& d) {
    w.begin_object();
    if (const auto* dw = std::get_if<RegDword>(&d)) {
        w.key("t").str("Dword").key("v").u64(dw->v);
    } else if (const auto* s = std::get_if<RegStr>(&d)) {
        w.key("t").str("Str").key("v").str(s->v);
    } else {
        w.key("t").str("Bin").key("v");
        write_bytes(w, std::get<RegBin>(d).v);
    }
    w.end_object();
}

struct Writer {
    JsonWriter& w;
    void operator()(const backup::Reg& b) {
        w.key("kind").str("Reg").key("ops").begin_array();
        for (const auto& op : b.ops) {
            w.begin_object().key("hive").str(hive_name(op.hive)).key("path").str(op.path);
            w.key("name").str(op.name).key("prev");
            if (op.prev) {
                write_reg_data(w, *op.prev);
            } else {
                w.null();
            }
            w.end_object();
        }
        w.end_array();
    }
    void operator()(const backup::Startup& b) {
        w.key("kind").str("Startup").key("name").str(b.name).key("prev");
        if (b.prev) {
            write_bytes(w, *b.prev);
        } else {
            w.null();
        }
        w.key("hive");
        if (b.hive) {
            w.str(hive_name(*b.hive));
        } else {
            w.null();
        }
        w.key("path").opt_str(b.path);
    }
    void operator()(const backup::Service& b) {
        w.key("kind").str("Service").key("name").str(b.name).key("prev_start").str(b.prev_start);
    }
    void operator()(const backup::Power& b) {
        w.key("kind").str("Power").key("prev_guid").str(b.prev_guid);
    }
    void operator()(const backup::GameConfig& b) {
        w.key("kind").str("GameConfig").key("files").begin_array();
        for (const auto& f : b.files) {
            w.begin_object().key("path").str(f.path).key("backup").str(f.backup).end_object();
        }
        w.end_array();
    }
    void operator()(const backup::PerfGroup& b) {
        w.key("kind").str("PerfGroup").key("user").str(b.user);
    }
    void operator()(const backup::Note& b) { w.key("kind").str("Note").key("text").str(b.text); }
};

// ---- reading ----

struct ParseError {
    std::string text;
};

[[noreturn]] void bad(std::string text) { throw ParseError{std::move(text)}; }

[[noreturn]] void bad_type(const Json& v, const char* expected) {
    bad("invalid type: " + describe_json_value(v) + ", expected " + expected);
}

const Json& require(const Json& obj, const char* key) {
    auto it = obj.find(key);
    if (it == obj.end()) bad(std::string("missing field `") + key + "`");
    return *it;
}

const Json* optional_field(const Json& obj, const char* key) {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return nullptr;
    return &*it;
}

std::string read_str(const Json& v) {
    if (!v.is_string()) bad_type(v, "a string");
    return v.get<std::string>();
}

const Json& read_object(const Json& v, const char* what) {
    if (!v.is_object()) bad_type(v, what);
    return v;
}

Hive read_hive(const Json& v) {
    if (!v.is_string()) bad_type(v, "variant identifier");
    const auto s = v.get<std::string>();
    if (s == "Hkcu") return Hive::Hkcu;
    if (s == "Hklm") return Hive::Hklm;
    bad("unknown variant `" + s + "`, expected `Hkcu` or `Hklm`");
}

std::uint64_t read_unsigned(const Json& v, std::uint64_t max, const char* expected) {
    if (v.is_number_unsigned()) {
        const auto n = v.get<std::uint64_t>();
        if (n > max) bad("invalid value: " + describe_json_value(v) + ", expected " + expected);
        return n;
    }
    if (v.is_number_integer()) bad("invalid value: " + describe_json_value(v) + ", expected " + expected);
    bad_type(v, expected);
}

Bytes read_bytes(const Json& v) {
    if (!v.is_array()) bad_type(v, "a sequence");
    Bytes out;
    out.reserve(v.size());
    for (const auto& e : v) out.push_back(static_cast<std::uint8_t>(read_unsigned(e, 255, "u8")));
    return out;
}

RegData read_reg_data(const Json& v) {
    const Json& o = read_object(v, "struct RegData");
    const std::string t = read_str(require(o, "t"));
    const Json& val = require(o, "v");
    if (t == "Dword") {
        return RegDword{static_cast<std::uint32_t>(
            read_unsigned(val, std::numeric_limits<std::uint32_t>::max(), "u32"))};
    }
    if (t == "Str") return RegStr{read_str(val)};
    if (t == "Bin") return RegBin{read_bytes(val)};
    bad("unknown variant `" + t + "`, expected one of `Dword`, `Str`, `Bin`");
}

const Json& read_array(const Json& v) {
    if (!v.is_array()) bad_type(v, "a sequence");
    return v;
}

Backup read_backup(const Json& root) {
    const Json& o = read_object(root, "internally tagged enum Backup");
    auto kit = o.find("kind");
    if (kit == o.end()) bad("missing field `kind`");
    if (!kit->is_string()) bad_type(*kit, "variant identifier");
    const std::string kind = kit->get<std::string>();
    if (kind == "Reg") {
        backup::Reg b;
        for (const auto& e : read_array(require(o, "ops"))) {
            const Json& op = read_object(e, "struct RegBackup");
            RegBackup r;
            r.hive = read_hive(require(op, "hive"));
            r.path = read_str(require(op, "path"));
            r.name = read_str(require(op, "name"));
            if (const Json* p = optional_field(op, "prev")) r.prev = read_reg_data(*p);
            b.ops.push_back(std::move(r));
        }
        return b;
    }
    if (kind == "Startup") {
        backup::Startup b;
        b.name = read_str(require(o, "name"));
        if (const Json* p = optional_field(o, "prev")) b.prev = read_bytes(*p);
        if (const Json* p = optional_field(o, "hive")) b.hive = read_hive(*p);
        if (const Json* p = optional_field(o, "path")) b.path = read_str(*p);
        return b;
    }
    if (kind == "Service") {
        return backup::Service{read_str(require(o, "name")), read_str(require(o, "prev_start"))};
    }
    if (kind == "Power") return backup::Power{read_str(require(o, "prev_guid"))};
    if (kind == "GameConfig") {
        backup::GameConfig b;
        for (const auto& e : read_array(require(o, "files"))) {
            const Json& f = read_object(e, "struct FileBackup");
            b.files.push_back({read_str(require(f, "path")), read_str(require(f, "backup"))});
        }
        return b;
    }
    if (kind == "PerfGroup") return backup::PerfGroup{read_str(require(o, "user"))};
    if (kind == "Note") return backup::Note{read_str(require(o, "text"))};
    bad("unknown variant `" + kind +
        "`, expected one of `Reg`, `Startup`, `Service`, `Power`, `GameConfig`, `PerfGroup`, "
        "`Note`");
}

}  // namespace

void write_reg_data_json(std::string& out, const RegData& d) {
    JsonWriter w;
    write_reg_data(w, d);
    out += w.text();
}

std::string write_backup_json(const Backup& b) {
    JsonWriter w;
    w.begin_object();
    std::visit(Writer{w}, b);
    w.end_object();
    return w.take();
}

Result<Backup> parse_backup(std::string_view text) {
    auto root = parse_strict(text);
    if (!root) return std::move(root).take_error();
    try {
        return read_backup(*root);
    } catch (const ParseError& e) {
        return fail(e.text);
    }
}

}  // namespace vantrel

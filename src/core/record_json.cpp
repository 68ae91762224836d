#include "core/record_json.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <initializer_list>

namespace vantrel::record_json {

namespace {

using NJson = nlohmann::json;

std::string where(const Path& at) {
    return at.suffix();
}

// The pieces of a text, joined.
std::string cat(std::initializer_list<std::string_view> pieces) {
    std::size_t size = 0;
    for (std::string_view p : pieces) size += p.size();
    std::string out;
    out.reserve(size);
    for (std::string_view p : pieces) out.append(p);
    return out;
}

// The parser's own description of a syntax error, without its "[json.exception...] " prefix.
std::string parser_text(const std::exception& e) {
    std::string_view w = e.what();
    if (w.starts_with("[json.exception.")) {
        const auto close = w.find("] ");
        if (close != std::string_view::npos) w.remove_prefix(close + 2);
    }
    return std::string(w);
}

// Builds the tree; a key given twice in one object is refused or replaces the earlier one.
class TreeBuilder : public nlohmann::json_sax<NJson> {
  public:
    explicit TreeBuilder(Duplicates duplicates) : duplicates_(duplicates) {}

    Node root;
    std::string error;

    bool null() override { return put(Node{}); }
    bool boolean(bool v) override {
        Node n;
        n.kind = Node::Kind::Bool;
        n.flag = v;
        return put(std::move(n));
    }
    bool number_integer(number_integer_t v) override {
        Node n;
        n.kind = Node::Kind::Integer;
        n.integer = v;
        return put(std::move(n));
    }
    bool number_unsigned(number_unsigned_t v) override {
        Node n;
        n.kind = Node::Kind::Unsigned;
        n.unsigned_value = v;
        return put(std::move(n));
    }
    bool number_float(number_float_t v, const string_t& s) override {
        Node n;
        n.kind = Node::Kind::Float;
        n.number = v;
        n.text = s;
        return put(std::move(n));
    }
    bool string(string_t& v) override {
        Node n;
        n.kind = Node::Kind::String;
        n.text = std::move(v);
        return put(std::move(n));
    }
    bool binary(binary_t&) override { return put(Node{}); }
    bool start_object(std::size_t) override {
        Node n;
        n.kind = Node::Kind::Object;
        return open(std::move(n));
    }
    bool key(string_t& k) override {
        Node& object = *stack_.back();
        for (auto it = object.members.begin(); it != object.members.end(); ++it) {
            if (it->first != k) continue;
            if (duplicates_ == Duplicates::Refused) {
                error = cat({"duplicate field `", k, "`", place_of_open_object()});
                return false;
            }
            object.members.erase(it);  // the last value counts
            break;
        }
        object.members.emplace_back(std::move(k), Node{});
        return true;
    }
    bool end_object() override {
        stack_.pop_back();
        return true;
    }
    bool start_array(std::size_t) override {
        Node n;
        n.kind = Node::Kind::Array;
        return open(std::move(n));
    }
    bool end_array() override {
        stack_.pop_back();
        return true;
    }
    bool parse_error(std::size_t, const std::string&,
                     const nlohmann::detail::exception& e) override {
        error = parser_text(e);
        return false;
    }

  private:
    // Where the next value goes: the root, the end of an array, or the member just keyed.
    Node* slot() {
        if (stack_.empty()) return &root;
        Node& top = *stack_.back();
        if (top.kind == Node::Kind::Array) {
            top.items.emplace_back();
            return &top.items.back();
        }
        return &top.members.back().second;
    }
    bool put(Node n) {
        *slot() = std::move(n);
        return true;
    }
    bool open(Node n) {
        Node* s = slot();
        *s = std::move(n);
        stack_.push_back(s);
        return true;
    }
    // " at `a.b[2]`" for the innermost open object; nothing at the top level. Each open
    // container holds the next one as its last member or item.
    std::string place_of_open_object() const {
        std::string path;
        for (std::size_t i = 0; i + 1 < stack_.size(); ++i) {
            const Node& c = *stack_[i];
            if (c.kind == Node::Kind::Array) {
                path += cat({"[", std::to_string(c.items.size() - 1), "]"});
            } else {
                if (!path.empty()) path.push_back('.');
                path += c.members.back().first;
            }
        }
        return path.empty() ? "" : cat({" at `", path, "`"});
    }

    Duplicates duplicates_;
    // Open containers. Pointers stay valid: a container only grows while it is the innermost
    // one, and its parent does not change meanwhile.
    std::vector<Node*> stack_;
};

std::string one_of(std::span<const std::string_view> names) {
    auto quoted = [](std::string_view n) { return cat({"`", n, "`"}); };
    if (names.empty()) return "there are no variants";
    if (names.size() == 1) return cat({"expected ", quoted(names[0])});
    if (names.size() == 2) return cat({"expected ", quoted(names[0]), " or ", quoted(names[1])});
    std::string out = "expected one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i) out += ", ";
        out += quoted(names[i]);
    }
    return out;
}

}  // namespace

const Node* Node::member(std::string_view key) const {
    for (const auto& [k, v] : members) {
        if (k == key) return &v;
    }
    return nullptr;
}

Result<Node> parse(std::string_view json, Duplicates duplicates) {
    TreeBuilder builder(duplicates);
    bool ok = false;
    try {
        ok =
            NJson::sax_parse(json.begin(), json.end(), &builder, NJson::input_format_t::json, true);
    } catch (const std::exception& e) {
        return fail(parser_text(e));
    }
    if (!ok) return fail(builder.error.empty() ? "invalid JSON" : builder.error);
    return std::move(builder.root);
}

void Path::append_to(std::string& out) const {
    if (parent_ == nullptr) return;
    parent_->append_to(out);
    if (is_index_) {
        out += cat({"[", std::to_string(index_), "]"});
    } else {
        if (!out.empty()) out.push_back('.');
        out += key_;
    }
}

std::string Path::text() const {
    std::string out;
    if (shown_) append_to(out);
    return out;
}

std::string Path::suffix() const {
    const std::string t = text();
    return t.empty() ? "" : cat({" at `", t, "`"});
}

std::string describe(const Node& n) {
    switch (n.kind) {
        case Node::Kind::Null:
            return "null";
        case Node::Kind::Bool:
            return n.flag ? "boolean `true`" : "boolean `false`";
        case Node::Kind::Integer:
            return cat({"integer `", std::to_string(n.integer), "`"});
        case Node::Kind::Unsigned:
            return cat({"integer `", std::to_string(n.unsigned_value), "`"});
        case Node::Kind::Float:
            // The value as a double in its shortest form ("10.5", "1.0", "1e+300").
            return cat({"floating point `", NJson(n.number).dump(), "`"});
        case Node::Kind::String:
            return cat({"string ", json_string(n.text)});
        case Node::Kind::Array:
            return "sequence";
        case Node::Kind::Object:
            return "map";
    }
    return "value";
}

Status invalid_type(const Node& node, std::string_view expected, const Path& at) {
    return fail(cat({"invalid type: ", describe(node), ", expected ", expected, where(at)}));
}

Status invalid_value(const Node& node, std::string_view expected, const Path& at) {
    return fail(cat({"invalid value: ", describe(node), ", expected ", expected, where(at)}));
}

Status invalid_length(std::size_t length, std::string_view expected, const Path& at) {
    return fail(
        cat({"invalid length ", std::to_string(length), ", expected ", expected, where(at)}));
}

Status missing_field(std::string_view key, const Path& at) {
    return fail(cat({"missing field `", key, "`", where(at)}));
}

Status unknown_variant(std::string_view name, std::span<const std::string_view> names,
                       const Path& at) {
    return fail(cat({"unknown variant `", name, "`, ", one_of(names), where(at)}));
}

Status not_a_record(const Node& node, std::string_view name, const Path& at) {
    return invalid_type(node, cat({"struct ", name}), at);
}

Status wrong_field_count(std::size_t length, std::string_view name, std::size_t fields,
                         const Path& at) {
    return invalid_length(
        length, cat({"struct ", name, " with ", std::to_string(fields), " elements"}), at);
}

Status not_a_variant_name(const Node& node, const Path& at) {
    return invalid_type(node, "variant identifier", at);
}

std::optional<float> node_f32(const Node& n) {
    switch (n.kind) {
        case Node::Kind::Integer:
            return static_cast<float>(n.integer);
        case Node::Kind::Unsigned:
            return static_cast<float>(n.unsigned_value);
        case Node::Kind::Float: {
            // From the number's own text: going through double first can round twice.
            float v = 0;
            const char* first = n.text.data();
            const char* last = first + n.text.size();
            const auto r = std::from_chars(first, last, v, std::chars_format::general);
            if (r.ec == std::errc() && r.ptr == last) return v;
            return static_cast<float>(n.number);  // beyond single precision's range
        }
        default:
            return std::nullopt;
    }
}

}  // namespace vantrel::record_json

#include "core/record_json.h"

#include <charconv>
#include <cmath>

namespace vantrel::record_json {

namespace {

using NJson = nlohmann::json;

// Builds the tree; refuses a key given twice in one object.
class TreeBuilder : public nlohmann::json_sax<NJson> {
  public:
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
        for (const auto& member : object.members) {
            if (member.first == k) {
                error = "duplicate field `" + k + "`";
                return false;
            }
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
        error = json_error_text(e);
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
    // Open containers. Pointers stay valid: a container only grows while it is the innermost
    // one, and its parent does not change meanwhile.
    std::vector<Node*> stack_;
};

}  // namespace

Result<Node> parse(std::string_view json) {
    TreeBuilder builder;
    bool ok = false;
    try {
        ok =
            NJson::sax_parse(json.begin(), json.end(), &builder, NJson::input_format_t::json, true);
    } catch (const std::exception& e) {
        return fail(json_error_text(e));
    }
    if (!ok) return fail(builder.error.empty() ? "invalid JSON" : builder.error);
    return std::move(builder.root);
}

std::string describe(const Node& n) {
    switch (n.kind) {
        case Node::Kind::Null:
            return "null";
        case Node::Kind::Bool:
            return n.flag ? "boolean `true`" : "boolean `false`";
        case Node::Kind::Integer:
            return "integer `" + std::to_string(n.integer) + "`";
        case Node::Kind::Unsigned:
            return "integer `" + std::to_string(n.unsigned_value) + "`";
        case Node::Kind::Float:
            return "floating point `" + n.text + "`";
        case Node::Kind::String:
            return "string " + json_string(n.text);
        case Node::Kind::Array:
            return "sequence";
        case Node::Kind::Object:
            return "map";
    }
    return "a value";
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

std::string at(std::string_view path, std::string_view key) {
    std::string out(path);
    if (!out.empty()) out.push_back('.');
    out += key;
    return out;
}

Status expected(const Node& node, std::string_view what, std::string_view path) {
    std::string text = "invalid type: " + describe(node) + ", expected " + std::string(what);
    if (!path.empty()) text += " at `" + std::string(path) + "`";
    return fail(std::move(text));
}

}  // namespace vantrel::record_json

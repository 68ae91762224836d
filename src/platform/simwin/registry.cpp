#include "platform/simwin/registry.h"

#include <nlohmann/json.hpp>

#include "core/text.h"
#include "platform/simwin/machine.h"
#include "platform/simwin/store.h"

namespace vantrel::simwin {

namespace {

using nlohmann::json;

const char* root_key(RegRoot r) {
    return r == RegRoot::CurrentUser ? "HKCU" : "HKLM";
}

// Key paths: backslash-separated, no leading or trailing backslash; compared case-insensitively.
std::string clean_path(std::string_view p) {
    while (!p.empty() && p.front() == '\\') p.remove_prefix(1);
    while (!p.empty() && p.back() == '\\') p.remove_suffix(1);
    return std::string(p);
}

std::string fold(std::string_view s) {
    return text::to_lower(s);
}

json& keys_of(json& hives, RegRoot r) {
    json& h = hives[root_key(r)];
    if (!h.is_object()) h = json::object();
    return h;
}

void ensure_key(json& keys, const std::string& path) {
    std::string built;
    std::size_t start = 0;
    while (start <= path.size()) {
        const auto slash = path.find('\\', start);
        const auto end = slash == std::string::npos ? path.size() : slash;
        if (!built.empty()) built.push_back('\\');
        built += path.substr(start, end - start);
        json& k = keys[fold(built)];
        if (!k.is_object()) k = json{{"name", built}, {"values", json::object()}};
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
}

}  // namespace

std::optional<RegRoot> parse_root(std::string_view name) {
    const std::string n = text::ascii_lower(name);
    if (n == "hkcu" || n == "hkcu:" || n == "hkey_current_user") return RegRoot::CurrentUser;
    if (n == "hklm" || n == "hklm:" || n == "hkey_local_machine") return RegRoot::LocalMachine;
    return std::nullopt;
}

SimRegistry::SimRegistry(std::filesystem::path file) : file_(std::move(file)) {}

std::optional<RegValue> SimRegistry::get(RegRoot root, const std::string& key,
                                         const std::string& name) {
    std::lock_guard lock(mutex_);
    json hives = load_json(file_);
    const json& keys = keys_of(hives, root);
    auto k = keys.find(fold(clean_path(key)));
    if (k == keys.end()) return std::nullopt;
    auto v = (*k)["values"].find(fold(name));
    if (v == (*k)["values"].end()) return std::nullopt;
    auto data = text::base64_decode((*v)["data"].get<std::string>());
    return RegValue{static_cast<platform::RegType>((*v)["type"].get<std::uint32_t>()),
                    data.value_or("")};
}

RegStatus SimRegistry::set(RegRoot root, const std::string& key, const std::string& name,
                           const RegValue& value) {
    std::lock_guard lock(mutex_);
    const std::string path = clean_path(key);
    if (path.empty()) return RegStatus{5};
    update_json(file_, [&](json& hives) {
        json& keys = keys_of(hives, root);
        ensure_key(keys, path);
        keys[fold(path)]["values"][fold(name)] = {{"name", name},
                                                  {"type", static_cast<std::uint32_t>(value.type)},
                                                  {"data", text::base64_encode(value.data)}};
    });
    return {};
}

RegStatus SimRegistry::delete_value(RegRoot root, const std::string& key, const std::string& name) {
    std::lock_guard lock(mutex_);
    RegStatus status{2};
    update_json(file_, [&](json& hives) {
        json& keys = keys_of(hives, root);
        auto k = keys.find(fold(clean_path(key)));
        if (k == keys.end()) return;
        if ((*k)["values"].erase(fold(name)) > 0) status = {};
    });
    return status;
}

RegStatus SimRegistry::create_key(RegRoot root, const std::string& key) {
    std::lock_guard lock(mutex_);
    const std::string path = clean_path(key);
    if (path.empty()) return {};
    update_json(file_, [&](json& hives) { ensure_key(keys_of(hives, root), path); });
    return {};
}

RegStatus SimRegistry::delete_tree(RegRoot root, const std::string& key) {
    std::lock_guard lock(mutex_);
    const std::string path = fold(clean_path(key));
    RegStatus status{2};
    update_json(file_, [&](json& hives) {
        json& keys = keys_of(hives, root);
        for (auto it = keys.begin(); it != keys.end();) {
            if (it.key() == path || it.key().starts_with(path + "\\")) {
                it = keys.erase(it);
                status = {};
            } else {
                ++it;
            }
        }
    });
    return status;
}

bool SimRegistry::key_exists(RegRoot root, const std::string& key) {
    std::lock_guard lock(mutex_);
    json hives = load_json(file_);
    return keys_of(hives, root).contains(fold(clean_path(key)));
}

std::optional<std::vector<std::string>> SimRegistry::value_names(RegRoot root,
                                                                 const std::string& key) {
    std::lock_guard lock(mutex_);
    json hives = load_json(file_);
    const json& keys = keys_of(hives, root);
    auto k = keys.find(fold(clean_path(key)));
    if (k == keys.end()) return std::nullopt;
    std::vector<std::string> out;
    for (const auto& v : (*k)["values"]) out.push_back(v["name"].get<std::string>());
    return out;
}

std::optional<std::vector<std::string>> SimRegistry::subkey_names(RegRoot root,
                                                                  const std::string& key) {
    std::lock_guard lock(mutex_);
    json hives = load_json(file_);
    const json& keys = keys_of(hives, root);
    const std::string path = fold(clean_path(key));
    if (!path.empty() && !keys.contains(path)) return std::nullopt;
    const std::string prefix = path.empty() ? "" : path + "\\";
    std::vector<std::string> out;
    for (auto it = keys.begin(); it != keys.end(); ++it) {
        if (!it.key().starts_with(prefix)) continue;
        const std::string rest = it.key().substr(prefix.size());
        if (rest.empty() || rest.find('\\') != std::string::npos) continue;
        const std::string full = (*it)["name"].get<std::string>();
        out.push_back(full.substr(full.size() - rest.size()));
    }
    return out;
}

// ---- the machine's registry: writes below HKLM need administrator rights ----

std::optional<platform::RegValue> SimMachine::reg_get(RegRoot root, const std::string& key,
                                                      const std::string& name) {
    return registry_.get(root, key, name);
}

RegStatus SimMachine::reg_set(RegRoot root, const std::string& key, const std::string& name,
                              const platform::RegValue& value) {
    if (root == RegRoot::LocalMachine && !elevated()) return RegStatus{5};
    return registry_.set(root, key, name, value);
}

RegStatus SimMachine::reg_delete_value(RegRoot root, const std::string& key,
                                       const std::string& name) {
    if (root == RegRoot::LocalMachine && !elevated()) return RegStatus{5};
    return registry_.delete_value(root, key, name);
}

std::optional<std::vector<std::string>> SimMachine::reg_value_names(RegRoot root,
                                                                    const std::string& key) {
    return registry_.value_names(root, key);
}

std::optional<std::vector<std::string>> SimMachine::reg_subkey_names(RegRoot root,
                                                                     const std::string& key) {
    return registry_.subkey_names(root, key);
}

}  // namespace vantrel::simwin

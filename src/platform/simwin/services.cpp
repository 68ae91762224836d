/*
 * Holds the simulated services and plays the two PowerShell operations on them, the query and the
 * change of start type. Both start from sim_services, which reads the stored list or falls back to
 * a built-in one; a change edits that copy and writes the whole list back. The same file can hold
 * a text that replaces the query's output, and it is kept apart from the list, so setting one
 * leaves the other alone.
 */
#include "platform/simwin/services.h"

#include <algorithm>
#include <array>

#include <nlohmann/json.hpp>

#include "core/text.h"
#include "platform/simwin/machine.h"
#include "platform/simwin/ps_json.h"
#include "platform/simwin/store.h"

namespace vantrel::simwin {

namespace {

using nlohmann::json;

std::filesystem::path services_file(SimMachine& m) {
    return m.dir() / "services.json";
}

// Stands in until the file has a list. The first change writes these entries out with it, and from
// then on the file's list counts.
const std::vector<SimService>& installed_by_default() {
    static const std::vector<SimService> list = {
        {"Fax", "Fax", "Auto", "Stopped", false},
        {"lfsvc", "Servicio de geolocalizaci\u00f3n", "Manual", "Running", false},
        {"MapsBroker", "Administrador de mapas descargados", "Auto", "Stopped", true},
        {"PhoneSvc", "Servicio telef\u00f3nico", "Manual", "Stopped", false},
        {"Spooler", "Cola de impresi\u00f3n", "Auto", "Running", false},
    };
    return list;
}

// The names the query's Where-Object keeps (-in compares without regard to case).
constexpr std::array<std::string_view, 6> kQueried = {"Fax",           "MapsBroker", "RetailDemo",
                                                      "WMPNetworkSvc", "lfsvc",      "PhoneSvc"};

json to_json(const SimService& s) {
    return {{"name", s.name},
            {"display", s.display},
            {"start_mode", s.start_mode},
            {"state", s.state},
            {"delayed", s.delayed}};
}

// A missing member becomes an empty string or false, so a test can write just the members it
// needs.
SimService from_json(const json& j) {
    return SimService{j.value("name", ""), j.value("display", ""), j.value("start_mode", ""),
                      j.value("state", ""), j.value("delayed", false)};
}

}  // namespace

namespace {

// A hashtable's keys come out in the order of their hash buckets, which is not the order they
// were written in; here an order of its own for each service, so that no reader can rely on one.
std::string hashtable_json(const SimService& s) {
    // The values are pointers into `s`, so rotating and swapping moves no strings. The delayed
    // flag is left out, as the query does not ask for it.
    std::array<std::pair<std::string_view, const std::string*>, 4> members = {{
        {"name", &s.name},
        {"display", &s.display},
        {"start_mode", &s.start_mode},
        {"state", &s.state},
    }};
    // The order follows from the sum of the name's bytes, so it is the same on each run. "Fax"
    // gives 70 + 97 + 120 = 287: turned by 287 % 4 = 3 the keys are state, name, display,
    // start_mode, and as 287 is odd the second and fourth swap, giving state, start_mode, display,
    // name.
    std::size_t turn = 0;
    for (const char c : s.name) turn += static_cast<unsigned char>(c);
    std::rotate(members.begin(), members.begin() + (turn % members.size()), members.end());
    if (turn % 2 == 1) std::swap(members[1], members[3]);
    std::string out = "{";
    for (const auto& [key, value] : members) {
        if (out.size() > 1) out.push_back(',');
        append_ps_json_string(out, key);
        out.push_back(':');
        append_ps_json_string(out, *value);
    }
    out.push_back('}');
    return out;
}

}  // namespace

std::vector<SimService> sim_services(SimMachine& m) {
    const json doc = load_json(services_file(m));
    // An empty array is a valid list, a machine without services; only a missing or wrongly typed
    // one brings the defaults.
    if (!doc.contains("services") || !doc["services"].is_array()) return installed_by_default();
    std::vector<SimService> out;
    for (const auto& s : doc["services"]) {
        if (s.is_object()) out.push_back(from_json(s));
    }
    return out;
}

void set_sim_services(SimMachine& m, const std::vector<SimService>& services) {
    update_json(services_file(m), [&](json& doc) {
        json list = json::array();
        for (const auto& s : services) list.push_back(to_json(s));
        doc["services"] = std::move(list);
    });
}

void set_services_query_output(SimMachine& m, std::optional<std::string> text) {
    update_json(services_file(m), [&](json& doc) {
        if (text) {
            doc["output"] = *text;
        } else {
            doc.erase("output");
        }
    });
}

PsRun optional_services_query(PsEnv& env) {
    const json doc = load_json(services_file(env.machine));
    // Takes the place of the list whatever it holds, even text that is not JSON, so that a
    // reader's handling of bad output can be tested.
    if (doc.contains("output") && doc["output"].is_string()) {
        return output(doc["output"].get<std::string>() + "\r\n");
    }
    std::string out = "[";
    for (const SimService& s : sim_services(env.machine)) {
        // Keeps the list's order and drops the rest: the default machine prints Fax, lfsvc,
        // MapsBroker and PhoneSvc, but not Spooler.
        const bool queried = std::any_of(kQueried.begin(), kQueried.end(),
                                         [&](auto n) { return text::iequals_ascii(n, s.name); });
        if (!queried) continue;
        if (out.size() > 1) out.push_back(',');
        out += hashtable_json(s);
    }
    out += "]\r\n";
    return output(std::move(out));
}

PsRun set_service_start_type(PsEnv& env, const std::string& name, const std::string& start_type) {
    auto services = sim_services(env.machine);
    auto it = std::find_if(services.begin(), services.end(),
                           [&](const SimService& s) { return text::iequals_ascii(s.name, name); });
    // Looked up before the rights are checked, so an unknown name gives this error even without
    // elevation.
    if (it == services.end()) {
        return error("Cannot find any service with service name '" + name + "'.", "Set-Service");
    }
    if (!env.elevated) {
        return error("Service '" + it->display + " (" + it->name +
                         ")' cannot be configured due to the following error: Access is denied",
                     "Set-Service");
    }
    // Set-Service says "Automatic" where WMI says "Auto"; other values are stored as given.
    it->start_mode = start_type == "Automatic" ? "Auto" : start_type;
    set_sim_services(env.machine, services);
    return output("");
}

}  // namespace vantrel::simwin

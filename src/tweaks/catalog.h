// The tweak catalogue: every reversible tweak the engine offers on this machine, with whether
// the system already shows it and whether it is advised. Building it only reads the system.
#pragma once

#include <concepts>
#include <string>
#include <type_traits>
#include <vector>

#include "core/json.h"
#include "platform/platform.h"
#include "state/hardware_info.h"

namespace vantrel {

struct Tweak {
    std::string id;    // "reg:<key>", "power:maximum", "power:balanced_x3d", "startup:<name>",
                       // "svc:<name>"
    std::string kind;  // "registry", "power", "startup", "service"
    std::string category;
    std::string title;
    std::string what;
    std::string why;
    std::string benefit;
    std::string risk;
    bool admin = false;
    bool reboot = false;
    bool applied = false;
    bool recommended = false;  // never together with `applied`
    bool operator==(const Tweak&) const = default;
};

template <class R, class V>
requires std::same_as<std::remove_const_t<R>, Tweak>
void for_each_field(R& r, V&& v) {
    v("id", r.id);
    v("kind", r.kind);
    v("category", r.category);
    v("title", r.title);
    v("what", r.what);
    v("why", r.why);
    v("benefit", r.benefit);
    v("risk", r.risk);
    v("admin", r.admin);
    v("reboot", r.reboot);
    v("applied", r.applied);
    v("recommended", r.recommended);
}

// The seven registry rows, one power row, a row per enabled unprotected start-up entry and one
// per optional service that starts automatically, in that order. Never fails: what cannot be
// read counts as not applied or gives no row.
std::vector<Tweak> build_tweak_catalog(platform::Platform& os, HardwareCache& hardware);

std::string write_tweaks_json(const std::vector<Tweak>& tweaks);

// The command `tweak_catalog`.
JsonText tweak_catalog(platform::Platform& os, HardwareCache& hardware);

}  // namespace vantrel

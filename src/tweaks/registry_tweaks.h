// The built-in registry tweaks: the values each one sets and the texts that explain it. Applying
// one writes its values; undoing a registry change is checked against this table.
#pragma once

#include <string>
#include <vector>

#include "tweaks/reg_write.h"

namespace vantrel {

struct RegistryTweak {
    std::string key;  // the tweak's id is "reg:" + key
    std::vector<RegWrite> ops;
    std::string category;
    std::string title;
    std::string what;
    std::string why;
    std::string benefit;
    std::string risk;
    bool admin = false;
    bool reboot = false;
    bool recommended = false;
};

// The seven tweaks, always in the same order, freshly built.
std::vector<RegistryTweak> registry_tweaks();

}  // namespace vantrel

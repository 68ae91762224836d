// One row of the process list: all processes that share a name.
#pragma once

#include <cstdint>
#include <string>

namespace vantrel {

struct ProcessGroup {
    std::string name;
    std::uint32_t count = 0;
    float cpu = 0;  // percent of the whole machine
    std::uint64_t mem_mb = 0;
    std::string class_;  // "protected", "background" or "app" (JSON key "class")
    bool can_close = false;
};

}  // namespace vantrel

// One row of the process table per process name, as the sampler groups it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vantrel {

struct ProcessGroup {
    std::string name;
    std::uint32_t count = 0;
    float cpu = 0;  // percent of the whole machine
    std::uint64_t mem_mb = 0;
    std::string class_;  // "protected", "background" or "app" (JSON key "class")
    bool can_close = false;
};

std::vector<ProcessGroup> clone_process_groups(const std::vector<ProcessGroup>& rows);

// Appends the rows as a JSON array.
void write_process_groups_json(const std::vector<ProcessGroup>& rows, std::string& out);

}  // namespace vantrel

// Process groups: one row per process name, their classification, and ending or
// re-prioritising every process of a name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "platform/platform.h"
#include "state/process_group.h"

namespace vantrel {

// One process as the sampler measured it.
struct ProcessSample {
    std::string name;   // as reported, invalid characters replaced
    float cpu_pct = 0;  // percent of one logical processor (above 100 on a busy machine)
    std::uint64_t resident_bytes = 0;
};

// "protected", "background" or "app" by the process name.
std::string_view classify_process(std::string_view name);

// 1 to 128 bytes of Unicode letters and digits, space, "(", ")", "-", "." and "_".
bool is_valid_process_name(std::string_view name);

// Largest `mem_mb` first; rows with equal memory keep their order.
void sort_groups_by_memory(std::vector<ProcessGroup>& rows);

// Groups the process table by the lower-case name: the 100 rows with most memory, then the
// later rows with at least 1 % CPU, in memory order.
std::vector<ProcessGroup> build_process_groups(const std::vector<ProcessSample>& processes,
                                               std::size_t logical_processors);

// Ends every process with this name (other than the engine's own); answers how many ended.
Result<std::uint32_t> end_process(platform::Platform& os, std::string_view name);

// Sets the priority class ("idle", "belownormal", "normal", "abovenormal", "high") of every
// process with this name; answers how many were changed.
Result<std::uint32_t> set_process_priority(platform::Platform& os, std::string_view name,
                                           std::string_view priority);
// The script that gives every process of a name (without ".exe") a Windows priority class
// ("High") and prints how many took it.
std::string priority_script(std::string_view name, std::string_view priority_class);

}  // namespace vantrel

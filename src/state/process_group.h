// One row of the process table per process name, as the sampler groups it.
#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <type_traits>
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

template <class R, class V>
requires std::same_as<std::remove_const_t<R>, ProcessGroup>
void for_each_field(R& r, V&& v) {
    v("name", r.name);
    v("count", r.count);
    v("cpu", r.cpu);
    v("mem_mb", r.mem_mb);
    v("class", r.class_);
    v("can_close", r.can_close);
}

std::vector<ProcessGroup> clone_process_groups(const std::vector<ProcessGroup>& rows);

// Appends the rows as a JSON array (a CPU share that is not finite as null).
void write_process_groups_json(const std::vector<ProcessGroup>& rows, std::string& out);

}  // namespace vantrel

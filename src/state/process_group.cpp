#include "state/process_group.h"

#include "core/json.h"

namespace vantrel {

std::vector<ProcessGroup> clone_process_groups(const std::vector<ProcessGroup>& rows) {
    return rows;
}

void write_process_groups_json(const std::vector<ProcessGroup>& rows, std::string& out) {
    JsonWriter w;
    w.begin_array();
    for (const auto& g : rows) {
        w.begin_object();
        w.field("name", g.name);
        w.key("count").u64(g.count);
        w.key("cpu").f32(g.cpu);
        w.key("mem_mb").u64(g.mem_mb);
        w.field("class", g.class_);
        w.key("can_close").boolean(g.can_close);
        w.end_object();
    }
    w.end_array();
    out += w.text();
}

}  // namespace vantrel

#include "state/process_group.h"

#include "core/record_json.h"

namespace vantrel {

std::vector<ProcessGroup> clone_process_groups(const std::vector<ProcessGroup>& rows) {
    return rows;
}

void write_process_groups_json(const std::vector<ProcessGroup>& rows, std::string& out) {
    record_json::append_json(out, rows);
}

}  // namespace vantrel

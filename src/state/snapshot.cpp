#include "state/snapshot.h"

#include "core/record_json.h"

namespace vantrel {

Snapshot clone_snapshot(const Snapshot& s) {
    return s;
}

void write_snapshot_json(const Snapshot& s, std::string& out) {
    record_json::append_json(out, s);
}

}  // namespace vantrel

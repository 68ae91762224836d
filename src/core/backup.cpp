/*
 * Turns a `Backup` into its stored JSON text and back through the record layer.
 */
#include "core/backup.h"

namespace vantrel {

std::string write_backup_json(const Backup& b) {
    return record_json::to_json(b);
}

Result<Backup> parse_backup(std::string_view text) {
    return record_json::from_json<Backup>(text);
}

}  // namespace vantrel

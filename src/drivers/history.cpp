#include "drivers/history.h"

#include "core/timefmt.h"

namespace vantrel {

Status log_driver_action(Db& db, platform::Platform& os, std::string_view device,
                         std::string_view action, std::string_view detail) {
    auto st = db.prepare("INSERT INTO driver_history(at,device,action,detail) VALUES(?1,?2,?3,?4)");
    if (!st) return std::move(st).take_error();
    const std::string at = local_now_rfc3339(os);
    for (auto s : {st->bind_text(1, at), st->bind_text(2, device), st->bind_text(3, action),
                   st->bind_text(4, detail)}) {
        if (!s) return s;
    }
    auto done = st->execute();
    if (!done) return std::move(done).take_error();
    return {};
}

Result<std::vector<DriverHistoryRow>> driver_history(Database& database) {
    auto db = database.lock();
    auto st = db->prepare(
        "SELECT id,at,device,action,detail FROM driver_history ORDER BY id DESC LIMIT 200");
    if (!st) return std::move(st).take_error();
    std::vector<DriverHistoryRow> rows;
    for (;;) {
        auto more = st->step();
        if (!more) return std::move(more).take_error();
        if (!*more) break;
        DriverHistoryRow r;
        r.id = st->column_i64(0);
        auto text_column = [&](int i) -> std::optional<std::string> { return st->column_text(i); };
        auto at = text_column(1), device = text_column(2), action = text_column(3),
             detail = text_column(4);
        if (!at || !device || !action || !detail) return fail(db->error_message());
        r.at = std::move(*at);
        r.device = std::move(*device);
        r.action = std::move(*action);
        r.detail = std::move(*detail);
        rows.push_back(std::move(r));
    }
    return rows;
}

}  // namespace vantrel

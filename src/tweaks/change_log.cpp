#include "tweaks/change_log.h"

#include <array>
#include <string>
#include <string_view>

namespace vantrel {

namespace {

constexpr const char* kNewestRows =
    "SELECT id,tweak_id,title,backup,applied_at,restored_at FROM changes ORDER BY id DESC LIMIT "
    "500";
constexpr const char* kChain =
    "SELECT id,tweak_id,title,backup,applied_at,prev_hash,hash FROM changes ORDER BY id ASC";

// A text column that may not be null.
Result<std::string> text_column(const Stmt& stmt, int index, std::string_view name) {
    auto v = stmt.column_text(index);
    if (!v) {
        return fail("Invalid column type Null at index: " + std::to_string(index) +
                    ", name: " + std::string(name));
    }
    return std::move(*v);
}

}  // namespace

Result<std::vector<ChangeLogEntry>> change_log(Database& db) {
    auto conn = db.lock();
    auto stmt = conn->prepare(kNewestRows);
    if (!stmt) return std::move(stmt).take_error();
    static constexpr std::array<std::string_view, 4> kTexts = {"tweak_id", "title", "backup",
                                                               "applied_at"};
    std::vector<ChangeLogEntry> rows;
    for (;;) {
        auto row = stmt->step();
        if (!row) return std::move(row).take_error();
        if (!*row) break;
        ChangeLogEntry e;
        e.id = stmt->column_i64(0);
        std::string* fields[] = {&e.tweak_id, &e.title, &e.backup, &e.applied_at};
        for (std::size_t i = 0; i < kTexts.size(); ++i) {
            auto v = text_column(*stmt, static_cast<int>(i) + 1, kTexts[i]);
            if (!v) return std::move(v).take_error();
            *fields[i] = std::move(*v);
        }
        e.restored_at = stmt->column_text(5);
        rows.push_back(std::move(e));
    }
    return rows;
}

Result<std::optional<std::int64_t>> verify_log(Database& db) {
    auto conn = db.lock();
    auto stmt = conn->prepare(kChain);
    if (!stmt) return std::move(stmt).take_error();
    static constexpr std::array<std::string_view, 6> kNames = {"tweak_id",   "title",     "backup",
                                                               "applied_at", "prev_hash", "hash"};
    std::string expected;
    for (;;) {
        auto row = stmt->step();
        if (!row) return std::move(row).take_error();
        if (!*row) return std::optional<std::int64_t>();
        const std::int64_t id = stmt->column_i64(0);
        std::array<std::string, 6> t;
        for (std::size_t i = 0; i < t.size(); ++i) {
            auto v = text_column(*stmt, static_cast<int>(i) + 1, kNames[i]);
            if (!v) return std::move(v).take_error();
            t[i] = std::move(*v);
        }
        const auto& [tweak_id, title, backup, applied_at, prev_hash, hash] = t;
        if (prev_hash != expected) return std::optional<std::int64_t>(id);
        if (change_hash(prev_hash, tweak_id, title, backup, applied_at) != hash) {
            return std::optional<std::int64_t>(id);
        }
        expected = hash;
    }
}

}  // namespace vantrel

// The engine's start-up on the real Windows backend: the data folder under a profile whose name
// is not ASCII, the former release's database copied in once, SQLite on that path, local times.
#include <gtest/gtest.h>

#include <fstream>

#include "child.h"
#include "core/settings.h"
#include "core/store.h"
#include "core/timefmt.h"

namespace vantrel::wintest {
namespace {

namespace fs = std::filesystem;

class WinCore : public NonAsciiProfileTest {};

TEST_F(WinCore, DataFolderAndDatabaseUnderANonAsciiProfile) {
    // The former release's database, with a last-write time of its own.
    fs::create_directories(base / "QuellVane");
    std::ofstream(base / "QuellVane" / "quell-vane.db", std::ios::binary) << "";
    const auto past =
        fs::last_write_time(base / "QuellVane" / "quell-vane.db") - std::chrono::hours(72);
    fs::last_write_time(base / "QuellVane" / "quell-vane.db", past);

    const fs::path data = data_dir(os);
    EXPECT_EQ(data, base / "Vantrel");
    ASSERT_TRUE(fs::is_directory(data));
    ASSERT_TRUE(fs::exists(data / "vantrel.db"));
    EXPECT_EQ(fs::last_write_time(data / "vantrel.db"), past);

    {
        auto db = open_database(data);
        ASSERT_TRUE(db.ok()) << db.error();
        ASSERT_TRUE(settings_set(*db, "auto_profile", "Jos\xc3\xa9").ok());
    }
    // A later start keeps the database and its rows.
    std::ofstream(base / "QuellVane" / "quell-vane.db", std::ios::binary) << "changed";
    EXPECT_EQ(data_dir(os), data);
    auto db = open_database(data);
    ASSERT_TRUE(db.ok()) << db.error();
    EXPECT_EQ(settings_get(*db, "auto_profile"), "Jos\xc3\xa9");
}

// The Windows tests run in the zone UTC-09:30, all year (scripts/wine-run.sh sets it).
TEST_F(WinCore, LocalTimesCarryTheSystemsOffset) {
    const std::string t = local_now_rfc3339(os);
    ASSERT_EQ(t.size(), 25u) << t;  // 2026-12-21T08:30:00-09:30
    EXPECT_EQ(t.substr(19), "-09:30") << t;
    // The clock read moments later, written with that fixed offset, says the same (or a second
    // later).
    const auto now = os.now();
    const std::chrono::seconds zone = -std::chrono::minutes(570);
    EXPECT_TRUE(t == format_rfc3339(now, zone) ||
                t == format_rfc3339(now - std::chrono::seconds(1), zone))
        << t;
}

}  // namespace
}  // namespace vantrel::wintest

/*
 * Checks how a System Restore point is requested, confirmed and recorded on a simulated machine. A
 * free-text reason is reduced to a description, an elevated script turns on protection for the
 * drive and asks for the point, and success counts only if a new point with that description is
 * really there. A point that was made leads to a row in the change log, joined by a note about
 * protection while no such note is open. Refusals and errors leave the log without new rows, and
 * the tests compare points, rows and prompts to show it.
 */
#include "tweaks/restore_point.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/changelog.h"
#include "platform/simwin/system_restore.h"
#include "support/engine.h"
#include "tweaks/change_log.h"

namespace vantrel {
namespace {

using namespace std::chrono_literals;

// Compared in full where it is the whole error, and searched for where the elevated engine's
// script reports it within a longer text.
constexpr std::string_view kNotCreated =
    "Windows no creo el punto (limite de frecuencia de 24 h o Proteccion del sistema "
    "desactivada).";
// Holds neither quotes nor backslashes, so note_row can paste it into JSON without escaping. An
// edit that adds one would need escaping there.
constexpr std::string_view kNote =
    "La Proteccion del sistema (puntos de restauracion) se activo para poder crear el punto. "
    "Es recomendable dejarla activa; si quieres desactivarla: Panel de control > Sistema > "
    "Proteccion del sistema.";

// The limit covers the cleaned reason and not the "Vantrel: " prefix, so a full description is 60
// characters longer than the prefix.
TEST(RestorePointDescription, KeepsLettersDigitsAndBlanksUpTo60) {
    const std::string letters80(80, 'a');
    struct Case {
        std::string reason;
        std::string description;
    };
    // The limit counts characters, not bytes: after 59 letters one "é" of two bytes still fits and
    // the second is cut. Filtering comes before counting, so 70 hyphens take no room. Blanks are
    // not trimmed, which leaves one at the end of "abcd e f g ", and "551.86" closes up to
    // "55186".
    const Case cases[] = {
        {"Manual", "Vantrel: Manual"},
        {"", "Vantrel: "},
        {"Optimize: My #PC!", "Vantrel: Optimize My PC"},
        {"Instalacion de driver 551.86", "Vantrel: Instalacion de driver 55186"},
        {letters80, "Vantrel: " + std::string(60, 'a')},
        // Accented letters and other scripts' letters and digits count, one each.
        {"Configuración ñandú ÅÖ", "Vantrel: Configuración ñandú ÅÖ"},
        {"Ωμέγα ٣٤ 日本", "Vantrel: Ωμέγα ٣٤ 日本"},
        {std::string(59, 'b') + "éé", "Vantrel: " + std::string(59, 'b') + "é"},
        // Only U+0020 is a blank here; quotes, controls and symbols go.
        {"a\tb\nc\u00A0d 'e' \"f\" ;g$ 😀", "Vantrel: abcd e f g "},
        // Characters dropped do not count towards the 60.
        {std::string(70, '-') + std::string(61, 'z'), "Vantrel: " + std::string(60, 'z')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        EXPECT_EQ(restore_point_description(c.reason), c.description);
    }
}

class RestorePoints : public testing::SimEngine {
  protected:
    // The compared part of a log row. The time and the hashes are left out because they differ
    // from run to run; the defaulted operator lets whole vectors be compared.
    struct Row {
        std::string tweak_id, title, backup;
        bool operator==(const Row&) const = default;
    };
    // Reads the table directly in order of insertion, oldest first, the reverse of what change_log
    // returns.
    std::vector<Row> rows() {
        auto conn = state.db.lock();
        auto s = conn->prepare("SELECT tweak_id,title,backup FROM changes ORDER BY id");
        std::vector<Row> out;
        while (*s->step()) {
            out.push_back({*s->column_text(0), *s->column_text(1), *s->column_text(2)});
        }
        return out;
    }
    Result<std::string> create(const std::string& reason) {
        return create_restore_point(machine, engine.elevation, state.db, reason);
    }
    // Reads what the simulated Windows holds, apart from the log, so a test can tell a point that
    // was made from one that was recorded.
    std::vector<std::string> descriptions() {
        std::vector<std::string> out;
        for (const auto& p : simwin::restore_points(machine)) out.push_back(p.description);
        return out;
    }
    static Row point_row(const std::string& description) {
        return {"restore_point", description, R"({"kind":"Note"})"};
    }
    // The drive appears in the title alone; the text of the note is the same for any drive.
    static Row note_row(const std::string& drive) {
        return {"note:system_protection", "Proteccion del sistema activada en " + drive,
                R"({"kind":"Note","text":")" + std::string(kNote) + R"("})"};
    }
};

TEST_F(RestorePoints, APointIsMadeWithOnePromptAndRecordedWithTheProtectionNote) {
    // Protection starts switched off, so the request has to turn it on before a point can be made.
    ASSERT_EQ(simwin::restore_protection(machine, "C:"), false);
    auto r = create("Optimize My PC");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, "Vantrel: Optimize My PC");
    // Turning on protection and making the point share this one prompt.
    EXPECT_EQ(machine.prompt_count(), 1);
    EXPECT_EQ(simwin::restore_protection(machine, "C:"), true);
    EXPECT_EQ(descriptions(), std::vector<std::string>{"Vantrel: Optimize My PC"});
    // The point is recorded before the note.
    EXPECT_EQ(rows(), (std::vector<Row>{point_row("Vantrel: Optimize My PC"), note_row("C:")}));
    EXPECT_EQ(verify_log(state.db).value(), std::nullopt);
}

// Without the throttle every request makes a point; the note is written while none is open.
TEST_F(RestorePoints, EveryPointHasItsRowAndTheNoteComesOnceWhileOpen) {
    simwin::set_restore_throttle(machine, false);
    ASSERT_TRUE(create("Manual").ok());
    ASSERT_TRUE(create("Manual").ok());
    EXPECT_EQ(descriptions(), (std::vector<std::string>{"Vantrel: Manual", "Vantrel: Manual"}));
    // Two points but one note: the second request finds the first note still open and adds just
    // its own row.
    EXPECT_EQ(rows(), (std::vector<Row>{point_row("Vantrel: Manual"), note_row("C:"),
                                        point_row("Vantrel: Manual")}));
    EXPECT_EQ(machine.prompt_count(), 2);

    // Once the note has been marked restored, the next point writes a new one.
    {
        // The block releases the connection before the next request, which needs the same
        // database.
        auto conn = state.db.lock();
        ASSERT_TRUE(conn->exec("UPDATE changes SET restored_at='2025-03-01T15:00:00+01:00' "
                               "WHERE tweak_id='note:system_protection'")
                        .ok());
    }
    ASSERT_TRUE(create("Instalacion de driver").ok());
    // Three rows from before plus a point and a new note make five.
    EXPECT_EQ(rows().size(), 5u);
    EXPECT_EQ(rows().back(), note_row("C:"));
    // Marking the old note restored did not break the chain, as restored_at is not hashed.
    EXPECT_EQ(verify_log(state.db).value(), std::nullopt);
}

// What System Restore holds before the request, and whether a new point comes of it: only a
// point made now and bearing exactly this description passes.
TEST_F(RestorePoints, APointWindowsDidNotMakeIsRefusedAndNothingIsRecorded) {
    struct Case {
        std::string what;
        std::vector<std::pair<std::string, std::chrono::hours>> earlier;  // description, age
        bool throttle;
        std::string reason;
        bool made;
    };
    // The second case is the telling one: a point with the very same description exists, but it is
    // an hour old, so matching by description alone would report a success. With two earlier
    // points the recent one decides, and at 25 hours the limit of 24 has passed.
    const Case cases[] = {
        {"our own point of an hour ago, another reason",
         {{"Vantrel: Manual", 1h}},
         true,
         "Optimize My PC",
         false},
        {"our own point of an hour ago, the same reason",
         {{"Vantrel: Manual", 1h}},
         true,
         "Manual",
         false},
        {"another program's point of an hour ago", {{"Windows Update", 1h}}, true, "Manual", false},
        {"a point of yesterday and one of an hour ago",
         {{"Vantrel: Manual", 30h}, {"Windows Update", 1h}},
         true,
         "Manual",
         false},
        {"our own point of 25 hours ago", {{"Vantrel: Manual", 25h}}, true, "Manual", true},
        {"an hour ago, the throttle off", {{"Vantrel: Manual", 1h}}, false, "Manual", true},
        {"no point before", {}, true, "Manual", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Directory, machine and database are new for each case, so the points listed in it are
        // the whole history the throttle sees.
        testing::TempDir dir;
        simwin::SimMachine m(dir.path() / "sim");
        AppState st{std::make_shared<LiveState>(), open_database(data_dir(m)).value(), "", false};
        Elevation elevation;
        simwin::set_restore_throttle(m, c.throttle);
        for (const auto& [description, age] : c.earlier)
            simwin::add_restore_point(m, description, age);
        // Counted after the earlier points are added, so that a difference can come from the
        // request alone.
        const auto before = simwin::restore_points(m).size();

        auto r = create_restore_point(m, elevation, st.db, c.reason);
        EXPECT_EQ(simwin::restore_points(m).size(), before + (c.made ? 1 : 0));
        auto log = change_log(st.db);
        ASSERT_TRUE(log.ok());
        if (c.made) {
            ASSERT_TRUE(r.ok()) << r.error();
            EXPECT_EQ(simwin::restore_points(m).back().description, "Vantrel: " + c.reason);
            // The point and the protection note, two rows.
            EXPECT_EQ(log->size(), 2u);
        } else {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error(), kNotCreated);
            EXPECT_TRUE(log->empty());
        }
    }
}

// A failed request is compared with a snapshot of the log taken before it, id by id.
TEST_F(RestorePoints, ASecondPointWithin24HoursFailsAndLeavesTheLogAsItWas) {
    ASSERT_TRUE(create("Manual").ok());
    const auto log = change_log(state.db).value();
    auto again = create("Manual");
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error(), kNotCreated);
    EXPECT_EQ(simwin::restore_points(machine).size(), 1u);
    const auto after = change_log(state.db).value();
    ASSERT_EQ(after.size(), log.size());
    for (std::size_t i = 0; i < log.size(); ++i) EXPECT_EQ(after[i].id, log[i].id);
    // The second request also asked for consent: the throttle shows itself after the prompt, not
    // before it.
    EXPECT_EQ(machine.prompt_count(), 2);
}

TEST_F(RestorePoints, ARefusedPromptIsTheElevationErrorAndNothingIsMadeOrRecorded) {
    machine.set_consent(simwin::Consent::Refuse);
    auto r = create("Manual");
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(
        r.error().starts_with("Operacion con permisos de administrador cancelada o fallida. "))
        << r.error();
    EXPECT_EQ(machine.prompt_count(), 1);
    EXPECT_TRUE(rows().empty());
    EXPECT_TRUE(simwin::restore_points(machine).empty());
    // Protection is switched on by the elevated part, so a refusal leaves it off.
    EXPECT_EQ(simwin::restore_protection(machine, "C:"), false);
}

TEST_F(RestorePoints, WindowsErrorsReachTheUserUnchanged) {
    // The failure text is the simulated Windows' own, and it comes back without a prefix or a
    // translation.
    simwin::set_restore_failure(machine, "El servicio de instantaneas de volumen no responde.");
    auto r = create("Manual");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "El servicio de instantaneas de volumen no responde.");
    EXPECT_TRUE(rows().empty());

    // Once the cause is gone the same engine succeeds, so the failed attempt did not use up the
    // 24-hour allowance.
    simwin::set_restore_failure(machine, std::nullopt);
    ASSERT_TRUE(create("Manual").ok());
}

// Holding the rights already changes how the script is run, not what is recorded: a point and a
// note, as with a prompt.
TEST_F(RestorePoints, AnEngineRunningAsAdministratorAsksNoConsent) {
    machine.set_elevated(true);
    auto r = create("Manual");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(machine.prompt_count(), 0);
    EXPECT_EQ(rows().size(), 2u);

    // The script's own refusal, in place: the error names the throttle.
    auto again = create("Manual");
    ASSERT_FALSE(again.ok());
    EXPECT_NE(again.error().find(kNotCreated), std::string::npos) << again.error();
    EXPECT_EQ(rows().size(), 2u);
}

// The drive is SystemDrive when it is a letter and a colon; the note names it.
TEST_F(RestorePoints, TheDriveComesFromSystemDriveWhenItIsTwoBytes) {
    struct Case {
        std::optional<std::string> system_drive;
        std::string drive;
    };
    // Length rules out "D:\" with three bytes, "D" with one and the empty text, and all three fall
    // back to C:, as does an unset variable. "e:" is kept in lower case.
    const Case cases[] = {
        {std::nullopt, "C:"}, {"D:\\", "C:"}, {"D", "C:"}, {"", "C:"}, {"D:", "D:"}, {"e:", "e:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.system_drive.value_or("<unset>"));
        machine.set_env("SystemDrive", c.system_drive);
        EXPECT_EQ(restore_point_drive(machine), c.drive);
    }

    // A second protected drive: its protection is turned on, but Windows makes points only
    // while the system drive is protected.
    simwin::set_restore_protection(machine, "D:", false);
    // The drive is read from the environment at the time of the request, so setting it here is
    // enough.
    machine.set_env("SystemDrive", "D:");
    auto r = create("Manual");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), kNotCreated);
    // The request failed, but the change it made to the drive's protection stays.
    EXPECT_EQ(simwin::restore_protection(machine, "D:"), true);
    EXPECT_EQ(simwin::restore_protection(machine, "C:"), false);

    // D: is still protected from the failed attempt, and the note is written all the same: it
    // depends on whether one is open in the log, not on protection having been off just before.
    simwin::set_restore_protection(machine, "C:", true);
    ASSERT_TRUE(create("Manual").ok());
    EXPECT_EQ(rows(), (std::vector<Row>{point_row("Vantrel: Manual"), note_row("D:")}));

    // A drive the machine does not have is Windows' error.
    machine.set_env("SystemDrive", "Q:");
    // The point made just above would otherwise be reason enough to refuse, so the throttle is
    // lifted to leave the unknown drive as the cause.
    simwin::set_restore_throttle(machine, false);
    auto q = create("Manual");
    ASSERT_FALSE(q.ok());
    EXPECT_EQ(q.error(), "The drive 'Q:\\' is not a valid fixed drive.");
}

TEST_F(RestorePoints, ALogThatRefusesWritesLeavesThePointAndItsAnswer) {
    {
        auto conn = state.db.lock();
        // The trigger aborts each insert into the table while reading still works, so the log can
        // be checked afterwards.
        ASSERT_TRUE(conn->exec("CREATE TRIGGER no_rows BEFORE INSERT ON changes BEGIN SELECT "
                               "RAISE(ABORT, 'read-only'); END")
                        .ok());
    }
    auto r = create("Manual");
    // The point exists by the time the log is written, so a log that fails does not turn the
    // answer into an error.
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, "Vantrel: Manual");
    EXPECT_EQ(descriptions(), std::vector<std::string>{"Vantrel: Manual"});
    EXPECT_TRUE(rows().empty());
}

}  // namespace
}  // namespace vantrel

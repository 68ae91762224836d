// The one list of the modules' registrations also fills the change log's restore table: each
// kind of backup reaches the undo of the module whose changes leave it.
#include "app/commands.h"

#include <gtest/gtest.h>

#include "core/changelog.h"
#include "core/store.h"
#include "platform/simwin/machine.h"
#include "support/engine.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

// Not the SimEngine fixture, which fills the table itself: run alone (as ctest runs every test),
// only register_all_commands fills it here.
TEST(RestoreTable, EveryKindReachesTheUndoOfItsModule) {
    testing::TempDir tmp;
    simwin::SimMachine machine{tmp.path() / "sim"};
    testing::RecordingApp app;
    AppState state{std::make_shared<LiveState>(), open_database(data_dir(machine)).value(),
                   "competitive", false};
    Engine engine{machine, app, state, {}, {}, {}};
    Dispatcher d([](std::function<void()> task) { task(); });
    register_all_commands(d, engine);

    auto conn = state.db.lock();
    const UndoRequest request{machine, engine.elevation, conn, "other"};
    // Each backup is one its module refuses before it changes anything.
    const std::pair<Backup, std::string> cases[] = {
        {backup::Reg{}, "Respaldo de registro con identificador invalido"},
        {backup::Startup{"x", std::nullopt, std::nullopt, std::nullopt},
         "Respaldo de inicio no valido"},
        {backup::Service{"NoSuchService", "auto"}, "Servicio fuera del catalogo permitido"},
        {backup::Power{"not-a-guid"}, "GUID de plan invalido"},
        {backup::GameConfig{}, "Respaldo de configuracion no valido"},
        {backup::PerfGroup{"user"}, "Respaldo no valido"},
        {backup::Note{"Solo una nota"}, "Solo una nota"},
    };
    for (const auto& [backup, error] : cases) {
        SCOPED_TRACE(error);
        const Status undone = undo_backup(request, backup);
        ASSERT_FALSE(undone);
        EXPECT_EQ(undone.error(), error);
    }
}

}  // namespace
}  // namespace vantrel

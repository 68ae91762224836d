// Setting a service's start type through the elevated script on the simulated machine.
#include "tweaks/service_start.h"

#include <gtest/gtest.h>

#include "core/programs.h"
#include "platform/simwin/machine.h"
#include "platform/simwin/services.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

// The tests build a Set-Service script, run it through run_powershell_elevated and read the
// service back from the simulated machine. This helper fetches the list anew on each call, so it
// shows the state after the script. A missing service fails the test but still returns an empty
// record, which lets the remaining checks run.
simwin::SimService service(simwin::SimMachine& m, std::string_view name) {
    for (const auto& s : simwin::sim_services(m)) {
        if (s.name == name) return s;
    }
    ADD_FAILURE() << name << " is not installed";
    return {};
}

TEST(SetServiceStart, TheScriptText) {
    EXPECT_EQ(set_service_start_script("Fax", "Manual"),
              "Set-Service -Name 'Fax' -StartupType Manual");
    // Inside a single-quoted PowerShell string, two quotes stand for one, so the name a'b stays a
    // single argument.
    EXPECT_EQ(set_service_start_script("a'b", "Disabled"),
              "Set-Service -Name 'a''b' -StartupType Disabled");
}

// Each start type becomes Windows' start mode word; the delayed start and the state stay.
TEST(SetServiceStart, StartTypesThroughOneConsentPrompt) {
    testing::TempDir tmp;
    simwin::SimMachine m(tmp.path());
    Elevation elevation;
    const std::pair<const char*, const char*> cases[] = {
        {"Manual", "Manual"}, {"Disabled", "Disabled"}, {"Automatic", "Auto"}};
    int prompts = 0;
    for (const auto& [type, mode] : cases) {
        SCOPED_TRACE(type);
        ASSERT_TRUE(
            run_powershell_elevated(m, elevation, set_service_start_script("MapsBroker", type)));
        EXPECT_EQ(m.prompt_count(), ++prompts);
        const auto s = service(m, "MapsBroker");
        EXPECT_EQ(s.start_mode, mode);
        EXPECT_TRUE(s.delayed);
        EXPECT_EQ(s.state, "Stopped");
    }
}

TEST(SetServiceStart, RefusedPromptsAndUnknownServicesChangeNothing) {
    testing::TempDir tmp;
    simwin::SimMachine m(tmp.path());
    Elevation elevation;
    // After a refusal the service must still have the mode it started with, so the script cannot
    // have run.
    m.set_consent(simwin::Consent::Refuse);
    EXPECT_FALSE(run_powershell_elevated(m, elevation, set_service_start_script("Fax", "Manual")));
    EXPECT_EQ(service(m, "Fax").start_mode, "Auto");

    m.set_consent(simwin::Consent::Accept);
    // Consent is given this time and RetailDemo is not installed, so the error is the script's own
    // and reaches the caller unchanged.
    const auto r =
        run_powershell_elevated(m, elevation, set_service_start_script("RetailDemo", "Manual"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Cannot find any service with service name 'RetailDemo'.");
}

}  // namespace
}  // namespace vantrel

// The optional services: the strict reader of the query's output, and the query on the
// simulated machine.
#include "monitor/services.h"

#include <gtest/gtest.h>

#include "platform/simwin/machine.h"
#include "platform/simwin/services.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

// The reader is all or nothing: malformed text, one wrong element or trailing text gives no rows.
// That is also the result for a valid empty array, so a caller cannot tell bad output from a
// machine without these services.
TEST(ServicesJson, FormsThatReadAndFormsThatGiveNothing) {
    const ServiceItem fax{"Fax", "Fax", "Manual", "Stopped"};
    const ServiceItem geo{"lfsvc", "Servicio de geolocalizaci\u00f3n", "Auto", "Running"};
    struct Case {
        const char* name;
        std::string text;
        std::vector<ServiceItem> rows;
    };
    // Objects are matched by key, arrays by position: name, display, start mode, state.
    const Case cases[] = {
        {"objects, keys in any order",
         R"([{"state":"Stopped","name":"Fax","start_mode":"Manual","display":"Fax"},)"
         R"({"display":"Servicio de geolocalizaci\u00f3n","start_mode":"Auto","state":"Running","name":"lfsvc"}])",
         {fax, geo}},
        {"arrays of four strings", R"([["Fax","Fax","Manual","Stopped"]])", {fax}},
        {"other keys ignored",
         R"([{"name":"Fax","display":"Fax","start_mode":"Manual","state":"Stopped","x":1}])",
         {fax}},
        {"blanks around",
         "\r\n [{\"name\":\"Fax\",\"display\":\"Fax\",\"start_mode\":\"Manual\","
         "\"state\":\"Stopped\"}] \r\n",
         {fax}},
        {"none", "[]", {}},
        {"nothing", "", {}},
        {"only blanks", " \r\n", {}},
        {"a single object",
         R"({"name":"Fax","display":"Fax","start_mode":"Manual","state":"Stopped"})",
         {}},
        {"a key missing", R"([{"name":"Fax","display":"Fax","start_mode":"Manual"}])", {}},
        {"a value not a string",
         R"([{"name":"Fax","display":"Fax","start_mode":2,"state":"Stopped"}])",
         {}},
        {"a null value",
         R"([{"name":"Fax","display":null,"start_mode":"Manual","state":"Stopped"}])",
         {}},
        {"a short array", R"([["Fax","Fax","Manual"]])", {}},
        {"one bad element spoils all",
         R"([["Fax","Fax","Manual","Stopped"],{"name":"lfsvc"}])",
         {}},
        {"text after the array", R"([["Fax","Fax","Manual","Stopped"]] x)", {}},
        {"not JSON", "Get-CimInstance : Acceso denegado", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_services_json(c.text), c.rows) << c.name;
    }
}

TEST(ServicesJson, WritesTheFourKeysInOrder) {
    std::string out;
    write_services_json({{"Fax", "Fax", "Auto", "Stopped"}}, out);
    // Compared as text rather than parsed back, because parsing would hide a change in the order
    // of the keys.
    EXPECT_EQ(out, R"([{"name":"Fax","display":"Fax","start_mode":"Auto","state":"Stopped"}])");
}

class ListServices : public ::testing::Test {
  protected:
    testing::TempDir tmp;
    // Declared after tmp, so the folder exists before the machine is built and is removed only
    // after the machine is gone.
    simwin::SimMachine m{tmp.path() / "sim"};
};

// A new machine: four of the six installed, Fax and MapsBroker automatic; services outside
// the six never listed.
TEST_F(ListServices, ANewMachine) {
    const auto rows = list_services(m);
    std::vector<std::string> names;
    for (const auto& r : rows) names.push_back(r.name + " " + r.start_mode);
    EXPECT_EQ(names, (std::vector<std::string>{"Fax Auto", "lfsvc Manual", "MapsBroker Auto",
                                               "PhoneSvc Manual"}));
    // Row 1 is lfsvc; its accented display name must come through the query unchanged.
    EXPECT_EQ(rows.at(1).display, "Servicio de geolocalizaci\u00f3n");
}

TEST_F(ListServices, OnlyTheInstalledInTheirOrderOrNothingOnBadOutput) {
    // Spooler is outside the six and drops out. The other two keep the order given here, not the
    // alphabetical one, and the quotes and markup characters in the display name must survive the
    // trip through the query's text.
    simwin::set_sim_services(m, {{"PhoneSvc", "Servicio telef\u00f3nico", "Disabled", "Stopped"},
                                 {"Spooler", "Cola", "Auto", "Running"},
                                 {"lfsvc", "Geo 'x' <y> & z", "Boot", "Running"}});
    const auto rows = list_services(m);
    EXPECT_EQ(rows, (std::vector<ServiceItem>{
                        {"PhoneSvc", "Servicio telef\u00f3nico", "Disabled", "Stopped"},
                        {"lfsvc", "Geo 'x' <y> & z", "Boot", "Running"}}));

    // Setting the services replaces the previous list, so neither PhoneSvc nor lfsvc may remain.
    simwin::set_sim_services(m, {});
    EXPECT_TRUE(list_services(m).empty());

    simwin::set_services_query_output(m, "WARNING: algo\r\n[]");
    EXPECT_TRUE(list_services(m).empty());
}

}  // namespace
}  // namespace vantrel

// `sources` and `doctor` list the built-in sources of the table, in its order.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.hpp"
#include "json/json.hpp"
#include "sources/catalogue.hpp"

namespace {

using wendlow::json::Json;
using wendlow::json::parse_json;
using wendlow::testing::Sandbox;

std::vector<std::string> source_names(const Json& rows) {
    std::vector<std::string> names;
    for (const Json& row : rows.items) names.push_back(row.find("source")->text);
    return names;
}

TEST(SourceTableCli, SourcesAndDoctorListTheTablesNamesInOrder) {
    const std::vector<std::string> table(wendlow::sources::SOURCE_NAMES.begin(),
                                         wendlow::sources::SOURCE_NAMES.end());
    Sandbox box;
    const auto listed = box.run({"sources", "--json", "--home", box.home()});
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(source_names(parse_json(listed.out)), table);

    const auto doctor =
        box.run({"--db", box.path("db/index.sqlite"), "doctor", "--home", box.home(), "--json"});
    ASSERT_EQ(doctor.status, 0) << doctor.err;
    EXPECT_EQ(source_names(*parse_json(doctor.out).find("sources")), table);
}

}  // namespace

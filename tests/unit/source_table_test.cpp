// The table of built-in sources is the only list of them: the names, the
// reserved profile names, the tool server's source filter and the resume
// commands all come from its rows.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "mcp/tools.hpp"
#include "present/resume_command.hpp"
#include "sources/builtin_sources.hpp"
#include "sources/catalogue.hpp"

namespace sources = wendlow::sources;

namespace {

std::vector<std::string> table_names() {
    std::vector<std::string> names;
    for (const sources::BuiltinSource& source : sources::BUILTIN_SOURCES) names.emplace_back(source.name);
    return names;
}

}  // namespace

TEST(SourceTable, EveryListOfSourcesIsTheTables) {
    const std::vector<std::string> names = table_names();
    // Vectors compare element by element, so the order of the rows must match as well as the
    // names.
    EXPECT_EQ(std::vector<std::string>(sources::SOURCE_NAMES.begin(), sources::SOURCE_NAMES.end()), names);
    EXPECT_EQ(
        std::vector<std::string>(sources::DEFAULT_SOURCE_NAMES.begin(), sources::DEFAULT_SOURCE_NAMES.end()),
        names);

    std::set<std::string> reserved(names.begin(), names.end());
    // "custom" has no row in the table, yet no profile may take it as a name.
    reserved.insert("custom");
    EXPECT_EQ(sources::reserved_source_names(), reserved);

    std::string listed;
    // Each name brings its own separator, so the fixed ending can follow directly: two rows a and
    // b would read "a, b, custom, or a custom profile's name."
    for (const std::string& name : names) listed += name + ", ";
    // The schema is taken from the first tool, so that tool must stay at the front of the list.
    // Holding it in a local keeps what the find calls point to alive.
    const wendlow::json::Json search = wendlow::mcp::tool_descriptions().front().input_schema;
    EXPECT_EQ(search.find("properties")->find("source")->find("description")->text,
              "Only sessions of these sources, separated by commas: " + listed +
                  "custom, or a custom profile's name.");
}

TEST(SourceTable, EveryRowCanBeListedReadAndFoundByItsName) {
    std::set<std::string_view> seen;
    for (const sources::BuiltinSource& source : sources::BUILTIN_SOURCES) {
        // insert reports false in second when the name is already there, so two rows with one name
        // fail here.
        EXPECT_TRUE(seen.insert(source.name).second) << source.name;
        EXPECT_NE(source.list, nullptr) << source.name;
        EXPECT_NE(source.read, nullptr) << source.name;
        // Addresses are compared: the lookup must hand back the table's own row, not a copy, which
        // is also why the loop takes each row by reference.
        EXPECT_EQ(sources::find_builtin_source(source.name), &source);
        EXPECT_EQ(sources::looks_in_project_folders(source.name), source.looks_in_project_folders);
        // A resumable reader is handed out exactly for the rows that set read_from; for the others
        // the result must test as false.
        EXPECT_EQ(static_cast<bool>(sources::builtin_resumable_reader(std::string(source.name))),
                  source.read_from != nullptr)
            << source.name;
        // A command is the agent's words before the id or file.
        const sources::ResumeRule& rule = source.resume;
        EXPECT_EQ(rule.command.empty(), rule.by == sources::ResumeBy::Nothing) << source.name;
        if (!rule.command.empty()) {
            // The id or file is appended with nothing between, so without this space the command
            // and its argument would run together.
            EXPECT_EQ(rule.command.back(), ' ') << source.name;
        }
        EXPECT_EQ(wendlow::present::resumes_by_file(source.name), rule.by == sources::ResumeBy::SessionFile);
        const std::string command = wendlow::present::resume_command_for(std::string(source.name), "s-1", "",
                                                                         "/t/s-1.jsonl", nullptr);
        if (rule.by == sources::ResumeBy::Nothing) {
            EXPECT_EQ(command, "") << source.name;
        }
        // The exact text is compared only for rows that leave session_to_resume unset; there it is
        // the command followed by the file path as passed in.
        if (rule.by == sources::ResumeBy::SessionFile && rule.session_to_resume == nullptr) {
            EXPECT_EQ(command, std::string(rule.command) + "/t/s-1.jsonl");
        }
    }
    // Being reserved doesn't make "custom" a row: looking it up gives null, just like a name
    // nobody knows.
    EXPECT_EQ(sources::find_builtin_source("custom"), nullptr);
    EXPECT_EQ(sources::find_builtin_source("vim"), nullptr);
}

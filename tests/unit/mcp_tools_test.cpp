// wendlow's tools as the server lists and runs them, on a private empty home
// and index; the same answers as the commands' JSON are checked end to end.

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "../support/scoped_env.hpp"
#include "../support/temp_dir.hpp"
#include "json/json.hpp"
#include "mcp/tools.hpp"
#include "search/session_search.hpp"

namespace {

using wendlow::json::Json;
using wendlow::json::parse_json;
using wendlow::mcp::ToolSpec;

// Points the location variables into `dir` for the life of a test, so that
// no tool reads the machine's own stores.
struct LocationEnvironment {
    explicit LocationEnvironment(const wendlow::testing::TempDir& dir)
        : home("HOME", dir.path("home")),
          data_home("XDG_DATA_HOME", dir.path("data")),
          config_home("XDG_CONFIG_HOME", dir.path("config")),
          app_data("APPDATA", std::nullopt),
          local_app_data("LOCALAPPDATA", std::nullopt) {}
    wendlow::testing::ScopedEnv home, data_home, config_home, app_data, local_app_data;
};

struct EmptyMachine {
    wendlow::testing::TempDir dir;
    LocationEnvironment environment{dir};
    wendlow::mcp::ServerOptions options{dir.path("data/index.sqlite"), dir.path("config/sources.json"),
                                        dir.path("home")};
    std::vector<ToolSpec> tools = wendlow::mcp::wendlow_tools(options);

    const ToolSpec& tool(const std::string& name) const {
        for (const ToolSpec& t : tools) {
            if (t.name == name) return t;
        }
        throw std::runtime_error("no tool " + name);
    }
};

TEST(McpTools, ListsSixToolsOnlyRefreshWrites) {
    std::vector<std::string> names;
    for (const ToolSpec& tool : wendlow::mcp::tool_descriptions()) {
        names.push_back(tool.name);
        EXPECT_EQ(tool.read_only, tool.name != "refresh") << tool.name;
        EXPECT_EQ(tool.input_schema.find("type")->text, "object") << tool.name;
        EXPECT_FALSE(tool.input_schema.find("additionalProperties")->boolean) << tool.name;
        EXPECT_EQ(tool.output_schema.find("type")->text, "object") << tool.name;
        EXPECT_FALSE(tool.description.empty());
        EXPECT_FALSE(tool.title.empty());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"search", "brief", "resume", "sources", "doctor", "refresh"}));
}

// The search tool's schema tells a client the bound the tool keeps.
TEST(McpTools, SearchLimitSchemaStatesTheBound) {
    for (const ToolSpec& tool : wendlow::mcp::tool_descriptions()) {
        if (tool.name != "search") continue;
        const Json* limit = tool.input_schema.find("properties")->find("limit");
        ASSERT_NE(limit, nullptr);
        EXPECT_EQ(limit->find("maximum")->as_int64().value_or(-1), wendlow::search::MAX_SEARCH_LIMIT);
    }
}

TEST(McpTools, SearchOnAnEmptyMachineIndexesFirstAndFindsNothing) {
    EmptyMachine machine;
    const auto result = machine.tool("search").run(parse_json(R"({"query": "anything"})"));
    ASSERT_FALSE(result.is_error());
    EXPECT_EQ(wendlow::json::to_json_line(result.structured),
              R"({"results": [], "index_checked_at": null, "index_age_seconds": null})");
}

TEST(McpTools, QueryWithoutWordsIsAToolFailure) {
    EmptyMachine machine;
    for (const char* query : {R"({"query": ""})", R"({"query": "?! -- ."})"}) {
        EXPECT_THROW(machine.tool("search").run(parse_json(query)), wendlow::mcp::ToolFailure) << query;
    }
}

TEST(McpTools, UnknownSessionGivesTheCommandsMessage) {
    EmptyMachine machine;
    for (const char* name : {"brief", "resume"}) {
        try {
            machine.tool(name).run(parse_json(R"({"result_id": "codex:nosuch"})"));
            ADD_FAILURE() << name << " did not fail";
        } catch (const wendlow::mcp::ToolFailure& e) {
            EXPECT_STREQ(e.what(), "No session found for codex:nosuch");
        }
    }
}

TEST(McpTools, RefreshOfAnUnknownSourceFailsAndStampsNothing) {
    EmptyMachine machine;
    try {
        machine.tool("refresh").run(parse_json(R"({"source": ["nosuch"]})"));
        ADD_FAILURE() << "refresh did not fail";
    } catch (const wendlow::mcp::ToolFailure& e) {
        EXPECT_STREQ(e.what(), "Unknown source: nosuch. Call sources for the names.");
    }
    const auto report = machine.tool("refresh").run(parse_json(R"({"source": ["codex"], "days": 1})"));
    ASSERT_FALSE(report.is_error());
    EXPECT_EQ(report.structured.find("added")->text, "0");
    EXPECT_EQ(wendlow::json::to_json_line(*report.structured.find("errors")), "[]");
    EXPECT_EQ(report.structured.find("pruned"), nullptr);
    // The doctor's "run: wendlow refresh --prune" is this tool with prune true.
    const auto pruned = machine.tool("refresh").run(parse_json(R"({"prune": true})"));
    ASSERT_FALSE(pruned.is_error());
    EXPECT_EQ(wendlow::json::to_json_line(*pruned.structured.find("pruned")), "{}");
}

// The tools refuse what the commands refuse, with the same words, before
// anything is indexed.
TEST(McpTools, UnknownSourceNegativeDaysAndOverlongQueryAreToolFailures) {
    EmptyMachine machine;
    std::string overlong;
    for (int i = 0; i < 200000; ++i) overlong += "phoenix ";  // 1.6 MB
    Json long_query = Json::object();
    long_query.set("query", Json::string(overlong));
    struct Case {
        const char* tool;
        Json arguments;
        std::string message_start;
    };
    const std::vector<Case> cases = {
        {"search", parse_json(R"({"query": "word", "source": "nosuch"})"),
         "Unknown source: nosuch. Known sources: codex, claude, "},
        {"refresh", parse_json(R"({"source": ["codex"], "days": -1})"), "days must be zero or more"},
        {"search", long_query, "The query is too long: 1600000 bytes, and at most 65536 are searched."},
        {"search", parse_json(R"({"query": "word", "limit": 1001})"),
         "The limit 1001 is more than 1000, the most sessions a search returns: ask for fewer."},
    };
    for (const Case& c : cases) {
        try {
            machine.tool(c.tool).run(c.arguments);
            ADD_FAILURE() << c.tool << " did not fail";
        } catch (const wendlow::mcp::ToolFailure& e) {
            EXPECT_EQ(std::string(e.what()).rfind(c.message_start, 0), 0u) << e.what();
        }
    }
}

TEST(McpTools, BrokenProfileFileIsAToolFailure) {
    EmptyMachine machine;
    machine.dir.write("config/sources.json", "{not json");
    try {
        machine.tool("sources").run(Json::object());
        ADD_FAILURE() << "sources did not fail";
    } catch (const wendlow::mcp::ToolFailure& e) {
        EXPECT_TRUE(std::string(e.what()).starts_with("Could not load source profile config: ")) << e.what();
    }
}

TEST(McpTools, DoctorAndSourcesOnAnEmptyMachine) {
    EmptyMachine machine;
    const auto sources = machine.tool("sources").run(Json::object());
    EXPECT_EQ(sources.structured.find("sources")->items.size(), 21u);
    const auto doctor = machine.tool("doctor").run(Json::object());
    EXPECT_EQ(doctor.structured.find("index")->find("status")->text, "not_ready");
    EXPECT_FALSE(doctor.structured.find("ready")->boolean);
}

}  // namespace

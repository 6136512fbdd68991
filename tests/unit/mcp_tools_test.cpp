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
#include "mcp/protocol.hpp"
#include "mcp/read_session.hpp"
#include "mcp/tools.hpp"
#include "search/session_search.hpp"
#include "sources/catalogue.hpp"
#include "store/thread_store.hpp"

namespace {

using wendlow::json::Json;
using wendlow::json::parse_json;
using wendlow::mcp::ToolSpec;

// Points the location variables into `dir` for the life of a test, so that
// no tool reads the machine's own stores.
struct LocationEnvironment {
    // HOME and the two XDG variables point to folders below `dir`; the two Windows variables are
    // given no value, so that a setting on the machine cannot lead elsewhere.
    explicit LocationEnvironment(const wendlow::testing::TempDir& dir)
        : home("HOME", dir.path("home")),
          data_home("XDG_DATA_HOME", dir.path("data")),
          config_home("XDG_CONFIG_HOME", dir.path("config")),
          app_data("APPDATA", std::nullopt),
          local_app_data("LOCALAPPDATA", std::nullopt) {}
    wendlow::testing::ScopedEnv home, data_home, config_home, app_data, local_app_data;
};

// The order of the members matters. The directory comes first, then the environment pointing into
// it, then the options and the tools built from them. Destruction runs backwards, so the directory
// is removed last.
struct EmptyMachine {
    wendlow::testing::TempDir dir;
    LocationEnvironment environment{dir};
    wendlow::mcp::ServerOptions options{dir.path("data/index.sqlite"), dir.path("config/sources.json"),
                                        dir.path("home")};
    std::vector<ToolSpec> tools = wendlow::mcp::wendlow_tools(options);

    // The reference points into `tools` and is valid as long as the machine lives. An unknown name
    // throws, which ends the test as a failure instead of running some other tool.
    const ToolSpec& tool(const std::string& name) const {
        for (const ToolSpec& t : tools) {
            if (t.name == name) return t;
        }
        throw std::runtime_error("no tool " + name);
    }
};

// The descriptions need no options, so no machine is set up. The names are compared as a list, so
// a change in their order fails as well.
TEST(McpTools, ListsSevenToolsOnlyRefreshWrites) {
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
    EXPECT_EQ(names, (std::vector<std::string>{"search", "brief", "resume", "sources", "doctor", "refresh",
                                               "read_session"}));
}

// The search tool's schema tells a client the bound the tool keeps.
TEST(McpTools, SearchLimitSchemaStatesTheBound) {
    for (const ToolSpec& tool : wendlow::mcp::tool_descriptions()) {
        if (tool.name != "search") continue;
        const Json* limit = tool.input_schema.find("properties")->find("limit");
        ASSERT_NE(limit, nullptr);
        // A maximum that is not an integer becomes -1, which cannot equal the bound, so it fails
        // the comparison instead of dereferencing an empty optional.
        EXPECT_EQ(limit->find("maximum")->as_int64().value_or(-1), wendlow::search::MAX_SEARCH_LIMIT);
    }
}

TEST(McpTools, SearchOnAnEmptyMachineIndexesFirstAndFindsNothing) {
    EmptyMachine machine;
    const auto result = machine.tool("search").run(parse_json(R"({"query": "anything"})"));
    ASSERT_FALSE(result.is_error());
    // The whole line is compared, so the order of the keys counts, and the two index fields have
    // to be present as null rather than left out.
    EXPECT_EQ(wendlow::json::to_json_line(result.structured),
              R"({"results": [], "index_checked_at": null, "index_age_seconds": null})");
}

TEST(McpTools, QueryWithoutWordsIsAToolFailure) {
    EmptyMachine machine;
    // One query is empty and the other has punctuation only; neither holds a word to search for.
    for (const char* query : {R"({"query": ""})", R"({"query": "?! -- ."})"}) {
        EXPECT_THROW(machine.tool("search").run(parse_json(query)), wendlow::mcp::ToolFailure) << query;
    }
}

// An empty folder filter failed with "filesystem error: cannot make absolute
// path"; it names no folder and is a tool failure that says so.
TEST(McpTools, AnEmptyFolderFilterIsAToolFailure) {
    EmptyMachine machine;
    try {
        machine.tool("search").run(parse_json(R"({"query": "parser", "cwd": ""})"));
        // ADD_FAILURE records the failure without throwing, so the handler below is not entered by
        // it. An exception of another type is not caught here and fails the test too.
        ADD_FAILURE() << "no failure";
    } catch (const wendlow::mcp::ToolFailure& failure) {
        EXPECT_STREQ(failure.what(),
                     "The cwd is empty: give a folder, or leave cwd out to search every folder.");
    }
}

TEST(McpTools, UnknownSessionGivesTheCommandsMessage) {
    EmptyMachine machine;
    // Both tools look the session up by the same kind of id, so they have to give the same message
    // for one that is not there.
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
    // A known source with nothing to read is a success with zero added. Without the prune argument
    // the report has no "pruned" key at all; with it, further down, the key is there even if its
    // object is empty.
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
    // "phoenix " has 8 bytes, and 200000 of them make the 1600000 bytes named in the expected
    // message, far above the limit of 65536.
    for (int i = 0; i < 200000; ++i) overlong += "phoenix ";  // 1.6 MB
    Json long_query = Json::object();
    long_query.set("query", Json::string(overlong));
    // Only the beginning of each message is given, because the list of known sources goes on after
    // the part written here.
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
            // Searching backwards from position 0 can match at the very start or not at all, so a
            // result of 0 means that the message begins with the expected words.
            EXPECT_EQ(std::string(e.what()).rfind(c.message_start, 0), 0u) << e.what();
        }
    }
}

TEST(McpTools, BrokenProfileFileIsAToolFailure) {
    EmptyMachine machine;
    // Written after the tools were built, so the failure shows that the profile file is read when
    // the tool runs. The parser's own detail follows the prefix checked below.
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
    // Sources are listed whether or not the machine has any of their files, so the count equals
    // that of the known names even in an empty home.
    EXPECT_EQ(sources.structured.find("sources")->items.size(), wendlow::sources::SOURCE_NAMES.size());
    const auto doctor = machine.tool("doctor").run(Json::object());
    EXPECT_EQ(doctor.structured.find("index")->find("status")->text, "not_ready");
    EXPECT_FALSE(doctor.structured.find("ready")->boolean);
}

}  // namespace

namespace {

// A session of five messages (a typed question with a credential, a tool
// call, its result, two answers) and one of ten long messages.
void store_read_sessions(const std::string& db) {
    // The store is local to this function, so it is closed again before the tools open the same
    // file.
    wendlow::store::ThreadStore store(db);
    std::vector<wendlow::models::ThreadMessage> messages;
    // Numbers come from how many messages are already in the list and run on across both sessions,
    // "m0" to "m14". Starting the seconds at 10 keeps them at two digits (10 to 24), so the
    // timestamps also sort correctly as text.
    auto add = [&](const std::string& thread, const std::string& role, const std::string& text,
                   const std::string& tool) {
        wendlow::models::ThreadMessage m;
        m.source = "claude";
        m.thread_id = thread;
        m.message_id = "m" + std::to_string(messages.size());
        m.path = "/t/" + thread + ".jsonl";
        m.line = static_cast<std::int64_t>(messages.size()) + 1;
        m.timestamp = "2026-01-01T00:00:" + std::to_string(10 + messages.size()) + "Z";
        m.role = role;
        m.cwd = "/w";
        m.title = "t";
        m.text = text;
        // Tool messages are marked in the metadata alone. Their roles are the ordinary "assistant"
        // and "user", so a reader cannot tell them from talk by the role.
        if (!tool.empty()) m.metadata.set("tool", Json::string(tool));
        messages.push_back(std::move(m));
    };
    add("s1", "user", "deploy it with password: hunter2hunter2", "");
    add("s1", "assistant", "Bash ./deploy.sh", "call");
    add("s1", "user", "deployed fine", "result");
    add("s1", "assistant", "It is deployed.", "");
    add("s1", "assistant", "Anything else?", "");
    // Ten messages of 12000 bytes, 120000 in all, each filled with its own letter from 'a' to 'j'.
    for (int i = 0; i < 10; ++i) add("long", "user", std::string(12000, static_cast<char>('a' + i)), "");
    store.add_messages(messages);
}

// Positions count from 1 over the whole session, whereas offsets count from 0 over the messages
// being listed.
std::vector<std::int64_t> positions(const Json& page) {
    std::vector<std::int64_t> out;
    for (const Json& message : page.find("messages")->items)
        out.push_back(*message.find("position")->as_int64());
    return out;
}

}  // namespace

TEST(McpTools, ReadSessionPagesThroughMaskedMessagesInOrder) {
    EmptyMachine machine;
    store_read_sessions(machine.options.db);
    const ToolSpec& read = machine.tool("read_session");
    // Returns the page by value; references taken into it, such as `messages` below, last as long
    // as the named page does.
    auto page = [&](const std::string& arguments) { return read.run(parse_json(arguments)).structured; };

    const Json first = page(R"({"result_id": "claude:s1", "limit": 2})");
    EXPECT_EQ(positions(first), (std::vector<std::int64_t>{1, 2}));
    // The next offset is the number of messages passed so far: 2 here, which is where position 3
    // stands.
    EXPECT_EQ(first.find("next_offset")->as_int64(), 2);
    EXPECT_EQ(first.find("message_count")->as_int64(), 5);
    EXPECT_TRUE(first.find("first_hit_offset")->is_null());
    const auto& messages = first.find("messages")->items;
    // The credential is replaced on reading, and the ": " after the word becomes "=" in the masked
    // form.
    EXPECT_EQ(messages[0].find("text")->text, "deploy it with password=\u2039redacted\u203a");
    EXPECT_EQ(messages[0].find("kind")->text, "user");
    EXPECT_EQ(messages[1].find("kind")->text, "tool_call");
    EXPECT_EQ(messages[1].find("role")->text, "assistant");

    // The id works without its source name as well. Asking for 50 when three are left gives those
    // three and a null next offset.
    const Json rest = page(R"({"result_id": "s1", "offset": 2, "limit": 50})");
    EXPECT_EQ(positions(rest), (std::vector<std::int64_t>{3, 4, 5}));
    EXPECT_TRUE(rest.find("next_offset")->is_null());

    // The beginning of an id is enough when it fits one session, as "s" does here. Without the
    // tool messages the list holds positions 1, 4 and 5; offset 1 skips the first of these, and
    // the others keep their numbers from the full session.
    const Json talk = page(R"({"result_id": "s", "include_tools": false, "offset": 1, "limit": 2})");
    EXPECT_EQ(positions(talk), (std::vector<std::int64_t>{4, 5}));
    EXPECT_EQ(talk.find("offset")->as_int64(), 1);

    // With a query and no offset the page starts at the first hit. Case is ignored, but "deploy"
    // in messages 1 and 2 does not count as "deployed", so the hit is message 3, at offset 2.
    const Json hit = page(R"({"result_id": "claude:s1", "query": "DEPLOYED", "limit": 1})");
    EXPECT_EQ(hit.find("first_hit_offset")->as_int64(), 2);
    EXPECT_EQ(positions(hit), (std::vector<std::int64_t>{3}));
    const Json hit_without_tools =
        page(R"({"result_id": "s1", "query": "deployed", "include_tools": false})");
    // The hit's offset refers to the filtered list 1, 4, 5. The tool result at position 3 is gone,
    // so the first hit is position 4, at offset 1.
    EXPECT_EQ(hit_without_tools.find("first_hit_offset")->as_int64(), 1);
    EXPECT_EQ(positions(hit_without_tools), (std::vector<std::int64_t>{4, 5}));

    // Long messages end a page before its text passes the bound.
    std::vector<std::int64_t> all;
    // Follows next_offset as a client would: the optional becomes empty when the tool answers
    // null, and that ends the loop.
    std::optional<std::int64_t> offset = 0;
    int pages = 0;
    while (offset) {
        const Json part =
            page(R"({"result_id": "long", "limit": 200, "offset": )" + std::to_string(*offset) + "}");
        std::size_t bytes = 0;
        for (const Json& message : part.find("messages")->items) bytes += message.find("text")->text.size();
        EXPECT_LE(bytes, wendlow::mcp::READ_SESSION_MAX_TEXT_BYTES);
        for (std::int64_t position : positions(part)) all.push_back(position);
        offset = part.find("next_offset")->is_null() ? std::nullopt : part.find("next_offset")->as_int64();
        ++pages;
    }
    EXPECT_EQ(all, (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    // A limit of 200 would take the ten messages at once, so it is the byte bound that splits
    // them. Two pages mean that five to nine messages fit on the first, that is, a bound from
    // 60000 up to just under 120000 bytes; a bound outside that range changes this count.
    EXPECT_EQ(pages, 2);
}

TEST(McpTools, ReadSessionRefusesWhatItCannotAnswer) {
    EmptyMachine machine;
    store_read_sessions(machine.options.db);
    const ToolSpec& read = machine.tool("read_session");
    // The limits 0 and 201 lie just outside the accepted range of 1 to 200. The other cases are an
    // unknown id, an empty id and a negative offset.
    for (const char* arguments : {R"({"result_id": "nothing"})", R"({"result_id": "s1", "limit": 0})",
                                  R"({"result_id": "s1", "limit": 201})",
                                  R"({"result_id": "s1", "offset": -1})", R"({"result_id": ""})"}) {
        EXPECT_THROW(read.run(parse_json(arguments)), wendlow::mcp::ToolFailure) << arguments;
    }
    // An offset beyond the five messages is no failure: the page is empty and has no next offset,
    // so a client that pages too far simply stops.
    const Json past = read.run(parse_json(R"({"result_id": "s1", "offset": 99})")).structured;
    EXPECT_TRUE(past.find("messages")->items.empty());
    EXPECT_TRUE(past.find("next_offset")->is_null());
}

// The server's message handling as a pure function: one line in, at most one
// line out, for a table of protocol cases; then the bounded line reader and
// the argument check.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "json/json.hpp"
#include "mcp/arguments.hpp"
#include "mcp/line_reader.hpp"
#include "mcp/protocol.hpp"

namespace {

using wendlow::json::Json;
using wendlow::json::parse_json;
using wendlow::mcp::handle_line;
using wendlow::mcp::Session;
using wendlow::mcp::ToolResult;
using wendlow::mcp::ToolSpec;

// Tools that stand in for wendlow's: one that echoes, one that fails the way
// a tool fails, one that breaks.
std::vector<ToolSpec> stub_tools() {
    std::vector<ToolSpec> tools;
    ToolSpec echo;
    echo.name = "echo";
    echo.title = "Echo";
    echo.description = "Echoes its text.";
    // The schema requires text and refuses unknown names. The protocol cases lean on both parts of
    // it: a call without text, or with a number as text, must be answered from this schema before
    // the tool runs.
    echo.input_schema = parse_json(
        R"({"type": "object", "properties": {"text": {"type": "string"}, "count": {"type": "integer"},
            "tags": {"type": "array", "items": {"type": "string"}}}, "required": ["text"],
            "additionalProperties": false})");
    echo.output_schema = parse_json(R"({"type": "object", "properties": {"text": {"type": "string"}}})");
    // Reads text through the pointer from find without a null test. That holds because handle_line
    // checks the arguments against input_schema first, so a call without text never gets here;
    // calling run directly needs text in the object.
    echo.run = [](const Json& arguments) {
        Json out = Json::object();
        out.set("text", *arguments.find("text"));
        return ToolResult{out, ""};
    };
    tools.push_back(echo);

    // Starts as a copy of echo, so it keeps echo's title, description and output schema. Its own
    // input schema requires nothing, which lets a call without arguments get past the argument
    // check and reach the throw.
    ToolSpec fail = echo;
    fail.name = "fail";
    fail.input_schema = parse_json(R"({"type": "object", "properties": {}})");
    fail.run = [](const Json&) -> ToolResult { throw wendlow::mcp::ToolFailure("No session found for x:y"); };
    tools.push_back(fail);

    // Throws a plain std::runtime_error where fail throws ToolFailure, so the cases cover both
    // kinds of exception. It is also the one stub with read_only off, which the listing test needs
    // to see a false readOnlyHint.
    ToolSpec crash = fail;
    crash.name = "crash";
    crash.read_only = false;
    crash.run = [](const Json&) -> ToolResult { throw std::runtime_error("disk on fire"); };
    tools.push_back(crash);
    return tools;
}

// Asks for 2025-06-18, a version under which replies carry structuredContent and outputSchema.
// Tests that expect those fields start their session with this line; an older version would drop
// them.
const char* const INITIALIZE =
    R"({"jsonrpc": "2.0", "id": 0, "method": "initialize", "params": {"protocolVersion": "2025-06-18",
        "capabilities": {}, "clientInfo": {"name": "test", "version": "1"}}})";

// A reply reduced to what a case checks: the id with the error code, or the
// id with the whole result; "" for no reply.
std::string summary(const std::optional<std::string>& reply) {
    // No JSON line is empty, so "" can stand for silence in the tables without being mistaken for
    // a reply.
    if (!reply) return "";
    // Messages are separated by line breaks, so a reply holding one would reach the client as two
    // broken messages.
    EXPECT_EQ(reply->find('\n'), std::string::npos) << *reply;
    const Json message = parse_json(*reply);
    EXPECT_EQ(message.find("jsonrpc")->text, "2.0");
    Json out = Json::object();
    // The id is read without a null test because a reply must have one, if only null. A request
    // whose id could not be read is answered with "id": null, not with the field left out.
    out.set("id", *message.find("id"));
    // The error's wording is left out of the summary and only checked to be a string, so messages
    // can be reworded without touching the table. The code is compared exactly.
    if (const Json* error = message.find("error")) {
        out.set("code", *error->find("code"));
        EXPECT_TRUE(error->find("message")->is_string());
    } else {
        out.set("result", *message.find("result"));
    }
    // Writing the reduced object out again gives the same spacing and key order as the expected
    // side, which goes through the same writer.
    return wendlow::json::to_json_line(out);
}

// One row of the protocol table. The name is only used in failure messages, to tell which row
// broke.
struct Case {
    const char* name;
    const char* line;
    const char* expected;  // summary JSON, or "" when nothing is answered
};

// The rows run in order on one initialized session. A usable id is repeated even in an error, as
// with the wrong jsonrpc (id 1), while a fractional or null id comes back as null. An unknown tool
// or malformed params give a JSON-RPC error with a code; a bad argument or a throwing tool gives a
// normal result with isError true, and that result has no structuredContent.
const Case INITIALIZED_CASES[] = {
    {"not json", "this is not json", R"({"id": null, "code": -32700})"},
    {"truncated json", R"({"jsonrpc": "2.0", "id": 1, "method": "ping")", R"({"id": null, "code": -32700})"},
    {"blank line", "   ", ""},
    {"batch", R"([{"jsonrpc": "2.0", "id": 1, "method": "ping"}])", R"({"id": null, "code": -32600})"},
    {"scalar", "42", R"({"id": null, "code": -32600})"},
    {"wrong jsonrpc", R"({"jsonrpc": "1.0", "id": 1, "method": "ping"})", R"({"id": 1, "code": -32600})"},
    {"missing jsonrpc", R"({"id": "a", "method": "ping"})", R"({"id": "a", "code": -32600})"},
    {"missing method", R"({"jsonrpc": "2.0", "id": 2})", R"({"id": 2, "code": -32600})"},
    {"method not a string", R"({"jsonrpc": "2.0", "id": 2, "method": 7})", R"({"id": 2, "code": -32600})"},
    {"fractional id", R"({"jsonrpc": "2.0", "id": 1.5, "method": "ping"})",
     R"({"id": null, "code": -32600})"},
    {"null id", R"({"jsonrpc": "2.0", "id": null, "method": "ping"})", R"({"id": null, "code": -32600})"},
    {"unknown method", R"({"jsonrpc": "2.0", "id": 3, "method": "resources/list"})",
     R"({"id": 3, "code": -32601})"},
    {"params not an object", R"({"jsonrpc": "2.0", "id": 4, "method": "tools/list", "params": [1]})",
     R"({"id": 4, "code": -32602})"},
    {"ping", R"({"jsonrpc": "2.0", "id": "p", "method": "ping"})", R"({"id": "p", "result": {}})"},
    {"notification", R"({"jsonrpc": "2.0", "method": "notifications/initialized"})", ""},
    {"unknown notification",
     R"({"jsonrpc": "2.0", "method": "notifications/cancelled", "params": {"requestId": 1}})", ""},
    {"client response", R"({"jsonrpc": "2.0", "id": 9, "result": {}})", ""},
    {"call without name", R"({"jsonrpc": "2.0", "id": 5, "method": "tools/call", "params": {}})",
     R"({"id": 5, "code": -32602})"},
    {"unknown tool", R"({"jsonrpc": "2.0", "id": 6, "method": "tools/call", "params": {"name": "nosuch"}})",
     R"({"id": 6, "code": -32602})"},
    {"arguments not an object",
     R"({"jsonrpc": "2.0", "id": 7, "method": "tools/call", "params": {"name": "echo", "arguments": "hi"}})",
     R"({"id": 7, "code": -32602})"},
    {"tool call",
     R"({"jsonrpc": "2.0", "id": 8, "method": "tools/call", "params": {"name": "echo", "arguments": {"text": "hé"}}})",
     R"({"id": 8, "result": {"content": [{"type": "text", "text": "{\"text\": \"hé\"}"}],
         "structuredContent": {"text": "hé"}, "isError": false}})"},
    {"argument of the wrong type",
     R"({"jsonrpc": "2.0", "id": 9, "method": "tools/call", "params": {"name": "echo", "arguments": {"text": 1}}})",
     R"({"id": 9, "result": {"content": [{"type": "text",
         "text": "Argument \"text\" must be a string. See the tool's inputSchema."}], "isError": true}})"},
    {"missing argument",
     R"({"jsonrpc": "2.0", "id": 10, "method": "tools/call", "params": {"name": "echo"}})",
     R"({"id": 10, "result": {"content": [{"type": "text",
         "text": "Missing required argument \"text\". See the tool's inputSchema."}], "isError": true}})"},
    {"tool failure", R"({"jsonrpc": "2.0", "id": 11, "method": "tools/call", "params": {"name": "fail"}})",
     R"({"id": 11, "result": {"content": [{"type": "text", "text": "No session found for x:y"}], "isError": true}})"},
    {"tool breaks", R"({"jsonrpc": "2.0", "id": 12, "method": "tools/call", "params": {"name": "crash"}})",
     R"({"id": 12, "result": {"content": [{"type": "text", "text": "disk on fire"}], "isError": true}})"},
};

// Uses a single session for the whole table, so a row that damaged the session's state would show
// up in the ping that follows it or in a later row.
TEST(McpProtocol, AnswersEachCaseAndKeepsGoing) {
    const auto tools = stub_tools();
    Session session;
    // Without a successful initialize the tool rows would all be refused, so the test stops here
    // instead of reporting every row.
    ASSERT_NE(summary(handle_line(session, INITIALIZE, tools)), "");
    for (const Case& c : INITIALIZED_CASES) {
        // The expected text is parsed and written again, because some rows are broken over two
        // source lines and would not match byte for byte. An empty expectation is passed through
        // as it is, since it is not JSON.
        const std::string expected = *c.expected ? wendlow::json::to_json_line(parse_json(c.expected)) : "";
        EXPECT_EQ(summary(handle_line(session, c.line, tools)), expected) << c.name;
        // Whatever came before, the next request is answered.
        EXPECT_EQ(summary(handle_line(session, R"({"jsonrpc": "2.0", "id": 99, "method": "ping"})", tools)),
                  R"({"id": 99, "result": {}})")
            << "after " << c.name;
    }
}

// All three requests go to one session that never completes its initialize. The tools/list is
// refused with -32600, ping is answered anyway, and the initialize without a protocolVersion is
// refused with -32602.
TEST(McpProtocol, RefusesToolsBeforeInitializeButAnswersPing) {
    const auto tools = stub_tools();
    Session session;
    EXPECT_EQ(summary(handle_line(session, R"({"jsonrpc": "2.0", "id": 1, "method": "tools/list"})", tools)),
              R"({"id": 1, "code": -32600})");
    EXPECT_EQ(summary(handle_line(session, R"({"jsonrpc": "2.0", "id": 2, "method": "ping"})", tools)),
              R"({"id": 2, "result": {}})");
    EXPECT_EQ(summary(handle_line(
                  session, R"({"jsonrpc": "2.0", "id": 3, "method": "initialize", "params": {}})", tools)),
              R"({"id": 3, "code": -32602})");
    // A refused initialize must leave the session closed; otherwise a client could reach the tools
    // without having agreed on a version.
    EXPECT_FALSE(session.initialized);
}

// The version a client asks for and the one the server must answer with.
struct VersionCase {
    const char* requested;
    const char* chosen;
};

// A version the server knows is repeated back. Anything else, whether a later date such as
// 2099-01-01 or a word such as draft, is answered with 2025-11-25, the newest in the table, and
// the session still opens.
TEST(McpProtocol, NegotiatesTheProtocolVersion) {
    const VersionCase cases[] = {{"2024-11-05", "2024-11-05"}, {"2025-03-26", "2025-03-26"},
                                 {"2025-06-18", "2025-06-18"}, {"2025-11-25", "2025-11-25"},
                                 {"2099-01-01", "2025-11-25"}, {"draft", "2025-11-25"}};
    for (const VersionCase& c : cases) {
        // A fresh session for each row, so that no row depends on the version an earlier one
        // settled.
        Session session;
        const std::string line =
            std::string(R"({"jsonrpc": "2.0", "id": 1, "method": "initialize", "params": )") +
            R"({"protocolVersion": ")" + c.requested + R"(", "capabilities": {}}})";
        const Json reply = parse_json(*handle_line(session, line, stub_tools()));
        const Json& result = *reply.find("result");
        EXPECT_EQ(result.find("protocolVersion")->text, c.chosen) << c.requested;
        EXPECT_EQ(result.find("serverInfo")->find("name")->text, "wendlow");
        EXPECT_EQ(result.find("serverInfo")->find("version")->text, WENDLOW_VERSION);
        // Compared as a whole line, so a capability added to the server's answer fails here until
        // the test is changed with it.
        EXPECT_EQ(wendlow::json::to_json_line(*result.find("capabilities")),
                  R"({"tools": {"listChanged": false}})");
        EXPECT_TRUE(session.initialized);
    }
}

// Checks that the listing keeps the order of the tools vector, since items are picked by position:
// 0 is echo and 2 is crash. Each schema must come through equal to the one in its ToolSpec.
TEST(McpProtocol, ListsToolsWithSchemasAndAnnotations) {
    const auto tools = stub_tools();
    Session session;
    handle_line(session, INITIALIZE, tools);
    const Json reply =
        parse_json(*handle_line(session, R"({"jsonrpc": "2.0", "id": 1, "method": "tools/list"})", tools));
    const Json& listed = *reply.find("result")->find("tools");
    // Stops the test when the count is wrong, because the indexing below would otherwise read past
    // the end.
    ASSERT_EQ(listed.items.size(), 3u);
    const Json& echo = listed.items[0];
    EXPECT_EQ(echo.find("name")->text, "echo");
    EXPECT_EQ(echo.find("title")->text, "Echo");
    EXPECT_EQ(*echo.find("inputSchema"), tools[0].input_schema);
    EXPECT_EQ(*echo.find("outputSchema"), tools[0].output_schema);
    EXPECT_TRUE(echo.find("annotations")->find("readOnlyHint")->boolean);
    EXPECT_FALSE(echo.find("annotations")->find("openWorldHint")->boolean);
    EXPECT_FALSE(listed.items[2].find("annotations")->find("readOnlyHint")->boolean);
}

// The version settled by initialize shapes later replies: under 2025-03-26 the listing has no
// outputSchema and a call's result has no structuredContent. The session has to carry that version
// from the first line to the others.
TEST(McpProtocol, OlderClientsGetNoStructuredContent) {
    const auto tools = stub_tools();
    Session session;
    handle_line(
        session,
        R"({"jsonrpc": "2.0", "id": 0, "method": "initialize", "params": {"protocolVersion": "2025-03-26"}})",
        tools);
    const Json listed =
        parse_json(*handle_line(session, R"({"jsonrpc": "2.0", "id": 1, "method": "tools/list"})", tools));
    EXPECT_FALSE(listed.find("result")->find("tools")->items[0].contains("outputSchema"));
    const Json called = parse_json(*handle_line(
        session,
        R"({"jsonrpc": "2.0", "id": 2, "method": "tools/call", "params": {"name": "echo", "arguments": {"text": "a"}}})",
        tools));
    EXPECT_FALSE(called.find("result")->contains("structuredContent"));
    // The text content still holds the whole result as a JSON string, so an older client loses no
    // data.
    EXPECT_EQ(called.find("result")->find("content")->items[0].find("text")->text, R"({"text": "a"})");
}

// A line that is too long is never parsed, so its id is unknown and the reply carries null.
TEST(McpProtocol, TooLongLineIsAnInvalidRequest) {
    EXPECT_EQ(summary(wendlow::mcp::too_long_response(100)), R"({"id": null, "code": -32600})");
}

// The reader over a temporary file holding `content`.
struct ReaderOver {
    // The reader works on the descriptor and not on the FILE, so the content must be flushed out
    // of stdio's buffer and the position put back to the start before the first read. Without that
    // the reader would find nothing or begin at the end.
    explicit ReaderOver(const std::string& content, std::size_t max) {
        file = std::tmpfile();
        std::fwrite(content.data(), 1, content.size(), file);
        std::fflush(file);
        std::rewind(file);
        reader.fd = ::fileno(file);
        reader.max_line_bytes = max;
    }
    // Closing the FILE closes the descriptor the reader holds too, so the reader is of no use
    // after this object is gone.
    ~ReaderOver() { std::fclose(file); }
    std::FILE* file;
    wendlow::mcp::LineReader reader;
};

// With a limit of 1000 bytes, the 300000 byte line is reported once as too long and the reader
// goes on at the line after it. The carriage return before a line break is dropped, the empty line
// between second and last is kept as a line, and last, which has no line break, is marked
// unterminated.
TEST(McpLineReader, SkipsTooLongLinesAndReadsOn) {
    const std::string huge(300000, 'x');  // spans several reads
    ReaderOver over("first\r\n" + huge + "\nsecond\n\nlast", 1000);
    std::vector<std::string> seen;
    // The loop ends when read_line returns no value. An empty line is still a value, so it does
    // not end the loop.
    while (auto line = wendlow::mcp::read_line(over.reader)) {
        std::string shown = line->too_long ? "<too long>" : line->text;
        if (line->unterminated) shown += "<end>";
        seen.push_back(shown);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"first", "<too long>", "second", "", "last<end>"}));
}

// The limit is inclusive and does not count the line break: with a limit of 10, ten letters are
// kept and eleven are too long. The text of a line that is too long is empty, not cut short.
TEST(McpLineReader, LineOfExactlyTheLimitIsKept) {
    ReaderOver over(std::string(10, 'a') + "\n" + std::string(11, 'b') + "\n", 10);
    auto first = wendlow::mcp::read_line(over.reader);
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->too_long);
    EXPECT_EQ(first->text, std::string(10, 'a'));
    auto second = wendlow::mcp::read_line(over.reader);
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->too_long);
    EXPECT_TRUE(second->text.empty());
    // The final line break ends the second line and does not start an empty third one.
    EXPECT_FALSE(wendlow::mcp::read_line(over.reader));
}

// End of input at once gives no line at all, which differs from an input of one line break.
TEST(McpLineReader, EmptyInputHasNoLines) {
    ReaderOver over("", 10);
    EXPECT_FALSE(wendlow::mcp::read_line(over.reader));
}

// Arguments as JSON text, with the exact message expected for them.
struct ArgumentCase {
    const char* arguments;
    const char* problem;  // "" when the arguments fit
};

// An integer may be written as 5.0, but 2.5 is refused, and so is 99999999999999999999, which is
// beyond the 64-bit range. An array is checked item by item, so one number among the strings
// refuses it. The unknown argument message names the properties in schema order, so that order is
// part of what is tested.
TEST(McpArguments, ChecksArgumentsAgainstTheSchema) {
    const Json schema = parse_json(
        R"({"type": "object", "properties": {"query": {"type": "string"}, "limit": {"type": "integer"},
            "fresh": {"type": "boolean"}, "days": {"type": "number"},
            "source": {"type": "array", "items": {"type": "string"}}},
            "required": ["query"], "additionalProperties": false})");
    const ArgumentCase cases[] = {
        {R"({"query": "a"})", ""},
        {R"({"query": "a", "limit": 5, "fresh": true, "days": 1.5, "source": ["codex"]})", ""},
        {R"({"query": "a", "limit": 5.0, "days": 2})", ""},
        {R"({})", "Missing required argument \"query\"."},
        {R"({"query": ["a"]})", "Argument \"query\" must be a string."},
        {R"({"query": "a", "limit": "5"})", "Argument \"limit\" must be an integer."},
        {R"({"query": "a", "limit": 2.5})", "Argument \"limit\" must be an integer."},
        {R"({"query": "a", "limit": 99999999999999999999})", "Argument \"limit\" must be an integer."},
        {R"({"query": "a", "fresh": "yes"})", "Argument \"fresh\" must be true or false."},
        {R"({"query": "a", "days": "1"})", "Argument \"days\" must be a number."},
        {R"({"query": "a", "source": "codex"})", "Argument \"source\" must be an array of strings."},
        {R"({"query": "a", "source": ["codex", 1]})", "Argument \"source\" must be an array of strings."},
        {R"({"query": "a", "querry": "b"})",
         "Unknown argument \"querry\"; this tool takes query, limit, fresh, days, source."},
    };
    for (const ArgumentCase& c : cases) {
        // No value means the arguments fit. The hint to see the tool's inputSchema is not part of
        // this message; it appears only in the tools/call replies above.
        const auto problem = wendlow::mcp::argument_problem(schema, parse_json(c.arguments));
        EXPECT_EQ(problem.value_or(""), c.problem) << c.arguments;
    }
    // What the check accepts as an integer must also be readable as one, so 5.0 has to come back
    // as 5.
    EXPECT_EQ(wendlow::mcp::integer_argument(parse_json(R"({"limit": 5.0})"), "limit"), 5);
}

}  // namespace

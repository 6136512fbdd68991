// End-to-end tests of build/wendlow-mcp: a stream of good and bad messages on
// standard input, the answers on standard output, and the tools' answers
// against `wendlow`'s own JSON for the same index.

#include <gtest/gtest.h>

#include <filesystem>

#include "harness.hpp"
#include "json/json.hpp"

namespace {

using wendlow::json::Json;
using wendlow::json::parse_json;
using wendlow::testing::RunResult;
using wendlow::testing::Sandbox;

// Feeds JSON-RPC lines to the tool server and compares its replies with what the `wendlow` command
// prints for the same index. A test builds a FixtureHome, joins INITIALIZE and call lines into one
// input, hands it to serve and parses the output with replies. From there structured unpacks a
// tool's success, error_text its refusal, and error_code a protocol error. Replies are matched to
// requests by position. The index is a file in the sandbox, so what one run builds is there for
// the next run of the same test.
const std::string FIXTURES = WENDLOW_FIXTURES;

// Has no newline of its own; the callers add it. Its reply takes place 0, so a following call with
// id 1 is answered at index 1.
const std::string INITIALIZE =
    R"({"jsonrpc": "2.0", "id": 0, "method": "initialize", "params": {"protocolVersion": "2025-06-18", )"
    R"("capabilities": {}, "clientInfo": {"name": "test", "version": "1"}}})";

// A sandbox whose home holds the JSONL fixture stores.
struct FixtureHome {
    Sandbox box;
    // Initialised from box, so box must stay declared above it.
    std::string db = box.path("index.sqlite");
    FixtureHome() {
        // Without the recursive option only the files directly in the top folder would be copied,
        // not the stores in its subfolders.
        std::filesystem::copy(FIXTURES + "/jsonl_home", box.home(), std::filesystem::copy_options::recursive);
    }
    // Hands over the whole input at once and returns when the server has ended. Empty args stand
    // for the sandbox's index; a test that passes its own args gets no --db unless it names one.
    RunResult serve(const std::string& input, std::vector<std::string> args = {}) const {
        if (args.empty()) args = {"--db", db};
        wendlow::testing::RunOptions options;
        options.stdin_text = input;
        return wendlow::testing::run_process(WENDLOW_MCP_BINARY, args, box.environment(), options);
    }
};

// The arguments are pasted in as raw JSON, so they must be a complete object: "{}" for none, or
// {"query": "alpha"}.
std::string call(int id, const std::string& tool, const std::string& arguments) {
    return R"({"jsonrpc": "2.0", "id": )" + std::to_string(id) +
           R"(, "method": "tools/call", "params": {"name": ")" + tool + R"(", "arguments": )" + arguments +
           "}}";
}

// The replies, parsed; every line must be one JSON-RPC message.
std::vector<Json> replies(const RunResult& r) {
    std::vector<Json> out;
    for (const std::string& line : wendlow::testing::lines(r.out)) out.push_back(parse_json(line));
    return out;
}

// Fits only replies with an "error" member. A tool that refuses its arguments answers with a
// "result" instead, which error_text reads.
int error_code(const Json& reply) { return static_cast<int>(*reply.find("error")->find("code")->as_int64()); }

// Returns a reference into the reply, so the reply must outlive it; the tests keep the parsed
// vector in a named variable.
const Json& structured(const Json& reply) {
    const Json& result = *reply.find("result");
    EXPECT_FALSE(result.find("isError")->boolean) << wendlow::json::to_json_line(result);
    // Clients that read only text get the same JSON.
    EXPECT_EQ(parse_json(result.find("content")->items.at(0).find("text")->text),
              *result.find("structuredContent"));
    return *result.find("structuredContent");
}

// The reverse of structured: it expects isError to be set and returns a copy of the message text.
std::string error_text(const Json& reply) {
    const Json& result = *reply.find("result");
    EXPECT_TRUE(result.find("isError")->boolean);
    return result.find("content")->items.at(0).find("text")->text;
}

// The search fields that may differ between two runs a moment apart.
Json without_age(Json result) {
    // The result is taken by value, so the caller's document keeps its age. Both sides of a
    // comparison go through here and then agree on null.
    result.set("index_age_seconds", Json::null());
    return result;
}

TEST(McpServer, BadInputNeverEndsTheServer) {
    FixtureHome fixture;
    // Sent twice, after the line that is not JSON and after the oversized one, to show that the
    // server still answers the request after a bad line.
    const std::string ping = R"({"jsonrpc": "2.0", "id": 100, "method": "ping"})";
    // Ten whole lines and one cut short give eleven replies in input order, so each check below
    // reads the reply at its line's position, counted from 0.
    std::string input = INITIALIZE + "\n";
    input += "not json\n" + ping + "\n";
    // Valid JSON from here on, but not valid requests: this one has the wrong protocol version,
    // the next has no method.
    input += R"({"jsonrpc": "1.0", "id": 1, "method": "ping"})"
             "\n";
    input += R"({"jsonrpc": "2.0", "id": 2})"
             "\n";
    // Three well-formed calls with different faults: an unknown tool, a limit of the wrong type,
    // and a query without a word.
    input += call(3, "nosuch", "{}") + "\n";
    input += call(4, "search", R"({"query": "alpha", "limit": "ten"})") + "\n";
    input += call(5, "search", R"({"query": "!?"})") + "\n";
    // Ten megabytes on one line: refused without being held, then the next
    // request is answered.
    input += R"({"jsonrpc": "2.0", "id": 6, "method": "ping", "params": {"pad": ")" +
             std::string(10 << 20, 'x') + "\"}}\n";
    input += ping + "\n";
    // The input ends in the middle of a line.
    input += R"({"jsonrpc": "2.0", "id": 7, "method": "pi)";

    const RunResult r = fixture.serve(input);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::vector<Json> out = replies(r);
    ASSERT_EQ(out.size(), 11u) << r.out;
    EXPECT_EQ(*out[0].find("id")->as_int64(), 0);
    // -32700 is JSON-RPC's parse error. No id could be read from such a line, so the reply carries
    // null.
    EXPECT_EQ(error_code(out[1]), -32700);
    EXPECT_TRUE(out[1].find("id")->is_null());
    // Compared as text, which also pins the spacing and the order of the members.
    EXPECT_EQ(wendlow::json::to_json_line(out[2]), R"({"jsonrpc": "2.0", "id": 100, "result": {}})");
    // -32600 is JSON-RPC's invalid request.
    EXPECT_EQ(error_code(out[3]), -32600);
    EXPECT_EQ(error_code(out[4]), -32600);
    // -32602 is invalid params: an unknown tool is a protocol error, while bad arguments to a
    // known tool come back as a tool result with isError set.
    EXPECT_EQ(error_code(out[5]), -32602);
    EXPECT_EQ(error_text(out[6]), "Argument \"limit\" must be an integer. See the tool's inputSchema.");
    EXPECT_EQ(error_text(out[7]),
              "The query has no words to search for: give at least one word of letters or digits.");
    // The padding alone is 10 << 20, or 10485760, characters. The line did carry id 6, but the
    // refusal has a null id.
    EXPECT_EQ(error_code(out[8]), -32600);
    EXPECT_TRUE(out[8].find("id")->is_null());
    EXPECT_EQ(*out[9].find("id")->as_int64(), 100);
    // What arrived of the last line is judged as it stands, then the server ends.
    EXPECT_EQ(error_code(out[10]), -32700);
}

TEST(McpServer, SearchTakesTheRankingOfTheCommand) {
    FixtureHome fixture;
    std::string input = INITIALIZE + "\n";
    input += call(1, "search", R"({"query": "alpha", "rank": "staged"})") + "\n";
    input += call(2, "search", R"({"query": "alpha", "rank": "best"})") + "\n";
    const RunResult r = fixture.serve(input);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<Json> out = replies(r);
    ASSERT_EQ(out.size(), 3u) << r.out;
    // Run after serve, which has already built the index. No --rank is given, so this also pins
    // the command's default ranking to the tool's "staged".
    const RunResult search = fixture.box.run({"--db", fixture.db, "search", "alpha", "--json"});
    ASSERT_EQ(search.status, 0) << search.err;
    const auto expected = wendlow::testing::lines(search.out);
    const Json& found = structured(out[1]);
    // An ASSERT, so that the loop below cannot index past the shorter list.
    ASSERT_EQ(found.find("results")->items.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(without_age(found.find("results")->items[i]), without_age(parse_json(expected[i]))) << i;
    EXPECT_EQ(error_text(out[2]), "rank must be \"relevance\" or \"staged\".");
}

TEST(McpServer, EndsQuietlyWhenInputCloses) {
    FixtureHome fixture;
    // Not even an initialize request arrives, so there is nothing to answer and the end of input
    // is a normal exit.
    const RunResult r = fixture.serve("");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
}

TEST(McpServer, ToolsAnswerAsTheCommandsDo) {
    FixtureHome fixture;
    std::string input = INITIALIZE + "\n";
    input += call(1, "search", R"({"query": "alpha"})") + "\n";
    input += call(2, "brief", R"({"result_id": "codex:codex-alpha"})") + "\n";
    input += call(3, "brief", R"({"result_id": "codex:nosuch"})") + "\n";
    input += call(4, "sources", "{}") + "\n";
    input += call(5, "doctor", "{}") + "\n";
    const RunResult r = fixture.serve(input);
    ASSERT_EQ(r.status, 0) << r.err;
    // First-time indexing reports on standard error only.
    EXPECT_NE(r.err.find("Index is empty. Running first-time indexing..."), std::string::npos) << r.err;
    const std::vector<Json> out = replies(r);
    ASSERT_EQ(out.size(), 6u) << r.out;

    // The tool ranks for questions unless told otherwise.
    const RunResult search =
        fixture.box.run({"--db", fixture.db, "search", "alpha", "--json", "--rank", "relevance"});
    ASSERT_EQ(search.status, 0) << search.err;
    const Json& found = structured(out[1]);
    const auto expected = wendlow::testing::lines(search.out);
    ASSERT_EQ(found.find("results")->items.size(), expected.size());
    // Two empty lists would pass the loop below, and expected[0] is read after it.
    ASSERT_FALSE(expected.empty());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(without_age(found.find("results")->items[i]), without_age(parse_json(expected[i]))) << i;
    // The tool gives the stamp once, beside the results, and the command repeats it in the result
    // line. It must be equal, unlike the age, which moves with the clock.
    EXPECT_EQ(*found.find("index_checked_at"), *parse_json(expected[0]).find("index_checked_at"));
    EXPECT_TRUE(found.find("index_age_seconds")->is_integer());

    const std::string first_id = found.find("results")->items[0].find("result_id")->text;
    // Needs a second server run, because the id is only known from the first run's reply.
    const std::string brief_input =
        INITIALIZE + "\n" + call(1, "brief", R"({"result_id": ")" + first_id + "\"}") + "\n";
    const std::vector<Json> brief_out = replies(fixture.serve(brief_input));
    const RunResult brief = fixture.box.run({"--db", fixture.db, "brief", first_id, "--json"});
    EXPECT_EQ(structured(brief_out.at(1)), parse_json(brief.out));

    EXPECT_EQ(error_text(out[3]), "No session found for codex:nosuch");
    // The command prints the value bare and the tool puts it under "sources", so only that member
    // is compared.
    const RunResult sources = fixture.box.run({"sources", "--json"});
    EXPECT_EQ(*structured(out[4]).find("sources"), parse_json(sources.out));
    const RunResult doctor = fixture.box.run({"--db", fixture.db, "doctor", "--json"});
    EXPECT_EQ(structured(out[5]), parse_json(doctor.out));
}

TEST(McpServer, ResumeGivesTheCommandLineOrTheCommandsMessage) {
    FixtureHome fixture;
    // Indexed by the command first, because the amp session's id must be looked up before the
    // server's input can be written.
    ASSERT_EQ(fixture.box.run({"--db", fixture.db, "refresh"}).status, 0);
    const auto amp_lines = wendlow::testing::lines(
        fixture.box.run({"--db", fixture.db, "search", "theta", "--source", "amp", "--json"}).out);
    ASSERT_FALSE(amp_lines.empty());
    const std::string amp_id = parse_json(amp_lines[0]).find("result_id")->text;
    const std::string input = INITIALIZE + "\n" + call(1, "resume", R"({"result_id": "codex:codex-alpha"})") +
                              "\n" + call(2, "resume", R"({"result_id": ")" + amp_id + "\"}") + "\n";
    const std::vector<Json> out = replies(fixture.serve(input));
    ASSERT_EQ(out.size(), 3u);

    const RunResult codex = fixture.box.run({"--db", fixture.db, "resume", "codex:codex-alpha"});
    ASSERT_EQ(codex.status, 0) << codex.out;
    // The command ends its line with a newline that the tool's field does not have.
    EXPECT_EQ(structured(out[1]).find("resume_command")->text + "\n", codex.out);
    const RunResult amp = fixture.box.run({"--db", fixture.db, "resume", amp_id});
    // The command reports a session it cannot reopen with status 1 and writes the message to
    // standard output, which is why amp.out is compared.
    ASSERT_EQ(amp.status, 1);
    EXPECT_EQ(error_text(out[2]) + "\n", amp.out);
}

TEST(McpServer, CommandLine) {
    FixtureHome fixture;
    const RunResult version = fixture.serve("", {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string("wendlow-mcp ") + WENDLOW_VERSION + "\n");
    const RunResult help = fixture.serve("", {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--db"), std::string::npos);
    const RunResult bad = fixture.serve("", {"--nosuch"});
    // Usage errors exit with 2 and leave standard output empty, where a client would expect only
    // protocol messages.
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.out, "");
    EXPECT_NE(bad.err.find("wendlow-mcp: error: unrecognized arguments: --nosuch"), std::string::npos)
        << bad.err;
    // The option is known here, but its value is missing.
    const RunResult missing = fixture.serve("", {"--db"});
    EXPECT_EQ(missing.status, 2);
}

TEST(McpServer, DefaultsAndConfigOptionMatchTheCommand) {
    FixtureHome fixture;
    // No --db: the default index of this environment, as `wendlow` uses it.
    const std::string input = INITIALIZE + "\n" + call(1, "refresh", R"({"source": ["codex"]})") + "\n";
    // These args replace the default ones, so no --db is passed. The test never writes none.json,
    // and the refresh must succeed all the same.
    const std::vector<Json> out = replies(fixture.serve(input, {"--config", fixture.box.path("none.json")}));
    EXPECT_EQ(structured(out.at(1)).find("db")->text, fixture.box.default_db());
    EXPECT_TRUE(std::filesystem::exists(fixture.box.default_db()));
    // A broken profile file named by --config stops every tool with its message.
    fixture.box.write_file("broken.json", "{");
    const std::vector<Json> broken = replies(fixture.serve(
        INITIALIZE + "\n" + call(1, "sources", "{}") + "\n", {"--config", fixture.box.path("broken.json")}));
    // Only the start of the message is fixed; the reason after it is left open.
    EXPECT_TRUE(error_text(broken.at(1)).starts_with("Could not load source profile config: "));
}

}  // namespace

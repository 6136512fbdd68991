// The filters of `search` and of the tool server's search from the outside:
// several sources, sources left out, role and time window, each alone and
// with --cwd, and bad values refused as usage errors naming the option.

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "harness.hpp"
#include "json/json.hpp"
#include "refresh_fixtures.hpp"
#include "sqlite/connection.hpp"

using wendlow::json::Json;
using wendlow::testing::RunResult;
using wendlow::testing::Sandbox;

namespace {

// Builds a sandbox with three small sessions, indexes them by running `refresh`, and then drives
// the command line and the tool server as separate processes, comparing result ids, output and
// error text. Each test makes its own home, so a test that edits its index cannot disturb another.
// The expected sets follow from how the sessions differ in source, role, time and working
// directory, so a change to the sessions has to be carried into the case tables. The last test
// also opens the index file directly, to remove the stored role bits and compare them after a new
// refresh.
struct FilterHome {
    Sandbox box;
    // Members are initialised in the order they are declared, so `box` has to stay above `db`,
    // whose value is taken from it.
    std::string db = box.path("db/index.sqlite");
    FilterHome() {
        // A Codex session with a user message and a reply, on 2024-01-01.
        box.write_file(
            "home/.codex/sessions/2024/01/01/rollout-a.jsonl",
            R"({"timestamp": "2024-01-01T00:00:00Z", "type": "session_meta", "payload": {"id": "codex-a", "cwd": "/work/proj"}})"
            "\n"
            R"({"timestamp": "2024-01-01T10:00:00Z", "type": "response_item", "payload": {"type": "message", "role": "user", "id": "a1", "content": [{"type": "input_text", "text": "deploy the widget"}]}})"
            "\n"
            R"({"timestamp": "2024-01-01T10:00:05Z", "type": "response_item", "payload": {"type": "message", "role": "assistant", "id": "a2", "content": [{"type": "output_text", "text": "the gizmo is deployed"}]}})"
            "\n");
        // The cases rely on this session lying in the first second of 2024-01-01 UTC and in
        // /work/proj, the same directory as codex-a, with both words typed by the user.
        wendlow::testing::write_codex_session(box, "2024/01/02/rollout-b.jsonl", "codex-b", {"widget gizmo"});
        // The cases expect this one on 2024-01-02 or later and in /work/c, which lets date,
        // directory and source each tell it from the other two.
        wendlow::testing::write_claude_session(box, "proj/c.jsonl", "claude-c", {"widget gizmo deploy"});
        // The session files have to be written before this run, which is what puts them in the
        // index. The check is an EXPECT because the ASSERT macros return from the enclosing
        // function and cannot be used in a constructor.
        EXPECT_EQ(box.run({"--db", db, "refresh", "--home", box.home()}).status, 0);
    }
    // Status and error text are left unchecked here, so the tests of bad values can use this as
    // well as the ones that expect results.
    RunResult search(std::vector<std::string> args) const {
        std::vector<std::string> all = {"--db", db, "search", "--home", box.home(), "--json"};
        all.insert(all.end(), args.begin(), args.end());
        return box.run(all);
    }
    // The output with the index's age blanked: two runs a second apart differ there.
    std::string out_without_age(std::vector<std::string> args) const {
        static const std::regex age("\"index_age_seconds\": [0-9]+");
        return std::regex_replace(search(std::move(args)).out, age, "\"index_age_seconds\": 0");
    }
    // Gathers ids into a set, so neither the order of the results nor a repeated id shows up in a
    // comparison. The error output must be empty, since a failed run prints no results either and
    // would otherwise pass for a filter that matches nothing.
    std::set<std::string> found(std::vector<std::string> args) const {
        const RunResult r = search(std::move(args));
        EXPECT_EQ(r.err, "");
        std::set<std::string> ids;
        for (const std::string& line : wendlow::testing::lines(r.out))
            ids.insert(wendlow::json::parse_json(line).find("result_id")->text);
        return ids;
    }
};

}  // namespace

TEST(SearchFiltersCli, EachFilterAloneAndWithCwd) {
    FilterHome home;
    using Ids = std::set<std::string>;
    const Ids all{"codex:codex-a", "codex:codex-b", "claude:claude-c"};
    // The unfiltered query has to find all three sessions, or a shorter set below would say
    // nothing about the filter.
    EXPECT_EQ(home.found({"widget"}), all);
    struct Case {
        std::vector<std::string> args;
        Ids expected;
    };
    // Worked times: 12:00+02:00 is 10:00 UTC, the very time of the user message in codex-a, so the
    // lower bound is inclusive. In the same case `--until 2024-01-01` keeps that 10:00 message, so
    // a bare date as upper bound reaches past the midnight that starts the day. Ages count back
    // from now: every session is older than seven days, so `--since 7d` finds none and `--until
    // 7d` finds all. A lower bound of 09:00 drops codex-b, which lies in the first second of the
    // day.
    const std::vector<Case> cases = {
        {{"widget", "--source", "codex,claude"}, all},
        {{"widget", "--source", "codex", "--source", "claude"}, all},
        {{"widget", "--source", "claude"}, {"claude:claude-c"}},
        {{"widget", "--not-source", "codex"}, {"claude:claude-c"}},
        {{"widget", "--not-source", "codex,claude"}, {}},
        // "gizmo" is in a reply of codex-a and typed in the two others.
        {{"gizmo", "--role", "assistant"}, {"codex:codex-a"}},
        {{"gizmo", "--role", "user"}, {"codex:codex-b", "claude:claude-c"}},
        {{"widget", "--since", "2024-01-02"}, {"claude:claude-c"}},
        {{"widget", "--until", "2024-01-01"}, {"codex:codex-a", "codex:codex-b"}},
        {{"widget", "--since", "2024-01-01T00:00:00Z", "--until", "2024-01-01T00:00:01Z"}, {"codex:codex-b"}},
        {{"widget", "--since", "2024-01-01T12:00:00+02:00", "--until", "2024-01-01"}, {"codex:codex-a"}},
        {{"widget", "--since", "7d"}, {}},
        {{"widget", "--until", "7d"}, all},
        {{"widget", "--cwd", "/work/proj"}, {"codex:codex-a", "codex:codex-b"}},
        {{"widget", "--cwd", "/work/proj", "--source", "codex,claude"}, {"codex:codex-a", "codex:codex-b"}},
        {{"gizmo", "--cwd", "/work/c", "--role", "user"}, {"claude:claude-c"}},
        {{"widget", "--cwd", "/work/proj", "--since", "2024-01-01T09:00:00Z"}, {"codex:codex-a"}},
        {{"widget", "--cwd", "/work/c", "--not-source", "claude"}, {}},
    };
    for (const Case& c : cases) {
        // The joined arguments tell which row of the table failed.
        std::string label;
        for (const std::string& a : c.args) label += a + " ";
        EXPECT_EQ(home.found(c.args), c.expected) << label;
    }
}

// A filter that every row passes changes nothing in the output.
TEST(SearchFiltersCli, AFilterEveryRowPassesChangesNothing) {
    FilterHome home;
    const std::string plain = home.out_without_age({"widget"});
    // Without this count, two empty outputs would be equal and the comparisons below would pass
    // for nothing.
    ASSERT_EQ(wendlow::testing::lines(plain).size(), 3u);
    // The whole text is compared, not just the ids, so a change in order or in any other field
    // than the age shows. The sources are named in the opposite order to the earlier cases, as
    // their order must not matter either.
    EXPECT_EQ(home.out_without_age({"widget", "--source", "claude,codex"}), plain);
    EXPECT_EQ(home.out_without_age({"widget", "--since", "2000-01-01", "--until", "2100-01-01"}), plain);
    // Naming a source twice must give the same as naming it once.
    EXPECT_EQ(home.out_without_age({"widget", "--source", "codex"}),
              home.out_without_age({"widget", "--source", "codex", "--source", "codex"}));
}

TEST(SearchFiltersCli, BadValuesAreUsageErrorsNamingTheOption) {
    FilterHome home;
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // Each value fails in its own way: 7x has no known unit, 2024-02-30 has the right form but is
    // no day of the calendar, `codex,` leaves an empty name after the comma, and the empty string
    // holds no name at all. The message quotes the value as it was given.
    const std::vector<Case> cases = {
        {{"x", "--since", "7x"},
         "argument --since: expected a date (2024-05-31), a time (2024-05-31T14:00) or an age (90m, 36h, 7d, "
         "2w, 3mo): '7x'"},
        {{"x", "--until", "2024-02-30"},
         "argument --until: expected a date (2024-05-31), a time (2024-05-31T14:00) or an age (90m, 36h, 7d, "
         "2w, 3mo): '2024-02-30'"},
        {{"x", "--role", "system"},
         "argument --role: invalid choice: 'system' (choose from 'user', 'assistant')"},
        {{"x", "--source", "codex,"},
         "argument --source: expected source names separated by commas: 'codex,'"},
        {{"x", "--not-source", ""}, "argument --not-source: expected source names separated by commas: ''"},
    };
    for (const Case& c : cases) {
        const RunResult r = home.search(c.args);
        EXPECT_EQ(r.status, 2) << c.message;
        // The newline in the searched text pins the end of the message, while other lines may
        // stand before it.
        EXPECT_NE(r.err.find("wendlow search: error: " + c.message + "\n"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    // A name that is no source is refused as it is for one --source.
    const RunResult unknown = home.search({"x", "--not-source", "codx"});
    // Status 1 here, against 2 for the malformed values above: the list is well formed and only
    // the name is unknown.
    EXPECT_EQ(unknown.status, 1);
    // `rfind` with position 0 can match only at the very start, so this is a prefix test. The list
    // of known sources that follows is left open, and a new source does not break it.
    EXPECT_EQ(unknown.err.rfind("Unknown source: codx. Known sources: ", 0), 0u) << unknown.err;
}

TEST(SearchFiltersCli, TheToolServerTakesTheSameFilters) {
    FilterHome home;
    const std::string initialize =
        R"({"jsonrpc": "2.0", "id": 0, "method": "initialize", "params": {"protocolVersion": "2025-06-18", )"
        R"("capabilities": {}, "clientInfo": {"name": "test", "version": "1"}}})";
    // The arguments are spliced in as raw JSON, so the caller passes a complete object. The two
    // braces at the end close `params` and the request.
    const auto call = [](int id, const std::string& arguments) {
        return R"({"jsonrpc": "2.0", "id": )" + std::to_string(id) +
               R"(, "method": "tools/call", "params": {"name": "search", "arguments": )" + arguments + "}}";
    };
    wendlow::testing::RunOptions options;
    // All requests go in at once, one per line. With the first as id 0 and the calls numbered from
    // 1, the reply to call n is expected at `out[n]`.
    options.stdin_text = initialize + "\n" +
                         call(1, R"({"query": "gizmo", "role": "user", "not_source": "claude"})") + "\n" +
                         call(2, R"({"query": "widget", "source": "claude,codex", "since": "2024-01-02"})") +
                         "\n" + call(3, R"({"query": "widget", "since": "last week"})") + "\n" +
                         call(4, R"({"query": "widget", "role": "me"})") + "\n";
    const RunResult r =
        wendlow::testing::run_process(WENDLOW_MCP_BINARY, {"--db", home.db}, home.box.environment(), options);
    const std::vector<std::string> out = wendlow::testing::lines(r.out);
    // Five requests must give five lines; the indexing below would otherwise run past the end or
    // read the wrong reply.
    ASSERT_EQ(out.size(), 5u) << r.out << r.err;
    const auto result_ids = [](const std::string& line) {
        std::set<std::string> ids;
        const Json reply = wendlow::json::parse_json(line);
        for (const Json& result : reply.find("result")->find("structuredContent")->find("results")->items)
            ids.insert(result.find("result_id")->text);
        return ids;
    };
    // The role filter leaves codex-b and claude-c for "gizmo", and leaving out claude then leaves
    // codex-b.
    EXPECT_EQ(result_ids(out[1]), (std::set<std::string>{"codex:codex-b"}));
    EXPECT_EQ(result_ids(out[2]), (std::set<std::string>{"claude:claude-c"}));
    // The search runs over the raw reply line, where quotes inside a JSON string are escaped, so
    // the text looked for holds a backslash before each quote.
    EXPECT_NE(out[3].find("Argument \\\"since\\\" must be a date"), std::string::npos) << out[3];
    EXPECT_NE(out[4].find("Argument \\\"role\\\" must be \\\"user\\\" or \\\"assistant\\\"."),
              std::string::npos)
        << out[4];
}

TEST(SearchFiltersCli, RecentTakesTheSameFilters) {
    FilterHome home;
    // Unlike `found`, this keeps order and repeats, so a session listed twice would fail the
    // comparisons.
    const auto recent = [&home](std::vector<std::string> args) {
        std::vector<std::string> all = {"--db", home.db, "recent", "--json"};
        all.insert(all.end(), args.begin(), args.end());
        const RunResult r = home.box.run(all);
        std::vector<std::string> ids;
        for (const std::string& line : wendlow::testing::lines(r.out))
            ids.push_back(wendlow::json::parse_json(line).find("result_id")->text);
        return ids;
    };
    EXPECT_EQ(recent({"--role", "assistant"}), (std::vector<std::string>{"codex:codex-a"}));
    EXPECT_EQ(recent({"--since", "2024-01-02"}), (std::vector<std::string>{"claude:claude-c"}));
    // Each filter removes a different session: claude-c goes by its source and codex-a by its
    // 10:00 messages, later than the bound.
    EXPECT_EQ(recent({"--not-source", "claude", "--until", "2024-01-01T00:00:01Z"}),
              (std::vector<std::string>{"codex:codex-b"}));
    // Only the number is checked, which leaves the order among the three open.
    EXPECT_EQ(recent({"--source", "codex,claude"}).size(), 3u);
    const RunResult bad = home.box.run({"--db", home.db, "recent", "--since", "soon"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("wendlow recent: error: argument --since: "), std::string::npos) << bad.err;
}

// An index made before the term index kept role bits gets them at its next
// refresh, by itself, with one line in the report and never again: the bits
// a full build writes, and the role filters find what they found before.
TEST(SearchFiltersCli, AnOlderIndexGetsItsRoleBitsAtItsNextRefresh) {
    FilterHome home;
    const std::vector<std::vector<std::string>> queries = {{"gizmo", "--role", "user"},
                                                           {"gizmo", "--role", "assistant"},
                                                           {"widget", "--role", "user", "--cwd", "/work"}};
    // The refresh moves the time the index was checked at.
    const auto out = [&home](const std::vector<std::string>& q) {
        static const std::regex checked("\"index_checked_at\": \"[^\"]*\"");
        return std::regex_replace(home.out_without_age(q), checked, "\"index_checked_at\": \"\"");
    };
    std::vector<std::string> before;
    // These outputs are taken while the index still has the bits from its full build, and
    // everything later is measured against them.
    for (const auto& q : queries) before.push_back(out(q));
    // Renders the table as one string, each row as first id, user bits and assistant bits in hex,
    // sorted by id so that equal contents give equal text. The connection closes on return, before
    // the next command opens the file.
    const auto bits = [&home] {
        wendlow::sqlite::Database db(home.db, wendlow::sqlite::OpenMode::ReadWriteCreate);
        wendlow::sqlite::Statement rows(
            db,
            "SELECT group_concat(first_id || ':' || hex(users) || ':' || hex(assistants), ',') FROM "
            "(SELECT * FROM term_index_row_roles ORDER BY first_id)");
        return rows.step() ? rows.text(0) : std::string();
    };
    const std::string built = bits();
    // Two empty strings would make the later comparison of bits pass without any bits.
    ASSERT_FALSE(built.empty());
    std::int64_t messages = 0;
    {
        wendlow::sqlite::Database db(home.db, wendlow::sqlite::OpenMode::ReadWriteCreate);
        // The state entry goes together with the rows, so the index carries neither the bits nor
        // the record of them.
        db.exec("DELETE FROM term_index_row_roles; DELETE FROM term_index_state WHERE name = 'row_roles'");
        wendlow::sqlite::Statement count(db, "SELECT count(*) FROM messages");
        ASSERT_TRUE(count.step());
        messages = count.integer(0);
    }
    // Before any refresh the role filters must already give the same output without the bits.
    for (std::size_t i = 0; i < queries.size(); ++i) EXPECT_EQ(out(queries[i]), before[i]);

    const std::vector<std::string> refresh = {"--db", home.db, "refresh", "--home", home.box.home()};
    const RunResult first = home.box.run(refresh);
    ASSERT_EQ(first.status, 0) << first.err;
    // The count covers all messages of the index, although no session file has changed since the
    // first refresh.
    EXPECT_NE(first.out.find("  role bits for the role filter: " + std::to_string(messages) +
                             " message(s) added\n"),
              std::string::npos)
        << first.out;
    EXPECT_EQ(bits(), built);
    const RunResult second = home.box.run(refresh);
    ASSERT_EQ(second.status, 0) << second.err;
    // The second refresh finds the bits in place and must not mention them.
    EXPECT_EQ(second.out.find("role bits"), std::string::npos) << second.out;
    for (std::size_t i = 0; i < queries.size(); ++i) EXPECT_EQ(out(queries[i]), before[i]);
}

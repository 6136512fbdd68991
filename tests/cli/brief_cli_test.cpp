// `wendlow brief` and `wendlow resume` on a small index built row by row.

#include <gtest/gtest.h>

#include "harness.hpp"
#include "json/json.hpp"

namespace {

using namespace wendlow::testing;

// The trailing defaults let a row leave out cwd and title, which are then stored as empty strings,
// not as NULL.
struct Row {
    std::string source, thread, role, text, timestamp, cwd = "", title = "";
};

// One index, shared shape for every test: sessions chosen to show one rule each.
class BriefTest : public ::testing::Test {
protected:
    // Runs before each test, so every test gets its own sandbox and freshly filled index.
    void SetUp() override {
        db = box.path("index.sqlite");
        // The inserts below need the messages table, so the program is run on the new path first
        // to create the index.
        ASSERT_EQ(box.run({"--db", db, "stats"}).status, 0);
        const std::vector<Row> rows = {
            // codex s1: untitled first row, a later title, a secret in the last question.
            {"codex", "s1", "user", "how do I deploy", "2026-01-01T00:00:01Z", "", ""},
            {"codex", "s1", "assistant", "use the script", "2026-01-01T00:00:02Z", "/work/proj", "Deploying"},
            {"codex", "s1", "user", "it asks for password: hunter2hunter2", "2026-01-01T00:00:03Z",
             "/work/other"},
            {"codex", "s1", "assistant", "done", "2026-01-01T00:00:04Z"},
            // claude: a session id that contains colons.
            {"claude", "a:b:c", "user", "colon id", "2026-01-02T00:00:00Z", "/w", "Colons"},
            // The same bare id in two sources; claude's is newer.
            {"codex", "dup", "user", "older", "2026-01-03T00:00:00Z"},
            {"claude", "dup", "user", "newer", "2026-01-04T00:00:00Z"},
            // Sources without a resume command, and no assistant message.
            {"cursor", "c1", "user", "cursor question", "2026-01-05T00:00:00Z", "/w/cursor", "Cursor chat"},
            {"amp", "t-1", "user", "amp question", "2026-01-06T00:00:00Z"},
        };
        std::string sql;
        int n = 0;
        for (const auto& r : rows) {
            ++n;
            // Values are pasted between single quotes as they stand, so a row must not contain an
            // apostrophe. The counter n keeps doc_key, message_id and line distinct across rows,
            // while path depends on the source alone, as in /t/codex.jsonl.
            sql +=
                "INSERT INTO messages (doc_key, source, thread_id, message_id, path, line, timestamp, role, "
                "cwd, "
                "title, text, metadata_json) VALUES ('k" +
                std::to_string(n) + "', '" + r.source + "', '" + r.thread + "', 'm" + std::to_string(n) +
                "', '/t/" + r.source + ".jsonl', " + std::to_string(n) + ", '" + r.timestamp + "', '" +
                r.role + "', '" + r.cwd + "', '" + r.title + "', '" + r.text + "', '{}');";
        }
        sql_exec(db, sql);
    }

    // Puts the --db option ahead of the subcommand, so tests pass only what follows it.
    RunResult run(std::vector<std::string> args) {
        args.insert(args.begin(), {"--db", db});
        return box.run(args);
    }

    Sandbox box;
    std::string db;
};

// Shows which row supplies each field. The title is "-" because the first row has none, even
// though the second is titled "Deploying". The cwd is the first non-empty one, /work/proj, not the
// later /work/other. The password in the last question is replaced before printing.
TEST_F(BriefTest, TextBriefOfACodexSession) {
    auto r = run({"brief", "codex:s1"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              "codex:s1\n"
              "title: -\n"
              "cwd: /work/proj\n"
              "messages: 4\n"
              "last: 2026-01-01T00:00:04Z\n"
              "resume: cd /work/proj && codex resume s1\n"
              "last user: it asks for password=\u2039redacted\u203a\n"
              "last assistant: done\n");
}

TEST_F(BriefTest, JsonBriefHasEveryKeyInOrder) {
    auto r = run({"brief", "--json", "codex:s1"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The whole document has to fit on one line of output.
    ASSERT_EQ(lines(r.out).size(), 1u);
    auto doc = wendlow::json::parse_json(r.out);
    std::vector<std::string> keys;
    for (const auto& [key, value] : doc.members) keys.push_back(key);
    // The vector comparison checks order as well as presence, so adding, dropping or moving a key
    // fails here.
    EXPECT_EQ(keys, (std::vector<std::string>{"source", "session_id", "title", "cwd", "message_count",
                                              "first_timestamp", "last_timestamp", "source_path",
                                              "resume_command", "first_user_message", "last_user_message",
                                              "last_assistant_message"}));
    EXPECT_EQ(doc.find("message_count")->as_int64(), 4);
    EXPECT_EQ(doc.find("first_timestamp")->text, "2026-01-01T00:00:01Z");
    EXPECT_EQ(doc.find("source_path")->text, "/t/codex.jsonl");
    EXPECT_EQ(doc.find("first_user_message")->text, "how do I deploy");
    // JSON keeps the missing title as an empty string; the "-" belongs to the text form only.
    EXPECT_EQ(doc.find("title")->text, "");
}

// Covers ids with a source prefix, bare ids, and bare ids narrowed by --source. An empty prefix as
// in ":s1" acts like a bare id, while a wrong one as in "claude:s1" finds nothing, although codex
// has that session. A bare id held by two sources is refused, not settled in favour of the newer
// session.
TEST_F(BriefTest, ResolvingResultIds) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string first_line;
    };
    const std::vector<Case> cases = {
        {{"brief", "claude:a:b:c"}, 0, "claude:a:b:c"},
        {{"brief", "a:b:c", "--source", "claude"}, 0, "claude:a:b:c"},
        {{"brief", "s1"}, 0, "codex:s1"},
        {{"brief", ":s1"}, 0, "codex:s1"},
        {{"brief", "claude:s1"}, 1, "No session found for claude:s1"},
        {{"brief", "nothing"}, 1, "No session found for nothing"},
        {{"brief", "dup"}, 1, "Ambiguous session id. Use one of: claude:dup, codex:dup"},
        {{"brief", "--json", "dup"}, 1, "Ambiguous session id. Use one of: claude:dup, codex:dup"},
        {{"brief", "dup", "--source", "codex"}, 0, "codex:dup"},
        {{"resume", "dup"}, 1, "Ambiguous session id. Use one of: claude:dup, codex:dup"},
        {{"resume", "codex:nothing"}, 1, "No session found for codex:nothing"},
    };
    for (const auto& c : cases) {
        auto r = run(c.args);
        EXPECT_EQ(r.status, c.status) << c.args[1];
        // Refusals are also printed to standard output, so every case must give at least one line;
        // front() below depends on it.
        ASSERT_FALSE(lines(r.out).empty()) << c.args[1];
        EXPECT_EQ(lines(r.out).front(), c.first_line) << c.args[1];
        EXPECT_EQ(r.err, "") << c.args[1];
    }
}

// The brief leaves out the resume and last assistant lines when there is nothing to put in them.
TEST_F(BriefTest, SessionsWithoutResumeCommandOrAssistant) {
    auto brief = run({"brief", "cursor:c1"});
    EXPECT_EQ(brief.status, 0);
    EXPECT_EQ(brief.out,
              "cursor:c1\ntitle: Cursor chat\ncwd: /w/cursor\nmessages: 1\nlast: 2026-01-05T00:00:00Z\n"
              "last user: cursor question\n");

    // The message names the part before the first colon, so "amp:t-1" gives "amp". The source name
    // alone does not decide: the agent sources test gets a command for the amp session T-amp1.
    for (const std::string id : {"cursor:c1", "amp:t-1"}) {
        auto r = run({"resume", id});
        EXPECT_EQ(r.status, 1) << id;
        EXPECT_EQ(r.out, "No verified resume command for source: " + id.substr(0, id.find(':')) + "\n");
    }
}

TEST_F(BriefTest, ResumePrintsOnlyTheCommand) {
    struct Case {
        std::string id;
        std::string command;
    };
    // Only the first colon separates source from session, so claude receives the full id a:b:c.
    // Each cd goes to the cwd stored with the session's messages.
    for (const auto& c : std::vector<Case>{{"codex:s1", "cd /work/proj && codex resume s1"},
                                           {"claude:a:b:c", "cd /w && claude --resume a:b:c"}}) {
        auto r = run({"resume", c.id});
        EXPECT_EQ(r.status, 0) << c.id << r.err;
        EXPECT_EQ(r.out, c.command + "\n");
    }
}

TEST_F(BriefTest, BrokenProfileFileStopsBothBeforeTheIndex) {
    // The array is cut off, so the file cannot be parsed as JSON.
    box.write_file("config/wendlow/sources.json", "[1,");
    for (const char* command : {"brief", "resume"}) {
        // The session codex:s1 exists and would otherwise succeed, so the failure can only come
        // from the profile file.
        auto r = run({command, "codex:s1"});
        EXPECT_EQ(r.status, 1) << command;
        EXPECT_EQ(r.out, "") << command;
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix check; the rest of the message is left open.
        EXPECT_EQ(r.err.rfind("Could not load source profile config: ", 0), 0u) << r.err;
    }
}

}  // namespace

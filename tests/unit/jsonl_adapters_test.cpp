// The JSONL adapters over the hand-made stores of tests/fixtures (written by
// make_jsonl_stores.py) and over small inline files for single rules.

#include "sources/jsonl_adapters.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../support/records.hpp"
#include "../support/temp_dir.hpp"
#include "json/json.hpp"

using namespace wendlow::sources;
using wendlow::json::Json;
using wendlow::json::parse_json;
using wendlow::models::MessageSink;
using wendlow::models::ThreadMessage;
using wendlow::testing::any;
using wendlow::testing::collect;
using wendlow::testing::records_match;
using wendlow::testing::TempDir;

namespace {

using Reader = std::function<void(const std::string&, const MessageSink&)>;

// Pass the path without a leading slash, since one is put in between here.
std::string store(const std::string& relative) { return std::string(WENDLOW_FIXTURES) + "/" + relative; }

// Ends in a slash because the tests append a bare file name or stem to it.
const std::string CODEX_DIR = store("jsonl_home/.codex/sessions/2025/01/15/");

// Binds the source name so that the three-argument reader fits the two-argument Reader shape that
// collect takes. The name is captured by copy: the readers table in
// StopEarlyAndReportUnreadableFiles keeps the returned function after the temporary string passed
// in is gone, so a reference would dangle.
Reader agent(const std::string& source) {
    return [source](const std::string& path, const MessageSink& sink) {
        agent_jsonl_messages(path, source, sink);
    };
}

// A lambda is needed because custom_jsonl_messages is called in this file both with and without a
// source name, and the bare name would not tell std::function which form is meant.
Reader custom() {
    return [](const std::string& path, const MessageSink& sink) { custom_jsonl_messages(path, sink); };
}

}  // namespace

TEST(CodexMessages, SessionMetaNamesTheSessionAndTitlesItByFolder) {
    std::string path = CODEX_DIR + "rollout-2025-01-15T10-00-00-alpha.jsonl";
    auto records = collect(codex_messages, path);
    // The size is asserted, not just expected, because a failed ASSERT ends the test before
    // records[0] and the later indexes could reach past the end.
    ASSERT_EQ(records.size(), 3u);
    const ThreadMessage& user = records[0];
    EXPECT_EQ(user.source, "codex");
    EXPECT_EQ(user.thread_id, "codex-alpha");
    EXPECT_EQ(user.message_id, "msg-u1");
    EXPECT_EQ(user.path, path);
    EXPECT_EQ(user.line, 3);
    EXPECT_EQ(user.timestamp, "2025-01-15T10:00:01.000Z");
    EXPECT_EQ(user.role, "user");
    EXPECT_EQ(user.cwd, "/work/alpha");
    // The first prompt names the session: sessions of one folder are told apart.
    EXPECT_EQ(user.title, "Why does the flux capacitor overheat?");
    EXPECT_EQ(user.text, "Why does the flux capacitor overheat?");  // the image part is noisy
    EXPECT_EQ(user.metadata, parse_json(R"({"row_type": "response_item"})"));

    EXPECT_EQ(records[1].role, "assistant");
    EXPECT_EQ(records[1].line, 8);
    EXPECT_EQ(records[1].message_id, "rollout-2025-01-15T10-00-00-alpha:8");
    // A numeric row timestamp stays its text form; reasoning, tool calls,
    // events and developer messages give nothing.
    EXPECT_EQ(records[2].timestamp, "1700000000");
    EXPECT_EQ(records[2].text, "Thanks, please enable the loop.");
    EXPECT_EQ(records[2].line, 10);
}

TEST(CodexMessages, WithoutMetaTheStemIsSessionAndFirstUserTextTitle) {
    std::string stem = "rollout-2025-01-15T11-00-00-beta";
    auto records = collect(codex_messages, CODEX_DIR + stem + ".jsonl");
    ASSERT_EQ(records.size(), 3u);  // the truncated last line is skipped
    EXPECT_EQ(records[0].thread_id, stem);
    EXPECT_EQ(records[0].title, stem);
    // The opening words take 35 characters and each "and more " takes 9. Nine repeats reach 116,
    // so a cut at 120 leaves four more, "and ", and the title ends in a space. Changing the
    // opening words moves the cut and can break the check on the last character.
    std::string expected_title = ("Rename the widget module to gadget " + std::string() +
                                  [] {
                                      std::string s;
                                      for (int i = 0; i < 20; ++i) s += "and more ";
                                      return s;
                                  }())
                                     .substr(0, 120);
    EXPECT_EQ(expected_title.back(), ' ');  // the plain cut keeps a trailing space
    // The record before the first user text keeps the stem as its title, because a title is fixed
    // when a record is handed out and is not filled in afterwards. This cut adds no "...", unlike
    // the one the agent reader makes.
    EXPECT_EQ(records[1].title, expected_title);
    EXPECT_EQ(records[2].title, expected_title);
    EXPECT_EQ(records[2].line, 3);
    EXPECT_EQ(records[0].cwd, "");
}

TEST(CodexMessages, ByteOrderMarkLosesTheMetaRowButTurnContextTitles) {
    std::string stem = "rollout-2025-01-15T12-00-00-gamma";
    auto records = collect(codex_messages, CODEX_DIR + stem + ".jsonl");
    ASSERT_EQ(records.size(), 1u);
    // With the meta row lost, the session id falls back to the stem, while the cwd still arrives
    // from another row. The two are therefore checked apart.
    EXPECT_EQ(records[0].thread_id, stem);
    EXPECT_EQ(records[0].cwd, "/work/gamma");
    EXPECT_EQ(records[0].title, "Profile the gamma encoder");  // the prompt over the folder's name
    EXPECT_EQ(records[0].line, 3);
}

TEST(CodexMessages, LaterMetaRowsReplaceTheTitleAndOddPayloadsAreEmpty) {
    TempDir dir;
    // Only rows 1 and 3 become records. Row 2 resets the session's title, row 4 has a payload that
    // is no object and is passed over without an error, and the last row, whose only text is "x",
    // gives no record.
    std::string path = dir.write(
        "s.jsonl",
        R"({"type": "response_item", "payload": {"type": "message", "role": "user", "content": "first words"}}
{"type": "session_meta", "payload": {"id": 0, "cwd": "/"}}
{"type": "response_item", "payload": {"type": "message", "role": "assistant", "content": "reply", "timestamp": 7}}
{"type": "session_meta", "payload": "not an object"}
{"type": "response_item", "payload": {"type": "message", "role": "user", "content": [{"type": "input_text", "text": "x"}]}}
)");
    auto records = collect(codex_messages, path);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].title, "first words");
    // id 0 is blank, so the stem stays; cwd "/" has an empty folder name, so the title is the stem.
    EXPECT_EQ(records[1].thread_id, "s");
    EXPECT_EQ(records[1].cwd, "/");
    EXPECT_EQ(records[1].title, "s");
    // The row itself has no timestamp, so the one inside the payload is used, and the number 7
    // becomes the text "7".
    EXPECT_EQ(records[1].timestamp, "7");
}

TEST(ClaudeMessages, ProjectTranscript) {
    std::string path =
        store("jsonl_home/.claude/projects/-work-delta/5b1f0c2e-1111-4aaa-8bbb-000000000001.jsonl");
    auto records = collect(claude_messages, path);
    ASSERT_EQ(records.size(), 5u);
    // The title must be the same on all five records, the first included, so the summary has to be
    // known before the first message is handed out.
    for (const ThreadMessage& m : records) {
        EXPECT_EQ(m.source, "claude");
        EXPECT_EQ(m.thread_id, "5b1f0c2e-1111-4aaa-8bbb-000000000001");
        EXPECT_EQ(m.title, "Delta migration");  // the session's own summary row over its first prompt
    }
    EXPECT_EQ(records[0].message_id, "u-1");
    EXPECT_EQ(records[0].line, 5);  // summary, snapshot, progress and the isMeta row give nothing
    EXPECT_EQ(records[0].cwd, "/work/delta");
    EXPECT_EQ(records[0].metadata, parse_json(R"({"entrypoint": "cli", "gitBranch": "main"})"));
    // Every content part counts: thinking, text and the tool call's input;
    // the thinking block's signature does not.
    EXPECT_EQ(records[1].text,
              "The user wants a migration plan I will look at the schema first. Bash ls migrations");
    EXPECT_EQ(records[2].text, "toolu_1 001_init.sql 002_delta.sql");
    // Only keys decide: an image part's media type and data are no noisy keys.
    EXPECT_EQ(records[3].text.substr(0, 20), "image/png iVBORw0KGg");
    // The start and the end of the text are checked apart so that the long image data between them
    // need not be written out. Nine characters of media type, a space and ten of data make up the
    // 20 compared above.
    EXPECT_TRUE(records[3].text.ends_with("= Here is the error screenshot"));
    EXPECT_EQ(records[4].text, "Caf\u00e9 schema migrated \u2713");
    EXPECT_EQ(records[4].role, "assistant");
}

TEST(ClaudeMessages, RowRulesOnSmallFiles) {
    TempDir dir;
    // Row 1 is passed over for its isMeta mark. Row 2 has no message, so it gives no record, yet
    // its sessionId and cwd carry on to row 3, which has neither. Row 3 also lacks a role in its
    // message and takes "assistant" from the row's type. Row 4's message is no object and gives
    // nothing. Row 5 has no uuid, so its id is the stem and the line, "abc:5".
    std::string path = dir.write(
        "-w-p/abc.jsonl",
        R"({"isMeta": true, "sessionId": "meta", "cwd": "/meta", "type": "user", "message": {"role": "user", "content": "skipped"}}
{"type": "user", "sessionId": "S", "cwd": "/w/p"}
{"type": "assistant", "message": {"content": "typed by the row"}}
{"type": "user", "message": "not an object", "uuid": "u"}
{"type": "user", "message": {"role": "user", "content": "question"}, "entrypoint": 3}
)");
    auto records = collect(claude_messages, path);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_TRUE(records_match(records, {"thread_id", "cwd", "role", "title", "timestamp", "message_id"},
                              {
                                  // No user text yet: the title is the cwd's folder.
                                  {"S", "/w/p", "assistant", "p", "", any},
                                  {any, any, any, "question", any, "abc:5"},
                              }));
    // Both keys are present even when the row lacks them, with null as the value. A value of
    // another type is kept as it is: the number 3 stays a number. Unlike the cwd, these belong to
    // the single row and are not carried over.
    EXPECT_EQ(records[0].metadata, parse_json(R"({"entrypoint": null, "gitBranch": null})"));
    EXPECT_EQ(records[1].metadata, parse_json(R"({"entrypoint": 3, "gitBranch": null})"));
}

TEST(ClaudeMessages, InvalidByteAndHistoryFile) {
    auto records =
        collect(claude_messages,
                store("jsonl_home/.claude/projects/-work-delta/5b1f0c2e-1111-4aaa-8bbb-000000000002.jsonl"));
    ASSERT_EQ(records.size(), 2u);
    // One byte that is not valid UTF-8 becomes one U+FFFD, and the rest of the row is kept. The
    // file history.jsonl under .claude gives no records at all, and reading it is no error.
    EXPECT_EQ(records[0].text, "latin-1 byte here: [\ufffd]");
    EXPECT_TRUE(collect(claude_messages, store("jsonl_home/.claude/history.jsonl")).empty());
}

TEST(AgentJsonlMessages, PiSessionKeepsOnlyVisibleText) {
    std::string path =
        store("jsonl_home/.pi/agent/sessions/--work-epsilon--/2025-03-01T10-00-00-000Z_pi-one.jsonl");
    auto records = collect(agent("pi"), path);
    ASSERT_EQ(records.size(), 2u);  // the tool result role and the image-only message give nothing
    EXPECT_EQ(records[0].source, "pi");
    EXPECT_EQ(records[0].thread_id, "pi-one");
    EXPECT_EQ(records[0].message_id, "p1");
    EXPECT_EQ(records[0].timestamp, "2023-11-14T22:13:20.123000Z");  // row time "" falls back
    EXPECT_EQ(records[0].title, "epsilon");
    EXPECT_EQ(records[0].metadata, parse_json(R"({"row_type": "message", "parentId": null})"));
    EXPECT_EQ(records[1].text, "The cache keeps the last epsilon values.");
    EXPECT_EQ(records[1].timestamp, "2025-03-01T10:00:02.000Z");
    // parentId is passed through from the row: null for the first message, and for the second the
    // message id "p1" of the record before it.
    EXPECT_EQ(records[1].metadata, parse_json(R"({"row_type": "message", "parentId": "p1"})"));
}

TEST(AgentJsonlMessages, LongSessionTitleIsCompacted) {
    auto records = collect(
        agent("pi"),
        store("jsonl_home/.pi/agent/sessions/--work-epsilon--/2025-03-02T10-00-00-000Z_pi-two.jsonl"));
    ASSERT_EQ(records.size(), 1u);
    // The cut falls after 120 characters and the three dots come on top, so a shortened title is
    // 123 characters long.
    EXPECT_EQ(records[0].title, std::string(120, 'T') + "...");
    EXPECT_EQ(records[0].text, "plain string content");
    EXPECT_EQ(records[0].timestamp, "");
}

TEST(AgentJsonlMessages, OmpWithCrLineEndsAndDroidSessionStart) {
    auto omp =
        collect(agent("omp"), store("jsonl_home/.omp/agent/sessions/--work-zeta--/2025-03-03_omp-one.jsonl"));
    ASSERT_EQ(omp.size(), 2u);
    EXPECT_EQ(omp[0].source, "omp");
    EXPECT_EQ(omp[0].line, 2);
    // A time on a whole second is written without a fraction, whereas 20.123 seconds in the pi
    // test above gets six digits, ".123000".
    EXPECT_EQ(omp[0].timestamp, "2023-11-14T22:13:20Z");
    EXPECT_EQ(omp[1].line, 3);
    EXPECT_EQ(omp[1].title, "zeta");

    auto droid = collect(agent("droid"), store("jsonl_home/.factory/sessions/droid-one.jsonl"));
    ASSERT_EQ(droid.size(), 2u);              // tool calls and results are not visible text
    EXPECT_EQ(droid[0].title, "Eta banner");  // sessionTitle before title
    EXPECT_EQ(droid[1].text, "Banner updated.");
    EXPECT_EQ(droid[1].message_id, "d4");
}

TEST(AgentJsonlMessages, TitleRulesOnSmallFiles) {
    TempDir dir;
    std::string long_text(130, 'w');
    // The raw string is closed and opened again around long_text to put its 130 letters into row
    // 4. Row 1 gives the title "y" from its cwd. Row 3 has an empty title and a cwd without a
    // folder name, so the title waits for the next user text, which is row 4's, cut to 120 letters
    // and dots. Row 5 is a user message too but no longer changes it.
    std::string path =
        dir.write("sess.jsonl", R"({"type": "session", "id": "A", "cwd": "/x/y", "title": "   "}
{"type": "message", "message": {"role": "assistant", "content": "before"}}
{"type": "session_start", "cwd": "/", "sessionTitle": ""}
{"type": "message", "message": {"role": "user", "content": ")" +
                                    long_text + R"("}}
{"type": "message", "message": {"role": "user", "content": "second"}, "timestamp": 1.5}
)");
    auto records = collect(agent("droid"), path);
    ASSERT_EQ(records.size(), 3u);
    // A title of spaces compacts to nothing, so the cwd's folder names it.
    EXPECT_EQ(records[0].title, "y");
    EXPECT_EQ(records[0].message_id, "sess:2");
    // A later header resets the title; without an id it keeps the session.
    EXPECT_EQ(records[1].thread_id, "A");
    EXPECT_EQ(records[1].cwd, "/");
    EXPECT_EQ(records[1].title, std::string(120, 'w') + "...");
    EXPECT_EQ(records[2].title, records[1].title);
    // The number is taken as seconds since 1970, so 1.5 becomes one and a half seconds past
    // midnight.
    EXPECT_EQ(records[2].timestamp, "1970-01-01T00:00:01.500000Z");
}

TEST(AmpHistoryMessages, SessionsByCwdAndByFile) {
    std::string path = store("jsonl_home/.local/share/amp/history.jsonl");
    auto records = collect(amp_history_messages, path);
    ASSERT_EQ(records.size(), 4u);
    const std::string by_cwd = "history-05c5329c3752";
    // Computed, not written out, because the id digests the file's path, which depends on where
    // the fixtures lie. The id by cwd is the same on every machine and can stand as a literal.
    const std::string by_file = amp_history_thread_id("", path);
    const std::string scratch = "scratch question without a folder";
    EXPECT_TRUE(records_match(records, {"thread_id", "title", "message_id", "timestamp", "role", "cwd"},
                              {
                                  {by_cwd, "proj", "history:1", "2023-11-14T22:13:20Z", "user", any},
                                  {by_file, scratch, any, "2023-11-14T22:13:21.500000Z", any, ""},
                                  {by_cwd, any, "history:4", any, any, any},
                                  // The title is fixed by the session's first row.
                                  {by_file, scratch, any, "", any, any},
                              }));
    EXPECT_EQ(records[0].metadata, parse_json(R"({"row_type": "history"})"));
}

TEST(AmpHistoryMessages, ThreadIdDigestsTheCwdOrThePath) {
    // While there is a cwd the path has no say, so two history files with rows of the same folder
    // share a session. Only with an empty cwd does the path decide. The id keeps the first 12 hex
    // digits of the SHA-1.
    EXPECT_EQ(amp_history_thread_id("/home/u/proj", "/any/history.jsonl"), "history-05c5329c3752");
    EXPECT_EQ(amp_history_thread_id("/home/u/proj", "/other/history.jsonl"), "history-05c5329c3752");
    EXPECT_NE(amp_history_thread_id("", "/a/history.jsonl"), amp_history_thread_id("", "/b/history.jsonl"));
    // SHA-1 of "abc" begins a9993e364706; ill-formed bytes hash as "?".
    EXPECT_EQ(amp_history_thread_id("abc", ""), "history-a9993e364706");
    EXPECT_EQ(amp_history_thread_id("", "a\xff"), amp_history_thread_id("", "a?"));
}

TEST(CustomJsonlMessages, WholeRowIsTheText) {
    std::string path = store("custom/notes.jsonl");
    auto records = collect(custom(), path);
    ASSERT_EQ(records.size(), 3u);  // the row of numbers only gives nothing
    // The text joins values from the whole row, here also cwd, title and timestamp, but leaves out
    // the ids, the role and the thread's name. The numeric id 5 becomes the text "5" and takes the
    // place of the stem and line.
    EXPECT_TRUE(records_match(
        records, {"source", "thread_id", "message_id", "role", "cwd", "timestamp", "title", "text"},
        {
            {"custom", "notes", "notes:1", "user", "/w", any, "notes", "hello there /w"},
            {any, any, "5", "unknown", any, any, any, "hi"},
            {any, "iota", "c-1", "note", any, "2025-06-01", "Iota notes",
             "Iota notes 2025-06-01 remember the iota deadline"},
        }));
    EXPECT_EQ(records[0].metadata, Json::object());

    std::vector<ThreadMessage> named;
    // The form with a name puts that name into each record's source, where the shorter form puts
    // "custom".
    custom_jsonl_messages(path, "mine", [&](ThreadMessage&& m) {
        named.push_back(std::move(m));
        return true;
    });
    EXPECT_EQ(named.at(0).source, "mine");
}

TEST(JsonlReaders, StopEarlyAndReportUnreadableFiles) {
    // Each of these files gives at least two records in the tests above. The early stop below
    // depends on that: with a single record, a reader that ignores the sink's answer would pass as
    // well.
    const std::vector<std::pair<Reader, std::string>> readers = {
        {codex_messages, CODEX_DIR + "rollout-2025-01-15T10-00-00-alpha.jsonl"},
        {claude_messages,
         store("jsonl_home/.claude/projects/-work-delta/5b1f0c2e-1111-4aaa-8bbb-000000000001.jsonl")},
        {agent("droid"), store("jsonl_home/.factory/sessions/droid-one.jsonl")},
        {amp_history_messages, store("jsonl_home/.local/share/amp/history.jsonl")},
        {custom(), store("custom/notes.jsonl")},
    };
    for (const auto& [reader, path] : readers) {
        int seen = 0;
        // The sink returns false on its first call, as 1 < 1 does not hold, and the reader must
        // then stop; one more call would make seen 2.
        reader(path, [&](ThreadMessage&&) { return ++seen < 1; });
        EXPECT_EQ(seen, 1) << path;
        // A missing file must raise ReadError and not look like an empty one.
        EXPECT_THROW(collect(reader, path + ".missing"), wendlow::models::ReadError);
    }
}

TEST(JsonlReaders, LineOfSeveralMegabytes) {
    TempDir dir;
    // 6 << 20 is 6,291,456 letters in a single line. The record keeps the first 6000 of them, so "
    // tail" is dropped, and the title is cut separately. The second row shows that reading goes on
    // correctly after such a line and still counts it as one.
    std::string big(6 << 20, 'z');
    std::string path = dir.write(
        "big.jsonl", "{\"type\": \"message\", \"message\": {\"role\": \"user\", \"content\": \"" + big +
                         " tail\"}}\n{\"type\": \"message\", \"message\": {\"role\": "
                         "\"assistant\", \"content\": \"after\"}}\n");
    auto records = collect(agent("pi"), path);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].text, std::string(6000, 'z'));
    EXPECT_EQ(records[0].title, std::string(120, 'z') + "...");
    EXPECT_EQ(records[1].line, 2);
}

namespace {

// A first prompt that ran a slash command titles the session as it was typed.
TEST(ClaudeMessages, SlashCommandPromptTitlesAsTyped) {
    struct Case {
        std::string prompt;
        std::string title;
    };
    // The name and the arguments are joined by one space, and the command-message part is left
    // out. Empty arguments leave no space behind, giving "/clear". A tag that is never closed is
    // not taken for a command, so the prompt stays as it is.
    const std::vector<Case> cases = {
        {"<command-message>review is running…</command-message>\n<command-name>/review</command-name>\n"
         "<command-args>the parser</command-args>",
         "/review the parser"},
        {"<command-message>clear</command-message>\n<command-name>/clear</command-name>\n<command-args></"
         "command-args>",
         "/clear"},
        {"<command-name>/compact", "<command-name>/compact"},  // unclosed: as it stands
        {"plain prompt", "plain prompt"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        Json prompt = Json::string(c.prompt);
        // The prompts contain line breaks, and a raw one would split the row in two, since JSONL
        // holds one value per line. to_json_line writes the prompt as a quoted and escaped string,
        // so it goes in without quotes of its own.
        const std::string path = dir.write(
            "s.jsonl",
            R"({"type": "user", "sessionId": "s1", "uuid": "u1", "message": {"role": "user", "content": )" +
                wendlow::json::to_json_line(prompt) + "}}\n");
        const auto records = collect(claude_messages, path);
        ASSERT_EQ(records.size(), 1u) << c.prompt;
        EXPECT_EQ(records[0].title, c.title) << c.prompt;
    }
}

}  // namespace

// The OpenCode database reader: part and message layouts, roles, visible text,
// ordering, both schemas, and the probe that decides whether a database is listed.

#include "sources/opencode_reader.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "../fixtures/sqlite_stores.hpp"
#include "../support/records.hpp"
#include "../support/temp_dir.hpp"
#include "json/json.hpp"
#include "sqlite/readonly.hpp"

namespace {

using wendlow::fixtures::FixtureDb;
using wendlow::json::Json;
using wendlow::json::parse_json;
using wendlow::models::ThreadMessage;
using wendlow::testing::collect;
using wendlow::testing::records_match;
using wendlow::testing::TempDir;
namespace fx = wendlow::fixtures;
namespace sources = wendlow::sources;

// Reads the whole database into a vector, in the order the reader hands the messages out. What the
// reader throws passes through, which the test of unreadable files relies on.
std::vector<ThreadMessage> read_opencode(const std::string& path) {
    return collect(sources::opencode_messages, path);
}

TEST(OpenCodeReader, TextPartOfAUserMessage) {
    TempDir dir;
    std::string path = dir.path("opencode.db");
    {
        // The inner block closes the database before the reader opens it, so that no open
        // connection of the fixture can affect the reading.
        FixtureDb db(path);
        fx::create_opencode_current_schema(db);
        fx::add_opencode_session(db, "ses_1", "/w/p", "Fix CI");
        fx::add_opencode_message(db, "msg_1", "ses_1", 1700000000000, R"({"role": "user"})");
        // The part is 123 ms later than its message, so the timestamp checked below shows which of
        // the two times is used.
        fx::add_opencode_part(db, "prt_1", "msg_1", "ses_1", 1700000000123,
                              R"({"type": "text", "text": "run the tests"})");
    }
    auto records = read_opencode(path);
    ASSERT_EQ(records.size(), 1u);
    const ThreadMessage& m = records[0];
    EXPECT_EQ(m.source, "opencode");
    EXPECT_EQ(m.thread_id, "ses_1");
    // In this layout a record stands for a part, so its id is the part's id. The id of the message
    // it belongs to is kept in the metadata.
    EXPECT_EQ(m.message_id, "prt_1");
    EXPECT_EQ(m.path, path);
    EXPECT_EQ(m.line, 1);
    // 1700000000123 is taken as milliseconds: 1700000000 seconds give 22:13:20 on 2023-11-14, and
    // the remaining 123 ms become .123000. The message's own time would have had no fraction.
    EXPECT_EQ(m.timestamp, "2023-11-14T22:13:20.123000Z");
    EXPECT_EQ(m.role, "user");
    EXPECT_EQ(m.cwd, "/w/p");
    EXPECT_EQ(m.title, "Fix CI");
    EXPECT_EQ(m.text, "run the tests");
    EXPECT_EQ(m.metadata, parse_json(R"({"message_id": "msg_1"})"));
}

// The first schema has no session.path: its sessions must not vanish.
TEST(OpenCodeReader, FirstSchemaWithoutSessionPathStillGivesItsTextParts) {
    // Both schemas are held to the same expected records, so a query that depends on a column of
    // the newer one fails in the first pass.
    for (bool first_schema : {true, false}) {
        // Made inside the loop so that the second pass does not find the tables of the first.
        TempDir dir;
        std::string path = dir.path("opencode.db");
        fx::make_opencode_db(path, first_schema, "/home/u/proj");
        auto records = read_opencode(path);
        ASSERT_EQ(records.size(), 2u) << first_schema;
        EXPECT_TRUE(records_match(
            records, {"text", "role", "line", "cwd", "title", "thread_id"},
            {
                {"run the tests", "user", 1, "/home/u/proj", "Fix CI", "ses_1"},
                // The step-start part took row 2.
                {"The tests fail in the parser.", "assistant", 3, "/home/u/proj", "Fix CI", "ses_1"},
            }))
            << first_schema;
    }
}

TEST(OpenCodeReader, CwdFallsBackFromDirectoryToPath) {
    TempDir dir;
    std::string path = dir.path("opencode.db");
    {
        FixtureDb db(path);
        fx::create_opencode_current_schema(db);
        // Directory and title are both blank, not absent, so an empty string has to trigger the
        // fallbacks just as a missing value would.
        fx::add_opencode_session(db, "ses_1", "", "");
        // Needs no WHERE, as there is one session in the table.
        db.exec("UPDATE session SET path = '/from/path'");
        fx::add_opencode_message(db, "msg_1", "ses_1", 1, R"({"role": "assistant"})");
        fx::add_opencode_part(db, "prt_1", "msg_1", "ses_1", 1, R"({"type": "text", "text": "hello"})");
    }
    auto records = read_opencode(path);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].cwd, "/from/path");
    EXPECT_EQ(records[0].title, "ses_1");  // a blank title falls back to the session id
    // A time_created of 1 comes out as one second after the epoch, while 1700000000123 in the
    // first test counts as milliseconds: the unit is judged by the size of the number.
    EXPECT_EQ(records[0].timestamp, "1970-01-01T00:00:01Z");
}

TEST(OpenCodeReader, PartTypesRolesAndMissingRows) {
    TempDir dir;
    std::string path = dir.path("opencode.db");
    {
        FixtureDb db(path);
        fx::create_opencode_current_schema(db);
        fx::add_opencode_session(db, "ses_1", "/w", "T");
        fx::add_opencode_message(db, "msg_u", "ses_1", 1, R"({"role": "user"})");
        fx::add_opencode_message(db, "msg_s", "ses_1", 1, R"({"role": "system"})");
        // One part for each way of holding text. p01 to p03 have readable text but a type that is
        // not conversation, so they give nothing. p05 and p06 have no type and are read through
        // content and message. p08 gives nothing, because its null text is not replaced by
        // content.
        const std::vector<std::pair<std::string, std::string>> parts = {
            {"p01", R"({"type": "tool", "text": "tool text"})"},
            {"p02", R"({"type": "step-finish", "text": "finish text"})"},
            {"p03", R"({"type": "reasoning", "text": "thinking aloud"})"},
            {"p04", R"({"type": "input_text", "text": "typed input"})"},
            {"p05", R"({"content": [{"type": "text", "text": "untyped content"}]})"},
            {"p06", R"({"message": "from message member"})"},
            {"p07", R"("a bare string part")"},
            {"p08", R"({"type": "text", "text": null, "content": "ignored"})"},
            {"p09", R"(not json)"},  // text that is not JSON is a string part
        };
        // The parts share one creation time, which leaves their ids to decide the order.
        for (const auto& [id, data] : parts) fx::add_opencode_part(db, id, "msg_u", "ses_1", 5, data);
        // A message role other than user or assistant lets the part's own role count.
        fx::add_opencode_part(db, "p10", "msg_s", "ses_1", 5,
                              R"({"type": "text", "text": "sys", "role": "user"})");
        // No message row: the part's own data decides.
        fx::add_opencode_part(db, "p11", "gone", "ses_1", 5, R"({"type": "text", "text": "hi there"})");
        // The part names its role under author, which is accepted in place of role. p11 above has
        // neither, and with no message row to ask it is left out.
        fx::add_opencode_part(db, "p12", "gone", "ses_1", 5,
                              R"({"type": "text", "text": "own role", "author": "assistant"})");
        // No session row: empty cwd, the session id as title.
        fx::add_opencode_part(db, "p13", "msg_u", "ses_gone", 5, R"({"type": "text", "text": "orphan"})");
    }
    auto records = read_opencode(path);
    std::vector<std::string> got;
    // Id, role and text are joined into one string, so that a mismatch shows at once which part
    // was dropped, added or given another role.
    for (const auto& r : records) got.push_back(r.message_id + " " + r.role + " " + r.text);
    EXPECT_EQ(got, (std::vector<std::string>{"p04 user typed input", "p05 user untyped content",
                                             "p06 user from message member", "p07 user a bare string part",
                                             "p09 user not json", "p10 user sys", "p12 assistant own role",
                                             "p13 user orphan"}));
    // Of the 13 parts, p01, p02, p03, p08 and p11 give nothing, which leaves 8. Fatal, because
    // records[7] is read below.
    ASSERT_EQ(records.size(), 8u);
    // The message id is kept even though no such message row exists.
    EXPECT_EQ(records[6].metadata, parse_json(R"({"message_id": "gone"})"));
    EXPECT_EQ(records[7].cwd, "");
    EXPECT_EQ(records[7].title, "ses_gone");
    // Equal creation times come in id order, and line numbers follow it.
    EXPECT_EQ(records[0].line, 4);
    EXPECT_EQ(records[7].line, 13);
}

TEST(OpenCodeReader, MessageLayoutWithoutParts) {
    TempDir dir;
    std::string path = dir.path("opencode.db");
    {
        FixtureDb db(path);
        // With no part table, each message row is read as a record of its own and its data holds
        // the text as well as the role.
        db.exec(
            "CREATE TABLE session (id TEXT, directory TEXT, path TEXT, title TEXT);"
            "CREATE TABLE message (id TEXT, session_id TEXT, time_created INTEGER, data TEXT);");
        db.exec("INSERT INTO session VALUES ('s1', '/w/q', NULL, 'Old chat')");
        // Inserted before the row with the earlier time, so that reading in insertion order would
        // put "second" first and fail.
        db.exec(R"(INSERT INTO message VALUES ('m2', 's1', 20, '{"role": "user", "text": "second"}'))");
        db.exec(R"(INSERT INTO message VALUES (NULL, 's1', 10, '{"role": "assistant", "content": "done"}'))");
        // Has a user role and text, but its type is tool, so it must be left out as a tool part
        // would be.
        db.exec(
            R"(INSERT INTO message VALUES ('m3', 's1', 30, '{"type": "tool", "role": "user", "text": "x y"}'))");
    }
    auto records = read_opencode(path);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].text, "done");
    // The row created at time 10 comes first by time, hence row number 1 and the id "s1:1".
    EXPECT_EQ(records[0].message_id, "s1:1");  // no id: session and row number
    // There is no parent message to name in this layout, so the metadata is an empty object.
    EXPECT_EQ(records[0].metadata, Json::object());
    EXPECT_EQ(records[0].cwd, "/w/q");
    EXPECT_EQ(records[1].text, "second");
    EXPECT_EQ(records[1].message_id, "m2");
}

TEST(OpenCodeReader, DatabasesThatGiveNothingAndFilesThatFail) {
    TempDir dir;
    // The database is closed when the lambda returns, so each file is finished before it is read.
    auto make = [&](const std::string& name, const std::string& sql) {
        std::string path = dir.path(name);
        FixtureDb db(path);
        db.exec(sql);
        return path;
    };
    // These rows would give the message "hello" in a complete schema. An empty result therefore
    // comes from the missing table or column and not from a lack of rows.
    const std::string part_row =
        "INSERT INTO part VALUES ('p', 'm', 's', 1, 1, '{\"type\": \"text\", \"text\": \"hello\"}');"
        "INSERT INTO message VALUES ('m', 's', 1, 1, '{\"role\": \"user\"}');";
    const std::vector<std::string> paths = {
        // part and message but no session
        make("no_session.db",
             "CREATE TABLE part (id, message_id, session_id, time_created, time_updated, data);"
             "CREATE TABLE message (id, session_id, time_created, time_updated, data);" +
                 part_row),
        // session without directory: the part query cannot run
        make("no_directory.db",
             "CREATE TABLE session (id, title);"
             "CREATE TABLE part (id, message_id, session_id, time_created, time_updated, data);"
             "CREATE TABLE message (id, session_id, time_created, time_updated, data);" +
                 part_row),
        // part without its data column
        make("no_data.db",
             "CREATE TABLE session (id, directory, title);"
             "CREATE TABLE part (id, message_id, session_id, time_created);"
             "CREATE TABLE message (id, session_id, time_created, data);"),
        make("empty.db", "CREATE TABLE unrelated (x)"),
    };
    // A database that opens but lacks what the queries need counts as having no messages, and
    // nothing is thrown.
    for (const auto& path : paths) EXPECT_TRUE(read_opencode(path).empty()) << path;
    // A file that is no database, or is not there, must throw, so that the caller can tell a store
    // it could not read from an empty one.
    for (const auto& path :
         {dir.write("garbage.db", "not a database, just some text that is long enough to look like a header"),
          dir.path("missing.db")})
        EXPECT_THROW(read_opencode(path), wendlow::sqlite::StoreUnreadable) << path;
}

TEST(OpenCodeReader, PartText) {
    struct Case {
        const char* data;
        const char* text;
    };
    // Runs of spaces shrink to one, as the first row shows. An empty type counts as no type, but a
    // type of 5 does not and gives nothing. An empty text gives way to content, and a text list
    // holding only a tool call gives way to message.
    const Case cases[] = {
        {R"("plain  string")", "plain string"},
        {R"({"type": "text", "text": "t"})", ""},  // one character is no text
        {R"({"type": "snapshot", "text": "snap"})", ""},
        {R"({"type": "tool_call", "text": "call"})", ""},
        {R"({"type": "tool_result", "content": "res"})", ""},
        {R"({"type": "output_text", "content": "out put"})", "out put"},
        {R"({"type": 5, "text": "numeric type"})", ""},
        {R"({"type": "", "text": "", "content": "from content"})", "from content"},
        {R"({"text": [{"type": "tool_use", "name": "x"}], "message": "falls through"})", "falls through"},
        {R"([1, 2])", ""},
        {R"(42)", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sources::opencode_part_text(parse_json(c.data)), c.text) << c.data;
    }
    // No data at all, which is not the same as a JSON value without text, gives an empty string
    // too.
    EXPECT_EQ(sources::opencode_part_text(std::nullopt), "");
}

TEST(OpenCodeReader, RoleLooksAtMessageThenPart) {
    auto role = [](const char* message, const char* part) {
        // A null pointer stands for a row that is missing, which the reader passes on as an empty
        // optional and not as JSON null.
        auto decode = [](const char* text) -> std::optional<Json> {
            if (text == nullptr) return std::nullopt;
            return parse_json(text);
        };
        return sources::opencode_role(decode(message), decode(part));
    };
    // The message is asked first, and the part's role is not looked at once the message gives a
    // usable one.
    EXPECT_EQ(role(R"({"role": "user"})", R"({"role": "assistant"})"), "user");
    // "system" is not a usable role, so the search goes on to the author member of the same
    // object.
    EXPECT_EQ(role(R"({"role": "system", "author": "assistant"})", nullptr), "assistant");
    EXPECT_EQ(role(R"({"role": "User"})", R"({"type": "user"})"), "user");
    // A bare string is not an object with a role member, so even the word "user" gives no role.
    EXPECT_EQ(role(R"("user")", nullptr), "");
    EXPECT_EQ(role(nullptr, R"({"type": "text"})"), "");
}

TEST(OpenCodeProbe, ListsOnlyDatabasesThatMayHoldMessages) {
    TempDir dir;
    auto make = [&](const std::string& name, const std::string& sql) {
        std::string path = dir.path(name);
        FixtureDb db(path);
        db.exec(sql);
        return path;
    };
    struct Case {
        std::string path;
        bool listed;
    };
    // Where a part table exists, it alone decides: empty_parts.db has a message row and is still
    // not listed. many_parts.db holds 5000 rows of 300 random bytes, about 1.5 MB, to show that a
    // store spread over many pages is listed too. A file that cannot be read is listed, so that
    // the failure comes out when it is read instead of the store silently disappearing.
    const std::vector<Case> cases = {
        {make("parts.db", "CREATE TABLE part (x); INSERT INTO part VALUES (1);"), true},
        {make("empty_parts.db",
              "CREATE TABLE part (x); CREATE TABLE message (x); INSERT INTO message VALUES (1);"),
         false},
        {make("messages.db", "CREATE TABLE message (x); INSERT INTO message VALUES (1);"), true},
        {make("many_parts.db",
              "CREATE TABLE part (x); CREATE TABLE message (x); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL "
              "SELECT i + 1 FROM n WHERE i < 5000) INSERT INTO part SELECT randomblob(300) FROM n;"),
         true},
        {make("neither.db", "CREATE TABLE session (x); INSERT INTO session VALUES (1);"), false},
        {dir.write("not_a_db.db", "plain text that SQLite will refuse to read as a database file"), true},
        {dir.path("missing.db"), true},
    };
    for (const auto& c : cases) EXPECT_EQ(sources::opencode_db_has_messages(c.path), c.listed) << c.path;
}

// A store another program holds is listed without waiting for its lock, so
// that the refresh waits once, while reading it, not twice. The lock is let
// go well within the busy wait: a listing that waited would then count the
// store's messages, of which there are none, and leave it out.
TEST(OpenCodeProbe, ALockedStoreIsListedWithoutWaitingForIt) {
    TempDir dir;
    const std::string path = dir.path("locked.db");
    auto holder = std::make_unique<FixtureDb>(path);
    // The transaction is left open, so the exclusive lock stays and the inserted row is not
    // committed.
    holder->exec(
        "CREATE TABLE part (x); CREATE TABLE message (x); BEGIN EXCLUSIVE; INSERT INTO part VALUES (1);");
    // The lock is released from another thread because the probe below runs on this one. From here
    // on the main thread must not use holder, since the two would then share one connection.
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        holder->exec("ROLLBACK");
    });
    const bool listed = sources::opencode_db_has_messages(path);
    // Joined before the checks, so that the rollback is finished when the store is probed again. A
    // std::thread destroyed while still joinable would end the program.
    release.join();
    EXPECT_TRUE(listed);
    // The rollback took the only row away, so an unlocked probe says no. This shows that the true
    // above came from the lock and not from the content.
    EXPECT_FALSE(sources::opencode_db_has_messages(path));
}

}  // namespace

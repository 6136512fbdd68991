// The Cursor state database reader: key forms, member rules and the ways a
// database can fail to be one.

#include "sources/cursor_reader.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "../fixtures/sqlite_stores.hpp"
#include "../support/records.hpp"
#include "../support/temp_dir.hpp"
#include "json/json.hpp"
#include "sqlite/readonly.hpp"

namespace {

using wendlow::fixtures::Blob;
using wendlow::fixtures::FixtureDb;
using wendlow::fixtures::put_kv;
using wendlow::json::Json;
using wendlow::json::parse_json;
using wendlow::models::ThreadMessage;
using wendlow::testing::any;
using wendlow::testing::collect;
using wendlow::testing::records_match;
using wendlow::testing::TempDir;
namespace sources = wendlow::sources;

std::vector<ThreadMessage> read_cursor(const std::string& path) {
    return collect(sources::cursor_messages, path);
}

// A cursorDiskKV-only database holding the given rows, in order.
std::string disk_kv_db(
    const TempDir& dir,
    const std::vector<std::pair<wendlow::fixtures::SqlValue, wendlow::fixtures::SqlValue>>& rows,
    const std::string& name = "state.vscdb") {
    std::string path = dir.place(name);
    // The object goes out of scope on return, so the writing connection is closed before the
    // reader opens the file. The rows are put in the order given, and the line numbers the tests
    // expect depend on that.
    FixtureDb db(path);
    wendlow::fixtures::create_cursor_tables(db, true, false);
    for (const auto& [key, value] : rows) put_kv(db, "cursorDiskKV", key, value);
    return path;
}

// SQLite keeps the type a value was stored with, so the same JSON can arrive as text or as a blob,
// and both must decode alike. The key bubbleId:C1:B7 gives the thread C1 and the message B7, and
// 1700000000000 milliseconds are 2023-11-14T22:13:20Z. With no title member, the text serves as
// title.
TEST(CursorReader, BubbleRowAsTextOrBlobGivesTheSameRecord) {
    const std::string value = R"({"text": "fix the build", "type": 2, "createdAt": 1700000000000})";
    for (const wendlow::fixtures::SqlValue& stored :
         {wendlow::fixtures::SqlValue(value), wendlow::fixtures::SqlValue(Blob{value})}) {
        TempDir dir;
        std::string path = disk_kv_db(dir, {{std::string("bubbleId:C1:B7"), stored}});
        auto records = read_cursor(path);
        ASSERT_EQ(records.size(), 1u);
        const ThreadMessage& m = records[0];
        EXPECT_EQ(m.source, "cursor");
        EXPECT_EQ(m.thread_id, "C1");
        EXPECT_EQ(m.message_id, "B7");
        EXPECT_EQ(m.path, path);
        EXPECT_EQ(m.line, 1);
        EXPECT_EQ(m.role, "cursor");                     // a numeric type is no role
        EXPECT_EQ(m.timestamp, "2023-11-14T22:13:20Z");  // epoch milliseconds as ISO text
        EXPECT_EQ(m.title, "fix the build");
        EXPECT_EQ(m.text, "fix the build");
        EXPECT_EQ(m.cwd, "");
        // A cursorDiskKV row records just its key; the rows of ItemTable in later tests also name
        // their table.
        EXPECT_EQ(m.metadata, parse_json(R"({"cursor_key": "bubbleId:C1:B7"})"));
    }
}

// A composerData row gives a record of its own: its name is both text and title, and the id in its
// key both thread and message. The folder is passed on as the URI stands in the value, not turned
// into a path.
TEST(CursorReader, ComposerDataKeyGivesSessionTitleAndWorkspace) {
    TempDir dir;
    std::string path =
        disk_kv_db(dir, {{std::string("composerData:C1"),
                          std::string(R"({"name": "Refactor", "createdAt": "2024-01-01T00:00:00Z",)"
                                      R"( "workspaceUris": ["file:///w/p"]})")}});
    auto records = read_cursor(path);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].thread_id, "C1");
    EXPECT_EQ(records[0].message_id, "C1");
    EXPECT_EQ(records[0].text, "Refactor");
    EXPECT_EQ(records[0].title, "Refactor");
    EXPECT_EQ(records[0].timestamp, "2024-01-01T00:00:00Z");
    EXPECT_EQ(records[0].cwd, "file:///w/p");
}

// Values that decode but hold no message are skipped; a bubble that no
// longer decodes fails the file instead (see the test below).
TEST(CursorReader, UnusableRowsAreSkippedButKeepTheirLineNumbers) {
    TempDir dir;
    std::string path =
        disk_kv_db(dir, {
                            {std::string("bubbleId:C:1"), std::string("   ")},
                            {std::string("bubbleId:C:2"), std::string(R"(["an", "array"])")},
                            {std::string("bubbleId:C:3"), nullptr},
                            {std::string("bubbleId:C:4"), std::string("42")},
                            {std::string("COMPOSERDATA:x"), std::string(R"({"text": "case"})")},
                            // LIKE never matches a blob, so this row is not even counted.
                            {Blob{"bubbleId:C:5"}, std::string(R"({"text": "blob key"})")},
                            {std::string("bubbleId:C:6"), std::string(R"({"text": "kept"})")},
                        });
    auto records = read_cursor(path);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].message_id, "6");
    EXPECT_EQ(records[0].line, 6);
}

// A value that holds a conversation and no longer decodes fails the whole
// file, naming its key, so that the rows the index holds from it stay;
// settings among the composer.* keys are still skipped when they are not JSON.
TEST(CursorReader, AConversationValueThatNoLongerDecodesFailsTheFile) {
    struct Case {
        std::string table;
        std::string key;
        wendlow::fixtures::SqlValue value;
        std::string error;  // "" when the file reads, with the good row's record
    };
    // Breaks off inside the last string. The error names the quote that opens it, at offset 76
    // counted from 0, which is column 77 counted from 1.
    const std::string cut =
        R"({"allComposers": [{"composerId": "K1", "conversation": [{"type": 1, "text": "add)";
    // The first six cases fail and the last three read. The key decides how strict the reader is:
    // plain words under bubbleId are an error, while under conversation.1 they are passed over and
    // just the cut object fails. composer.hasReopened and composer.flag are settings, so neither
    // broken JSON nor a byte that is no UTF-8 fails the file there.
    const std::vector<Case> cases = {
        {"cursorDiskKV", "bubbleId:C:1", std::string("plain words, not JSON"),
         "the value of \"bubbleId:C:1\" is not valid JSON (Expecting value: line 1 column 1 (char 0)), so "
         "its "
         "messages cannot be read"},
        {"cursorDiskKV", "bubbleId:C:1", Blob{"{\"text\": \"\xff\xfe\"}"},
         "the value of \"bubbleId:C:1\" is not UTF-8 text, so its messages cannot be read"},
        {"cursorDiskKV", "composerData:C", std::string(R"({"name": "cut off)"),
         "the value of \"composerData:C\" is not valid JSON (Unterminated string starting at: line 1 column "
         "10 "
         "(char 9)), so its messages cannot be read"},
        {"ItemTable", "composer.composerData", cut,
         "the value of \"composer.composerData\" is not valid JSON (Unterminated string starting at: line 1 "
         "column 77 (char 76)), so its messages cannot be read"},
        {"ItemTable", std::string(sources::CURSOR_CHAT_DATA_KEY),
         std::string(R"({"tabs": [{"bubbles": [}]})"),
         "the value of \"workbench.panel.aichat.view.aichat.chatdata\" is not valid JSON (Expecting value: "
         "line "
         "1 column 24 (char 23)), so its messages cannot be read"},
        {"ItemTable", "conversation.1", std::string(R"({"text": "cut)"),
         "the value of \"conversation.1\" is not valid JSON (Unterminated string starting at: line 1 column "
         "10 "
         "(char 9)), so its messages cannot be read"},
        {"ItemTable", "conversation.1", std::string("plain words"), ""},
        {"ItemTable", "composer.hasReopened", std::string("{true"), ""},
        {"ItemTable", "composer.flag", Blob{"\xff"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key + " -> " + c.error);
        TempDir dir;
        const std::string path = dir.place("state.vscdb");
        {
            // The braces close the writing connection before the file is read.
            FixtureDb db(path);
            wendlow::fixtures::create_cursor_tables(db, true, true);
            // The good row is stored first, so the failing cases must throw even though a usable
            // row stands before the broken one. In the others it proves that the reading went on.
            put_kv(db, c.table, std::string(c.table == "ItemTable" ? "composer.good" : "bubbleId:C:0"),
                   std::string(R"({"text": "kept"})"));
            put_kv(db, c.table, c.key, c.value);
        }
        if (c.error.empty()) {
            const auto records = read_cursor(path);
            ASSERT_EQ(records.size(), 1u);
            EXPECT_EQ(records[0].text, "kept");
            continue;
        }
        // A try block rather than EXPECT_THROW, because the message is compared as well.
        // ADD_FAILURE marks the test as failed without throwing, so the handler below does not
        // catch it.
        try {
            read_cursor(path);
            ADD_FAILURE() << "the file was read";
        } catch (const wendlow::sqlite::StoreUnreadable& error) {
            EXPECT_EQ(std::string(error.what()), c.error);
        }
    }
}

// In a bubbleId key the thread is the part after the prefix and the message the last part, so the
// "x" of bubbleId:C1:x:B9 belongs to neither. A single part serves as both. A composerData key is
// not split further: abc:def stays whole in both ids.
TEST(CursorReader, KeyIdsForEveryKeyShape) {
    struct Case {
        std::string key;
        std::string thread_id;
        std::string message_id;
    };
    const std::vector<Case> cases = {
        {"bubbleId:C1:B7", "C1", "B7"},
        {"bubbleId:C1", "C1", "C1"},
        {"bubbleId:C1:x:B9", "C1", "B9"},
        {"composerData:abc:def", "abc:def", "abc:def"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        std::string path = disk_kv_db(dir, {{c.key, std::string(R"({"text": "hello there"})")}});
        auto records = read_cursor(path);
        ASSERT_EQ(records.size(), 1u) << c.key;
        EXPECT_EQ(records[0].thread_id, c.thread_id) << c.key;
        EXPECT_EQ(records[0].message_id, c.message_id) << c.key;
    }
}

TEST(CursorReader, MemberRulesForTextTitleRoleTimeAndCwd) {
    struct Case {
        std::string key;
        std::string value;
        std::string text;
        std::string title;
        std::string role;
        std::string timestamp;
        std::string cwd;
    };
    // Null and empty differ among the time members: in S:5 the null createdAt is passed over for
    // timestamp, while in S:6 the empty lastUpdatedAt decides, and updatedAt is not used. S:7 has
    // updatedAt alone, and its 1.5 is read as seconds. For the folder, S:8 passes over an empty
    // list, but in S:9 the list [7] decides although it gives none. Where no member gives a title
    // the thread id stands in: "S" in S:3, the whole key for conversation.x.
    const std::vector<Case> cases = {
        // richText holding a JSON document is read as that document.
        {"bubbleId:S:1", R"({"richText": "{\"root\": {\"children\": [{\"text\": \"from rich text\"}]}}"})",
         "from rich text", "from rich text", "cursor", "", ""},
        // A string that only looks like JSON is plain text.
        {"bubbleId:S:2", R"({"text": "{not json at all"})", "{not json at all", "{not json at all", "cursor",
         "", ""},
        // content is a text member of bubbles but not a title member.
        {"bubbleId:S:3", R"({"content": "only content", "role": "user"})", "only content", "S", "user", "",
         ""},
        // role before type; empty strings do not count.
        {"bubbleId:S:4", R"({"text": "ab", "role": "", "type": "assistant"})", "ab", "ab", "assistant", "",
         ""},
        // time members in priority order; a boolean is taken as text, null is passed over.
        {"bubbleId:S:5", R"({"text": "ab", "createdAt": null, "timestamp": true})", "ab", "ab", "cursor",
         "True", ""},
        {"bubbleId:S:6", R"({"text": "ab", "updatedAt": 1.5, "lastUpdatedAt": ""})", "ab", "ab", "cursor", "",
         ""},
        {"bubbleId:S:7", R"({"text": "ab", "updatedAt": 1.5})", "ab", "ab", "cursor",
         "1970-01-01T00:00:01.500000Z", ""},
        // cwd: the first non-blank list decides, even when its element gives nothing.
        {"bubbleId:S:8", R"({"text": "ab", "trackedGitRepos": [], "workspaceUris": [{"uri": "file:///u"}]})",
         "ab", "ab", "cursor", "", "file:///u"},
        {"bubbleId:S:9", R"({"text": "ab", "trackedGitRepos": [7], "workspaceUris": ["/not/used"]})", "ab",
         "ab", "cursor", "", ""},
        {"bubbleId:S:10", R"({"text": "ab", "workspaceFolders": [{"uri": 3, "fsPath": ""}]})", "ab", "ab",
         "cursor", "", ""},
        // Structural and sensitive members stay out of the text.
        {"conversation.x", R"({"content": [{"type": "text", "text": "hello"}, {"apiKey": "sk-123"}]})",
         "hello", "conversation.x", "cursor", "", ""},
        // The first matching prefix decides.
        {"composer.agentKv:blob:1", R"({"text": "composer prefix wins"})", "composer prefix wins",
         "composer prefix wins", "cursor", "", ""},
    };
    for (const auto& c : cases) {
        TempDir dir;
        std::string path = dir.path("state.vscdb");
        {
            FixtureDb db(path);
            // rfind at position 0 tests for a prefix. cursorDiskKV is created just for the bubble
            // keys, so the other cases also show that a database with ItemTable alone is read.
            wendlow::fixtures::create_cursor_tables(db, c.key.rfind("bubbleId:", 0) == 0, true);
            put_kv(db, c.key.rfind("bubbleId:", 0) == 0 ? "cursorDiskKV" : "ItemTable", c.key, c.value);
        }
        auto records = read_cursor(path);
        ASSERT_EQ(records.size(), 1u) << c.value;
        EXPECT_EQ(records[0].text, c.text) << c.value;
        EXPECT_EQ(records[0].title, c.title) << c.value;
        EXPECT_EQ(records[0].role, c.role) << c.value;
        EXPECT_EQ(records[0].timestamp, c.timestamp) << c.value;
        EXPECT_EQ(records[0].cwd, c.cwd) << c.value;
    }
}

// The value has both content and name, so the result shows which members a key's form allows. The
// bubbleId, conversation and cursor.composer keys take content here, and the composerData and
// composer. keys take the name. Case matters, so "Conversation" gives nothing, and neither does
// agentKv:blob:x. A value that is a bare string has no members, so it gives an empty text even
// under a known key.
TEST(CursorReader, KeyFormsDecideWhichMembersAreTried) {
    const Json value = parse_json(R"({"content": "c text", "name": "n text"})");
    EXPECT_EQ(sources::cursor_message_text(value, "bubbleId:x"), "c text");
    EXPECT_EQ(sources::cursor_message_text(value, "composerData:x"), "n text");
    EXPECT_EQ(sources::cursor_message_text(value, "composer.x"), "n text");
    EXPECT_EQ(sources::cursor_message_text(value, "conversation"), "c text");
    EXPECT_EQ(sources::cursor_message_text(value, "cursor.composer.y"), "c text");
    EXPECT_EQ(sources::cursor_message_text(value, "agentKv:blob:x"), "");
    EXPECT_EQ(sources::cursor_message_text(value, "Conversation"), "");
    EXPECT_EQ(sources::cursor_message_text(parse_json(R"("a string")"), "bubbleId:x"), "");
}

// The cursorDiskKV row comes before those of ItemTable. In the first item row the empty
// conversationId is passed over and sessionId goes before id, so the thread is S9; its message id
// is the key, not the value's "I". The second item row has no id member, so its key serves as the
// thread.
TEST(CursorReader, ItemTableRowsTakeTheSessionFromTheValue) {
    TempDir dir;
    std::string path = dir.path("state.vscdb");
    {
        FixtureDb db(path);
        wendlow::fixtures::create_cursor_tables(db, true, true);
        put_kv(db, "cursorDiskKV", std::string("bubbleId:D:1"), std::string(R"({"text": "disk first"})"));
        put_kv(db, "ItemTable", std::string("cursor.composer.a"),
               std::string(R"({"conversationId": "", "sessionId": "S9", "id": "I", "text": "item row"})"));
        put_kv(db, "ItemTable", std::string("conversation.b"), std::string(R"({"text": "no ids here"})"));
    }
    auto records = read_cursor(path);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_TRUE(records_match(records, {"text", "thread_id", "message_id", "line", "title"},
                              {
                                  {"disk first", any, any, any, any},
                                  // Each table numbers its own rows.
                                  {any, "S9", "cursor.composer.a", 1, any},
                                  {any, "conversation.b", any, any, "no ids here"},
                              }));
    EXPECT_EQ(records[1].metadata,
              parse_json(R"({"cursor_key": "cursor.composer.a", "table": "ItemTable"})"));
}

TEST(CursorReader, The2024FormGivesOneRecordPerInlineBubble) {
    // composer.composerData keeps its composers below allComposers, the chat
    // panel its tabs below tabs: each bubble with text is one record of its
    // conversation, with roles from the bubble types. The composer key
    // itself has no text member, so it gives no record of its own.
    TempDir dir;
    std::string path = dir.path("state.vscdb");
    wendlow::fixtures::make_cursor_2024_db(path);
    const std::vector<ThreadMessage> records = read_cursor(path);
    // The bubbles of one value share the line of their row, and each query counts anew, so the
    // line is 1 throughout. The title of K1 equals the text of its first bubble, while T1 has a
    // title that is in none of its texts. Here the bubble types give user and assistant; in a
    // bubbleId row a numeric type leaves the role "cursor".
    EXPECT_TRUE(records_match(
        records, {"thread_id", "message_id", "line", "timestamp", "role", "cwd", "title", "text"},
        {
            {"K1", "b1", 1, "2024-11-16T19:16:57.890000Z", "user", "", "add a sidebar", "add a sidebar"},
            {"K1", "b2", 1, "2024-11-16T19:16:57.890000Z", "assistant", "", "add a sidebar",
             "Here is the sidebar"},
            // The chat data has its own query, with its own row numbers. The
            // editor state in richText is not read while there is plain text,
            // and the empty last bubble gives nothing.
            {"T1", "u1", 1, "2024-11-16T19:06:28.261000Z", "user", "", "Android SDK Not Found",
             "sdk not found"},
            {"T1", "a1", 1, "2024-11-16T19:06:28.261000Z", "assistant", "", "Android SDK Not Found",
             "Set ANDROID_HOME"},
        }));
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].metadata,
              parse_json(R"({"cursor_key": "composer.composerData", "table": "ItemTable"})"));
    EXPECT_EQ(
        records[3].metadata,
        parse_json(R"({"cursor_key": "workbench.panel.aichat.view.aichat.chatdata", "table": "ItemTable"})"));
    for (const auto& record : records) EXPECT_EQ(record.source, "cursor");
}

// Two bubbles with one id in one value shared their record's key (the path,
// the id and the row's line): the later replaced the earlier in the index
// while the report counted both.
TEST(CursorReader, InlineBubblesSharingAnIdKeepTheirOwnRecords) {
    // A bubble keeps its id while that is free within the value. A taken id gets the conversation
    // and the bubble's place appended, counted from 1: the second b1 of K1 becomes b1:K1:2. The
    // third bubble has no id and is named by its place, K1:3, so the fourth, which carries that
    // very id, becomes K1:3:K1:4. Used ids are remembered across conversations, so both b1 of K2
    // are renamed, to b1:K2:1 and b1:K2:2.
    const Json value = parse_json(R"({"allComposers": [
        {"composerId": "K1", "conversation": [
            {"bubbleId": "b1", "type": 1, "text": "first ask"},
            {"bubbleId": "b1", "type": 2, "text": "same id, another bubble"},
            {"type": 1, "text": "no id"},
            {"bubbleId": "K1:3", "type": 2, "text": "an id that a place would give"}]},
        {"composerId": "K2", "conversation": [
            {"bubbleId": "b1", "type": 1, "text": "copied conversation"},
            {"bubbleId": "b1", "type": 1, "text": "copied conversation again"}]}]})");
    std::vector<ThreadMessage> records;
    // Called without a database, with 4 as the row's line, which the records then carry. The sink
    // accepts each message, and the call must return true when nothing asked it to stop.
    ASSERT_TRUE(wendlow::sources::cursor_inline_messages("/s/state.vscdb", "composer.composerData", value, 4,
                                                         [&](ThreadMessage&& m) {
                                                             records.push_back(std::move(m));
                                                             return true;
                                                         }));
    EXPECT_TRUE(records_match(records, {"thread_id", "message_id", "line", "text"},
                              {{"K1", "b1", 4, "first ask"},
                               {"K1", "b1:K1:2", 4, "same id, another bubble"},
                               {"K1", "K1:3", 4, "no id"},
                               {"K1", "K1:3:K1:4", 4, "an id that a place would give"},
                               {"K2", "b1:K2:1", 4, "copied conversation"},
                               {"K2", "b1:K2:2", 4, "copied conversation again"}}));
    // A set drops equal keys, so the two sizes agree just when no two records share a key.
    std::set<std::string> keys;
    for (const ThreadMessage& record : records) keys.insert(record.doc_key());
    EXPECT_EQ(keys.size(), records.size());
}

TEST(CursorReader, ModernFixtureGivesComposerAndBubbles) {
    TempDir dir;
    std::string path = dir.path("state.vscdb");
    wendlow::fixtures::make_cursor_modern_db(path);
    auto records = read_cursor(path);
    ASSERT_EQ(records.size(), 3u);
    std::vector<std::string> texts;
    for (const auto& r : records) texts.push_back(r.text);
    // Comparing the whole list fixes the order too: the composer's name first, then the bubbles.
    EXPECT_EQ(texts, (std::vector<std::string>{"Fix the build", "why does the linker fail",
                                               "the symbol is missing"}));
    EXPECT_EQ(records[0].cwd, "/w/project");
    EXPECT_EQ(records[0].timestamp, "2023-11-14T22:13:20Z");
    EXPECT_EQ(records[2].thread_id, "C1");
    EXPECT_EQ(records[2].message_id, "B2");
}

TEST(CursorReader, TextIsCompactedTwice) {
    // The first compaction cuts right after a space and appends "..."; the
    // second cuts again inside those dots.
    TempDir dir;
    // Pieces of 6000 and 5998 characters joined by a space fill 11999
    // characters, so the 12000th is the space before the third piece.
    Json value = Json::object();
    // The strings of the list are joined with single spaces: 6000 + 1 + 5998 + 1 + 2 = 12002
    // characters, just over the limit of 12000.
    value.set("text", Json::array({Json::string(std::string(6000, 'x')), Json::string(std::string(5998, 'y')),
                                   Json::string("zz")}));
    std::string path = disk_kv_db(dir, {{std::string("bubbleId:C:1"), wendlow::json::to_json_line(value)}});
    auto records = read_cursor(path);
    ASSERT_EQ(records.size(), 1u);
    // The first cut keeps 12000 characters, drops the space at their end and adds "...", which
    // makes 12002. That is over the limit again, so the second cut keeps the 11999 characters and
    // one dot and adds three more, hence four dots. The title has a limit of its own, 120.
    EXPECT_EQ(records[0].text, std::string(6000, 'x') + " " + std::string(5998, 'y') + "....");
    EXPECT_EQ(records[0].title, std::string(120, 'x') + "...");
}

// Separates stores with nothing to read from files that cannot be read. SQLite takes a file of
// zero bytes as an empty database, so zero.vscdb belongs to the first group. Plain text, a missing
// path and a folder throw, so that none of them passes for an empty store.
TEST(CursorReader, DatabasesWithoutItsTablesGiveNothingAndFilesThatAreNoDatabaseFail) {
    TempDir dir;
    std::string empty_db = dir.path("empty.vscdb");
    { FixtureDb db(empty_db); }
    std::string other_tables = dir.path("other.vscdb");
    {
        FixtureDb db(other_tables);
        db.exec("CREATE TABLE kv (key TEXT, value TEXT)");
    }
    std::string wrong_columns = dir.path("columns.vscdb");
    {
        FixtureDb db(wrong_columns);
        // cursorDiskKV has the expected name but not the columns key and value, so its query
        // cannot start. ItemTable beside it has both and holds one good row.
        db.exec("CREATE TABLE cursorDiskKV (k TEXT, v TEXT); CREATE TABLE ItemTable (key TEXT, value TEXT)");
        db.exec(R"(INSERT INTO ItemTable VALUES ('composer.x', '{"text": "still read"}'))");
    }
    const std::vector<std::string> nothing = {dir.write("zero.vscdb", ""), empty_db, other_tables};
    for (const auto& path : nothing) EXPECT_TRUE(read_cursor(path).empty()) << path;
    const std::vector<std::string> unreadable = {dir.write("text.vscdb", "this is not a database at all"),
                                                 dir.path("missing.vscdb"), dir.mkdir("folder.vscdb")};
    for (const auto& path : unreadable)
        EXPECT_THROW(read_cursor(path), wendlow::sqlite::StoreUnreadable) << path;
    // A query that cannot start loses only its own table.
    auto records = read_cursor(wrong_columns);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].text, "still read");
}

// In an SQLite URI "#" starts a fragment and "%" an escape, so a name put in as it stands would
// point to another file. The record must still carry the path as it was given, not an escaped
// form.
TEST(CursorReader, PathsWithSpacesAndHashesOpen) {
    TempDir dir;
    std::string path =
        disk_kv_db(dir, {{std::string("bubbleId:C:1"), std::string(R"({"text": "found it"})")}},
                   "dir with space #1/caf\xc3\xa9 100%.vscdb");
    auto records = read_cursor(path);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].path, path);
}

// Two rows are stored, but the first false from the sink ends the reading, so the second message
// is not delivered.
TEST(CursorReader, StopsWhenTheSinkSaysSo) {
    TempDir dir;
    std::string path = disk_kv_db(dir, {{std::string("bubbleId:C:1"), std::string(R"({"text": "one"})")},
                                        {std::string("bubbleId:C:2"), std::string(R"({"text": "two"})")}});
    int calls = 0;
    sources::cursor_messages(path, [&](ThreadMessage&&) {
        ++calls;
        return false;
    });
    EXPECT_EQ(calls, 1);
}

// An exception from the sink must reach the caller, so that a failing index does not look like a
// finished read. The lambda states its return type because a body that does nothing but throw
// would otherwise return void.
TEST(CursorReader, ExceptionsFromTheSinkAreNotSwallowed) {
    TempDir dir;
    std::string path = disk_kv_db(dir, {{std::string("bubbleId:C:1"), std::string(R"({"text": "one"})")}});
    EXPECT_THROW(
        sources::cursor_messages(path, [](ThreadMessage&&) -> bool { throw std::runtime_error("index"); }),
        std::runtime_error);
}

}  // namespace

namespace {

// Epoch milliseconds as numbers or digit strings become ISO text, so that
// Cursor's times sort and compare with every other source's.
TEST(CursorReader, TimesBecomeIsoText) {
    struct Case {
        std::string value;
        std::string timestamp;
    };
    // The size of a number tells its unit: 1731815737024 is read as milliseconds and 1731815737 as
    // seconds, both giving 2024-11-17T03:55:37, the first with a fraction of six digits. A string
    // of digits is treated like the number. Other strings pass unchanged, so the ISO text keeps
    // its three digits and "yesterday" stays as it is.
    const std::vector<Case> cases = {
        {R"({"text": "ab", "createdAt": 1731815737024})", "2024-11-17T03:55:37.024000Z"},
        {R"({"text": "ab", "createdAt": "1731815737024"})", "2024-11-17T03:55:37.024000Z"},
        {R"({"text": "ab", "createdAt": 1731815737})", "2024-11-17T03:55:37Z"},
        {R"({"text": "ab", "createdAt": "2024-11-17T03:55:37.024Z"})", "2024-11-17T03:55:37.024Z"},
        {R"({"text": "ab", "createdAt": "yesterday"})", "yesterday"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string path = dir.path("state.vscdb");
        {
            FixtureDb db(path);
            wendlow::fixtures::create_cursor_tables(db, true, true);
            put_kv(db, "cursorDiskKV", "bubbleId:S:1", c.value);
        }
        const auto records = read_cursor(path);
        ASSERT_EQ(records.size(), 1u) << c.value;
        EXPECT_EQ(records[0].timestamp, c.timestamp) << c.value;
    }
}

// A workspace's database takes the folder of the workspace.json beside it
// for the messages that name none.
TEST(CursorReader, WorkspaceJsonGivesTheFolder) {
    struct Case {
        std::string workspace_json;  // "" for none
        std::string folder;
    };
    // A local folder URI becomes a plain path with its %20 decoded, and a workspace file gives the
    // folder it lies in. A remote URI gives nothing although it contains a path. Broken JSON and a
    // missing file also give no folder, and neither fails the read.
    const std::vector<Case> cases = {
        {R"({"folder": "file:///home/u/my%20app"})", "/home/u/my app"},
        {R"({"workspace": "file:///home/u/both.code-workspace"})", "/home/u"},
        {R"({"folder": "vscode-remote://ssh-remote%2Bhost/home/u/app"})", ""},
        {"not json", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string path = dir.place("workspaceStorage/ab12/state.vscdb");
        if (!c.workspace_json.empty()) {
            // The temporary stream is destroyed at the end of the statement, which writes the file
            // out before the reader looks for it. The folder exists by then because place has made
            // it.
            std::ofstream(dir.path("workspaceStorage/ab12/workspace.json")) << c.workspace_json;
        }
        wendlow::fixtures::make_cursor_2024_db(path);
        EXPECT_EQ(sources::cursor_workspace_folder(path), c.folder) << c.workspace_json;
        // The messages of this fixture name no folder, as the empty cwd in the 2024 test shows, so
        // they take the workspace's.
        for (const ThreadMessage& m : read_cursor(path)) EXPECT_EQ(m.cwd, c.folder) << c.workspace_json;
    }
    // A message's own folder stays.
    TempDir dir;
    const std::string path = dir.place("workspaceStorage/cd34/state.vscdb");
    std::ofstream(dir.path("workspaceStorage/cd34/workspace.json")) << R"({"folder": "file:///elsewhere"})";
    {
        FixtureDb db(path);
        wendlow::fixtures::create_cursor_tables(db, true, true);
        // This bubble names /own and keeps it; the next names none and takes /elsewhere. The
        // fallback is decided for each message, not once for the database.
        put_kv(db, "cursorDiskKV", "bubbleId:S:1", R"({"text": "ab", "workspaceUris": ["/own"]})");
        put_kv(db, "cursorDiskKV", "bubbleId:S:2", R"({"text": "cd"})");
    }
    const auto records = read_cursor(path);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].cwd, "/own");
    EXPECT_EQ(records[1].cwd, "/elsewhere");
}

}  // namespace

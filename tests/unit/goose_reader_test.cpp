// The Goose readers: sessions.db rows and the older one-file-per-session
// JSONL, text parts only, messages hidden from the user left out, and the
// session's name, description or id as its title.

#include "sources/goose_reader.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "../fixtures/agent_db_stores.hpp"
#include "../support/records.hpp"
#include "../support/temp_dir.hpp"
#include "json/json.hpp"
#include "sqlite/readonly.hpp"

namespace {

using wendlow::fixtures::FixtureDb;
using wendlow::json::parse_json;
using wendlow::testing::collect;
using wendlow::testing::records_match;
using wendlow::testing::TempDir;
namespace fx = wendlow::fixtures;
namespace sources = wendlow::sources;

// The three sessions cover the title's fallbacks in turn: the first has a name, the second an
// empty name and a description, the third neither, so its id is expected as the title.
TEST(GooseReader, DatabaseRowsWithVisibleTextAndSessionTitles) {
    TempDir dir;
    const std::string path = dir.path("sessions.db");
    {
        // The inner block destroys the fixture's database object before collect opens the same
        // path.
        FixtureDb db(path);
        fx::create_goose_schema(db);
        db.exec(
            "insert into sessions (id, name, description, working_dir) values "
            "('20251202_1', 'Fix the flaky test', '', '/w/vsl'), ('20251202_2', '', 'describe me', '/w/b'), "
            "('20251202_3', '', '', '/w/c')");
        // No message id is passed, so the database numbers the rows in insertion order, and the
        // expected message_id and line values depend on the order of these calls. A null metadata
        // pointer is stored as SQL NULL, since a std::string cannot be built from it.
        auto add = [&](const char* session, const char* role, const char* content, std::int64_t time,
                       const char* metadata) {
            db.run(
                "insert into messages (session_id, role, content_json, created_timestamp, metadata_json) "
                "values (?, ?, ?, ?, ?)",
                {std::string(session), std::string(role), std::string(content), time,
                 metadata ? fx::SqlValue(std::string(metadata)) : fx::SqlValue(nullptr)});
        };
        add("20251202_1", "user", R"([{"type":"text","text":"why does it flake"}])", 1764694735,
            R"({"userVisible":true,"agentVisible":true})");
        // Three kinds of part in one message: only the text part is expected in the record, so its
        // text is just "A race." The two raw strings join into one JSON array.
        add("20251202_1", "assistant",
            R"([{"type":"thinking","thinking":"hmm"},{"type":"text","text":"A race."},)"
            R"({"type":"toolRequest","id":"t1","toolCall":{"status":"success"}}])",
            1764694736, nullptr);
        // Row 3 holds no text part at all, so it yields no record.
        add("20251202_1", "user", R"([{"type":"toolResponse","id":"t1","toolResult":{}}])", 1764694737,
            nullptr);
        // Row 4 has text, but userVisible is false and that alone drops it, whatever agentVisible
        // says.
        add("20251202_1", "user", R"([{"type":"text","text":"summary of earlier turns"}])", 1764694738,
            R"({"userVisible":false,"agentVisible":true})");
        // Two text parts become one record, joined by a space as "b one two". The empty metadata
        // object leaves the message visible, as does the NULL of the next row.
        add("20251202_2", "user", R"([{"type":"text","text":"b one"}, {"type":"text","text":"two"}])",
            1764694739, "{}");
        add("20251202_3", "user", R"([{"type":"text","text":"third"}])", 1764694740, nullptr);
    }
    auto records = collect(sources::goose_messages, path);
    // The ids run 1, 2, 5, 6: rows 3 and 4 are left out but the later rows keep their own numbers.
    // The times are Unix seconds, so 1764694735 becomes 16:58:55Z.
    EXPECT_TRUE(records_match(
        records, {"source", "thread_id", "message_id", "line", "timestamp", "role", "cwd", "title", "text"},
        {{"goose", "20251202_1", "1", 1, "2025-12-02T16:58:55Z", "user", "/w/vsl", "Fix the flaky test",
          "why does it flake"},
         {"goose", "20251202_1", "2", 2, "2025-12-02T16:58:56Z", "assistant", "/w/vsl", "Fix the flaky test",
          "A race."},
         {"goose", "20251202_2", "5", 5, "2025-12-02T16:58:59Z", "user", "/w/b", "describe me", "b one two"},
         {"goose", "20251202_3", "6", 6, "2025-12-02T16:59:00Z", "user", "/w/c", "20251202_3", "third"}}));
}

// The first line describes the session and gives no record of its own, only the folder and title
// of the others. The thread id is the file name without its extension.
TEST(GooseReader, LegacySessionFile) {
    TempDir dir;
    const std::string path = dir.write(
        "sessions/refactor-auth.jsonl",
        R"({"working_dir":"/w/auth","description":"Refactor auth","message_count":3})"
        "\n"
        R"({"role":"user","created":1731000000,"content":[{"type":"text","text":"split the module"}]})"
        "\n"
        "not json\n"
        R"({"id":"msg_2","role":"assistant","created":1731000005,"content":[{"type":"text","text":"Done."}]})"
        "\n"
        R"({"role":"assistant","created":1731000006,"content":[{"type":"text","text":"hidden"}],"metadata":{"userVisible":false}})"
        "\n");
    auto records = collect(sources::goose_messages, path);
    EXPECT_TRUE(records_match(
        records, {"thread_id", "message_id", "line", "timestamp", "role", "cwd", "title", "text"},
        {{"refactor-auth", "refactor-auth:2", 2, "2024-11-07T17:20:00Z", "user", "/w/auth", "Refactor auth",
          "split the module"},
         {"refactor-auth", "msg_2", 4, "2024-11-07T17:20:05Z", "assistant", "/w/auth", "Refactor auth",
          "Done."}}));
}

TEST(GooseReader, UserVisibleIsFalseOnlyWhenSaidSo) {
    // The parsed value is a local that outlives the call, so the pointer handed over stays valid
    // while it is used.
    const auto visible = [](const char* text) {
        const auto value = parse_json(text);
        return sources::goose_user_visible(&value);
    };
    EXPECT_TRUE(sources::goose_user_visible(nullptr));
    EXPECT_TRUE(visible("{}"));
    EXPECT_TRUE(visible(R"({"userVisible": true})"));
    // A string is not the boolean false, so even "no" leaves the message visible.
    EXPECT_TRUE(visible(R"({"userVisible": "no"})"));
    EXPECT_FALSE(visible(R"({"userVisible": false})"));
}

// A message's content or metadata that no longer decodes fails the file,
// naming the message; plain text there still reads as before.
TEST(GooseReader, ContentOrMetadataThatNoLongerDecodesFailsTheFile) {
    struct Case {
        std::string content;
        std::string metadata;
        std::string error;  // "" when the file reads
    };
    const std::string good = R"([{"type":"text","text":"kept"}])";
    // The positions in the errors point at the break: the cut string opens at offset 23 of the
    // content, and the metadata ends at offset 15, where a value should begin. The byte 0xff can
    // never occur in UTF-8. The last metadata is plain text, not JSON cut short, and the message
    // still reads.
    const std::vector<Case> cases = {
        {R"([{"type":"text","text":"cut)", "{}",
         "the content of message \"1\" is not valid JSON (Unterminated string starting at: line 1 column 24 "
         "(char 23)), so its messages cannot be read"},
        {good, R"({"userVisible":)",
         "the metadata of message \"1\" is not valid JSON (Expecting value: line 1 column 16 (char 15)), so "
         "its messages cannot be read"},
        {good, "\xff", "the metadata of message \"1\" is not UTF-8 text, so its messages cannot be read"},
        {good, "not json", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        TempDir dir;
        const std::string path = dir.path("sessions.db");
        {
            FixtureDb db(path);
            fx::create_goose_schema(db);
            db.exec("insert into sessions (id, name, description, working_dir) values ('s', 'n', '', '/w')");
            // Both values are bound as parameters, so quotes and the invalid byte reach the table
            // without passing through the SQL text. The row is the first in a new database, hence
            // the message "1" in the expected errors.
            db.run(
                "insert into messages (session_id, role, content_json, created_timestamp, metadata_json) "
                "values ('s', 'user', ?, 1764694735, ?)",
                {c.content, c.metadata});
        }
        if (c.error.empty()) {
            EXPECT_EQ(collect(sources::goose_messages, path).size(), 1u);
            continue;
        }
        // A try block instead of EXPECT_THROW, because the full error text is compared as well as
        // the type. ADD_FAILURE is reached only if collect returns normally.
        try {
            collect(sources::goose_messages, path);
            ADD_FAILURE() << "the file was read";
        } catch (const wendlow::sqlite::StoreUnreadable& error) {
            EXPECT_EQ(std::string(error.what()), c.error);
        }
    }
}

// A sessions.db that is not a database must raise an error; an empty result would look like a
// store without messages.
TEST(GooseReader, UnreadableDatabaseFails) {
    TempDir dir;
    EXPECT_THROW(collect(sources::goose_messages, dir.write("sessions.db", "garbage")),
                 wendlow::sqlite::StoreUnreadable);
}

}  // namespace

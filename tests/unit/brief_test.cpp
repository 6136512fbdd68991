// Result ids and the brief record, without a database.

#include "cli/brief.hpp"

#include <gtest/gtest.h>

namespace {

using namespace wendlow::cli;
using wendlow::store::MessageRow;

MessageRow row(std::string role, std::string text, std::string title = "", std::string cwd = "",
               std::string timestamp = "") {
    MessageRow r;
    r.source = "codex";
    r.thread_id = "s";
    // Has to come before `role` is moved from below. The role in the path shows which row a brief
    // took its source_path from.
    r.path = "/t/" + role + ".jsonl";
    r.role = std::move(role);
    r.text = std::move(text);
    r.title = std::move(title);
    r.cwd = std::move(cwd);
    r.timestamp = std::move(timestamp);
    return r;
}

TEST(ResultId, OnlyTheFirstColonSeparatesAndSourceWins) {
    struct Case {
        std::string argument;
        std::optional<std::string> source;
        // An absent source and an empty one are different results: "abc" has no colon and gives
        // nullopt, while ":abc" gives "".
        std::optional<std::string> want_source;
        std::string want_session;
    };
    // A given source switches the splitting off altogether: "claude:a:b" with source "claude"
    // keeps the whole argument as the session id, even though its prefix names the same source.
    const std::vector<Case> cases = {
        {"codex:abc", std::nullopt, "codex", "abc"},
        {"claude:a:b:c", std::nullopt, "claude", "a:b:c"},
        {"abc", std::nullopt, std::nullopt, "abc"},
        {":abc", std::nullopt, "", "abc"},
        {"codex:", std::nullopt, "codex", ""},
        {"claude:a:b", std::string("claude"), "claude", "claude:a:b"},
        {"a:b", std::string("notes"), "notes", "a:b"},
        // An empty --source counts as absent.
        {"x:y", std::string(""), "x", "y"},
    };
    for (const auto& c : cases) {
        auto parsed = parse_result_id(c.argument, c.source);
        EXPECT_EQ(parsed.source, c.want_source) << c.argument;
        EXPECT_EQ(parsed.session_id, c.want_session) << c.argument;
    }
}

TEST(Brief, FieldsComeFromTheRightRows) {
    // The rows are laid out so that a wrong choice shows. Only the second has a title, two later
    // ones have different cwd values, and "User" with a capital must not count as "user".
    std::vector<MessageRow> rows = {
        row("system", "setup", "", "", "2026-01-01T00:00:00Z"),
        row("user", "first question", "Later title", "", "2026-01-01T00:00:01Z"),
        row("assistant", "an answer", "", "/work/a", "2026-01-01T00:00:02Z"),
        row("User", "not a user role", "", "/work/b", "2026-01-01T00:00:03Z"),
        row("user", "second   question\nwith lines", "", "", "2026-01-01T00:00:04Z"),
        row("tool", "ran ls", "", "", "2026-01-01T00:00:05Z"),
    };
    EXPECT_EQ(first_non_empty(rows, &MessageRow::cwd), "/work/a");
    EXPECT_EQ(first_role_text(rows, "user"), "first question");
    // The role helpers return the text as stored, with its spaces and line break; build_brief
    // collapses them, as the check of last_user_message below shows.
    EXPECT_EQ(last_role_text(rows, "user"), "second   question\nwith lines");
    EXPECT_EQ(last_role_text(rows, "assistant"), "an answer");
    // A role that no row has gives an empty string, not an error.
    EXPECT_EQ(last_role_text(rows, "developer"), "");

    Brief b = build_brief("codex", "s", rows, nullptr);
    // The title is the first row's, even when a later row has one.
    EXPECT_EQ(b.title, "");
    EXPECT_EQ(b.cwd, "/work/a");
    // Rows of every role count, including system, tool and the unknown "User".
    EXPECT_EQ(b.message_count, 6);
    EXPECT_EQ(b.first_timestamp, "2026-01-01T00:00:00Z");
    EXPECT_EQ(b.last_timestamp, "2026-01-01T00:00:05Z");
    EXPECT_EQ(b.source_path, "/t/system.jsonl");
    // The `cd` part is there because a cwd was found; the claude brief without rows further down
    // has only the resume command.
    EXPECT_EQ(b.resume_command, "cd /work/a && codex resume s");
    EXPECT_EQ(b.first_user_message, "first question");
    EXPECT_EQ(b.last_user_message, "second question with lines");
    EXPECT_EQ(b.last_assistant_message, "an answer");
}

TEST(Brief, MessagesAreCutThenMasked) {
    // The length is chosen to put the cut right after the key: 310 letters and the 10 characters
    // of " password:" make 320, where the text ends and "..." follows. Likewise "short " and 314
    // letters make 320.
    const std::string filler(310, 'a');
    std::vector<MessageRow> rows = {
        row("user", filler + " password: hunter2hunter2", "Deploy with password=s3cretvalue"),
        row("assistant", "short " + std::string(400, 'b')),
    };
    Brief b = build_brief("cursor", "s", rows, nullptr);
    EXPECT_EQ(b.title, "Deploy with password=\u2039redacted\u203a");
    // The cut leaves "password:" without its value, so nothing is left to mask,
    // and the value never shows.
    EXPECT_EQ(b.last_user_message, filler + " password:...");
    EXPECT_EQ(b.last_assistant_message, "short " + std::string(314, 'b') + "...");
    // The command follows the source passed to build_brief, not the rows, which all say "codex":
    // "cursor" gets none.
    EXPECT_EQ(b.resume_command, "");

    // Masking also drops the spaces around "=", and the words after the value stay.
    rows = {row("user", "token = abcdefgh12345678 and more")};
    EXPECT_EQ(build_brief("cursor", "s", rows, nullptr).first_user_message,
              "token=\u2039redacted\u203a and more");
}

TEST(Brief, EmptySessionGivesEmptyFields) {
    // Without rows there is nothing to take a cwd or a time from, but the resume command is still
    // made, since it needs only the two arguments.
    Brief b = build_brief("claude", "s", {}, nullptr);
    EXPECT_EQ(b.message_count, 0);
    EXPECT_EQ(b.title, "");
    EXPECT_EQ(b.last_timestamp, "");
    EXPECT_EQ(b.resume_command, "claude --resume s");
}

TEST(Brief, TextLinesAndJsonKeys) {
    Brief b;
    b.source = "cursor";
    b.session_id = "c:1";
    b.message_count = 2;
    b.last_user_message = "hi";
    // An empty title, cwd or last time is shown as "-", whereas the other empty fields get no line
    // at all. The session id keeps its own colon; parse_result_id splits at the first one, so
    // "cursor:c:1" leads back to "cursor" and "c:1".
    EXPECT_EQ(brief_text(b), "cursor:c:1\ntitle: -\ncwd: -\nmessages: 2\nlast: -\nlast user: hi\n");
    // Unlike the text form, the JSON keeps every key, with "" for an empty field. It is compared
    // as text, so key order and spacing are fixed too.
    EXPECT_EQ(
        brief_json(b),
        "{\"source\": \"cursor\", \"session_id\": \"c:1\", \"title\": \"\", \"cwd\": \"\", "
        "\"message_count\": 2, "
        "\"first_timestamp\": \"\", \"last_timestamp\": \"\", \"source_path\": \"\", \"resume_command\": "
        "\"\", "
        "\"first_user_message\": \"\", \"last_user_message\": \"hi\", \"last_assistant_message\": \"\"}");

    // Transcript text never reaches the terminal as control characters.
    b.cwd = "/tmp/\x1b[31mred";
    b.last_assistant_message = "bell\x07";
    // Only the control byte is replaced, by U+FFFD. The "[31m" after it stays as harmless
    // printable text.
    std::string text = brief_text(b);
    EXPECT_NE(text.find("cwd: /tmp/\uFFFD[31mred\n"), std::string::npos) << text;
    EXPECT_NE(text.find("last assistant: bell\uFFFD\n"), std::string::npos) << text;
    EXPECT_EQ(text.find('\x1b'), std::string::npos);
}

}  // namespace

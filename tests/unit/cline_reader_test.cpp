// Cline and Roo Code tasks and Cline CLI sessions: the user's own words out of
// the extension's tags, the assistant's text and speaking tools, cwd and title
// from the task's history item, times from the messages or the task.

#include "sources/cline_reader.hpp"

#include <gtest/gtest.h>

#include "../support/records.hpp"
#include "../support/temp_dir.hpp"
#include "json/json.hpp"

namespace {

using wendlow::json::parse_json;
using wendlow::testing::any;
using wendlow::testing::collect;
using wendlow::testing::records_match;
using wendlow::testing::TempDir;
namespace sources = wendlow::sources;

// Seven array entries, counted from 1. Entry 2 has no ts, entry 3 is nothing but a tool's result,
// and entry 6 is not an object. These gaps drive the ids and times expected by
// ClineTaskWithItsHistoryItem.
constexpr const char* TASK_HISTORY = R"([
  {"role": "user", "ts": 1777073160794, "content": [
    {"type": "text", "text": "<task>\nRefactor the storage layer\n</task>"},
    {"type": "text", "text": "<environment_details>\n# VS Code Visible Files\n</environment_details>"}]},
  {"role": "assistant", "content": [
    {"type": "thinking", "thinking": "plan"},
    {"type": "text", "text": "Looking at the files."},
    {"type": "tool_use", "id": "t1", "name": "read_file", "input": {"path": "a.ts"}}]},
  {"role": "user", "ts": 1777073170000, "content": [
    {"type": "text", "text": "[read_file for 'a.ts'] Result:\n1 | export {}"}]},
  {"role": "assistant", "ts": 1777073180000, "content": [
    {"type": "tool_use", "id": "t2", "name": "ask_followup_question", "input": {"question": "Which bucket?", "options": "[]"}}]},
  {"role": "user", "ts": 1777073190000, "content": [
    {"type": "text", "text": "[ask_followup_question for 'Which bucket?'] Result:\n<answer>\nthe new one\n</answer>"},
    {"type": "text", "text": "<feedback>\nand hurry\n</feedback>"}]},
  "not a message",
  {"role": "assistant", "ts": 1777073200000, "content": [
    {"type": "tool_use", "id": "t3", "name": "attempt_completion", "input": {"result": "Storage moved."}}]}
])";

TEST(ClineReader, ClineTaskWithItsHistoryItem) {
    TempDir dir;
    // The folder under tasks/ is the task's id. It becomes the thread_id and the first half of
    // each message_id.
    const std::string path =
        dir.write("saoudrizwan.claude-dev/tasks/1777073160794/api_conversation_history.json", TASK_HISTORY);
    // The matching item is second in the list, so taking the first one would give the title "x".
    // Its task text also differs from the words in the first message, which shows which of the two
    // supplies the title.
    dir.write("saoudrizwan.claude-dev/state/taskHistory.json",
              R"([{"id": "other", "task": "x"},
                  {"id": "1777073160794", "ts": 1777073160794, "task": "Refactor the storage layer for the new cloud",
                   "cwdOnTaskInitialization": "c:/Apps/MRA"}])");
    auto records = collect(sources::cline_messages, path);
    // Skipped entries still use up their number, so the ids go from :2 to :4 and from :5 to :7.
    // Entry 2 falls back to 1777073160794, which is both the previous message's time and the
    // task's own. Thinking and the read_file call leave no text, while the followup question and
    // the completion result count as the assistant's words. The answer and the feedback of entry 5
    // come out as one message.
    EXPECT_TRUE(records_match(
        records, {"source", "thread_id", "message_id", "line", "timestamp", "role", "cwd", "title", "text"},
        {{"cline", "1777073160794", "1777073160794:1", 1, "2026-04-24T23:26:00.794000Z", "user",
          "c:/Apps/MRA", "Refactor the storage layer for the new cloud", "Refactor the storage layer"},
         {"cline", "1777073160794", "1777073160794:2", 2, "2026-04-24T23:26:00.794000Z", "assistant", any,
          any, "Looking at the files."},
         {"cline", "1777073160794", "1777073160794:4", 4, "2026-04-24T23:26:20Z", "assistant", any, any,
          "Which bucket?"},
         {"cline", "1777073160794", "1777073160794:5", 5, any, "user", any, any, "the new one and hurry"},
         {"cline", "1777073160794", "1777073160794:7", 7, any, "assistant", any, any, "Storage moved."}}));
}

TEST(ClineReader, RooTaskWithoutHistoryTakesItsFirstWords) {
    TempDir dir;
    // Here content is a plain string and no message has a ts, covering the shape that TASK_HISTORY
    // does not.
    const std::string path = dir.write("rooveterinaryinc.roo-cline/tasks/abc-1/api_conversation_history.json",
                                       R"([{"role": "user", "content": "<task>fix the login</task>"},
                                           {"role": "assistant", "content": [{"type": "text", "text": "ok"}]}])");
    // The lambda binds the source name, since collect passes just a path and a sink. With no
    // history item the title comes from the first user message and is given to the assistant's row
    // as well; time and folder stay empty.
    auto records = collect(
        [](const std::string& p, const auto& sink) { sources::cline_task_messages(p, "roo", sink); }, path);
    EXPECT_TRUE(records_match(records, {"source", "thread_id", "timestamp", "cwd", "title", "text"},
                              {{"roo", "abc-1", "", "", "fix the login", "fix the login"},
                               {"roo", "abc-1", "", "", "fix the login", "ok"}}));

    // Roo's item lies beside the conversation file and names its folder "workspace", unlike
    // Cline's shared list with cwdOnTaskInitialization.
    dir.write("rooveterinaryinc.roo-cline/tasks/abc-1/history_item.json",
              R"({"id": "abc-1", "ts": 1700000000000, "task": "Login bug", "workspace": "/w/site"})");
    records = collect(
        [](const std::string& p, const auto& sink) { sources::cline_task_messages(p, "roo", sink); }, path);
    // The conversation file is unchanged, so the new values come from the item alone. Its title
    // now wins over the first words, and its ts of 1700000000000 ms gives both messages
    // 2023-11-14T22:13:20Z.
    EXPECT_TRUE(records_match(records, {"timestamp", "cwd", "title"},
                              {{"2023-11-14T22:13:20Z", "/w/site", "Login bug"},
                               {"2023-11-14T22:13:20Z", "/w/site", "Login bug"}}));
}

TEST(ClineReader, CliSessionWithItsManifest) {
    TempDir dir;
    // The manifest shares the session folder's name and supplies what the messages file lacks:
    // folder, title and start time.
    dir.write("sessions/177_x/177_x.json",
              R"({"session_id": "177_x", "started_at": "2026-07-15T05:42:04.609Z", "cwd": "/Users/e/dev",
                  "metadata": {"title": "filter icon"}})");
    const std::string path = dir.write("sessions/177_x/177_x.messages.json", R"({"version": 1, "messages": [
        {"id": "u1", "role": "user", "content": [{"type": "text", "text": "move the <b>filter</b> icon"},
                                                {"type": "file", "path": "/a.tsx", "content": "source"}]},
        {"id": "a1", "role": "assistant", "ts": 1745343731456, "content": [{"type": "text", "text": "Moved."}]},
        {"id": "u2", "role": "user", "content": [{"type": "tool_result", "tool_use_id": "t", "content": "ok"}]}]})");
    auto records = collect(sources::cline_messages, path);
    // Message u1 has no ts and takes started_at exactly as written, with three decimals, while
    // a1's own milliseconds are formatted with six. A message's own time is kept even when it lies
    // before the session's start, as a1's does. The <b> tags are the user's text and stay. The
    // attached file's content is not part of the message, and u2, holding just a tool result,
    // gives no record.
    EXPECT_TRUE(records_match(
        records, {"source", "thread_id", "message_id", "line", "timestamp", "role", "cwd", "title", "text"},
        {{"cline", "177_x", "u1", 1, "2026-07-15T05:42:04.609Z", "user", "/Users/e/dev", "filter icon",
          "move the <b>filter</b> icon"},
         {"cline", "177_x", "a1", 2, "2025-04-22T17:42:11.456000Z", "assistant", "/Users/e/dev",
          "filter icon", "Moved."}}));
}

TEST(ClineReader, TaggedUserText) {
    EXPECT_EQ(sources::cline_tagged_user_text("no tags here"), "");
    // Text between two known tags, the "x" here, is dropped, and the tagged parts are joined by a
    // newline.
    EXPECT_EQ(sources::cline_tagged_user_text("<task>a</task> x <user_message>b</user_message>"), "a\nb");
    // A tag that is never closed runs to the end of the text, so cut-off input keeps its words.
    EXPECT_EQ(sources::cline_tagged_user_text("<answer>cut short"), "cut short");
}

// Cline CLI 3.x wraps what the user typed in <user_input mode="act">; the
// wrapper was indexed, shown and taken for the title.
TEST(ClineReader, CliUserInputWrapperIsTakenOff) {
    // Unlike cline_tagged_user_text, text without a wrapper comes back unchanged. The mode
    // attribute is optional, line breaks inside the wrapper are kept, and <user_inputs> shows that
    // the tag's whole name must match.
    const struct {
        const char* text;
        const char* words;
    } cases[] = {
        {"<user_input mode=\"act\">fix the filter icon</user_input>", "fix the filter icon"},
        {"<user_input mode=\"plan\">\nplan it\n</user_input>", "\nplan it\n"},
        {"<user_input>bare</user_input>", "bare"},
        {"<user_input mode=\"act\">one</user_input>\n<user_input mode=\"act\">two</user_input>", "one\ntwo"},
        {"<user_input mode=\"act\">cut short", "cut short"},
        {"typed <user_inputs> as words", "typed <user_inputs> as words"},
        {"no wrapper at all", "no wrapper at all"},
    };
    for (const auto& c : cases) EXPECT_EQ(sources::cline_cli_user_text(c.text), c.words) << c.text;

    TempDir dir;
    // The manifest's title carries the wrapper too, so it has to be taken off there as well as in
    // the messages.
    dir.write(
        "sessions/178_y/178_y.json",
        R"({"session_id": "178_y", "metadata": {"title": "<user_input mode=\"act\">move the icon</user_input>"}})");
    // The wrapper appears in a text block, in an assistant reply and in plain string content. It
    // is removed from the user's messages in both forms, but a reply that quotes the tag must keep
    // it.
    const std::string path = dir.write("sessions/178_y/178_y.messages.json", R"({"version": 1, "messages": [
        {"id": "u1", "role": "user", "content": [{"type": "text", "text": "<user_input mode=\"act\">move the icon</user_input>"}]},
        {"id": "a1", "role": "assistant", "content": [{"type": "text", "text": "<user_input>kept in a reply</user_input>"}]},
        {"id": "u2", "role": "user", "content": "<user_input mode=\"act\">and the label</user_input>"}]})");
    EXPECT_TRUE(records_match(collect(sources::cline_messages, path), {"role", "title", "text"},
                              {{"user", "move the icon", "move the icon"},
                               {"assistant", "move the icon", "<user_input>kept in a reply</user_input>"},
                               {"user", "move the icon", "and the label"}}));
}

TEST(ClineReader, BrokenAndUnreadableFiles) {
    TempDir dir;
    // A file caught half-written is an errored file, read again once it changes.
    EXPECT_THROW(collect(sources::cline_messages, dir.write("tasks/1/api_conversation_history.json", "[{")),
                 wendlow::models::ReadError);
    // Complete JSON of the wrong shape, an object where a list is expected, gives no records and
    // no error. Unfinished JSON throws.
    EXPECT_TRUE(
        collect(sources::cline_messages, dir.write("tasks/3/api_conversation_history.json", "{}")).empty());
    // No file was written for task 2. A missing file raises ReadError too, so it cannot be
    // mistaken for a task without messages.
    EXPECT_THROW(collect(sources::cline_messages, dir.path("tasks/2/api_conversation_history.json")),
                 wendlow::models::ReadError);
}

}  // namespace

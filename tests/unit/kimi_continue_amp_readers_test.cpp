// The readers of Kimi CLI, Continue and Amp's thread files on small stores
// written for one rule each, and what they share: workspace.yaml scalars,
// file:// folders and times written as digits.

#include <gtest/gtest.h>
#include <md5.h>

#include <filesystem>

#include "../support/records.hpp"
#include "../support/temp_dir.hpp"
#include "json/json.hpp"
#include "sources/agent_readers.hpp"
#include "sources/catalogue.hpp"
#include "sources/reader_support.hpp"
#include "sources/simple_yaml.hpp"

namespace {

namespace sources = wendlow::sources;
using wendlow::json::Json;
using wendlow::testing::any;
using wendlow::testing::collect;
using wendlow::testing::records_match;
using wendlow::testing::TempDir;

// MD5Data writes the digest as hexadecimal digits with a terminating NUL, for which
// MD5_DIGEST_STRING_LENGTH leaves room, so the array converts directly to a string.
std::string md5_of(const std::string& text) {
    char hex[MD5_DIGEST_STRING_LENGTH];
    MD5Data(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), hex);
    return hex;
}

TEST(KimiReader, TurnTimesFromTheWireLogTitleFromStateFolderFromTheList) {
    TempDir dir;
    // The folder above the session is named by the MD5 of the working folder. The path itself
    // appears in plain only in kimi.json, so the expected cwd "/w/proj" has to come from that
    // list.
    const std::string session = ".kimi/sessions/" + md5_of("/w/proj") + "/sess-1/";
    dir.write(".kimi/kimi.json",
              R"({"work_dirs": [{"path": "/w/other"}, {"path": "/w/proj", "last_session_id": "sess-1"}]})");
    // This title wins over the first prompt, "port it", which serves as title when there is no
    // such file.
    dir.write(session + "state.json", R"({"title": "Port the parser"})");
    // Supplies times that the rows of context.jsonl lack. The two TurnBegin entries date the two
    // prompts: 1700000000.5 becomes 22:13:20.500000 and 1700000100 becomes 22:15:00. The answer
    // gets the time of the ContentPart, 1700000003, although its text there lacks the final full
    // stop, so equal text is no condition for the match.
    dir.write(session + "wire.jsonl",
              R"({"type": "metadata", "protocol_version": "1.1"}
{"timestamp": 1700000000.5, "message": {"type": "TurnBegin", "payload": {"user_input": "port it"}}}
{"timestamp": 1700000003, "message": {"type": "ContentPart", "payload": {"type": "text", "text": "Ported"}}}
{"timestamp": 1700000100, "message": {"type": "TurnBegin", "payload": {"user_input": "thanks"}}}
)");
    const std::string context = dir.write(session + "context.jsonl",
                                          R"({"role": "_system_prompt", "content": "You are Kimi"}
{"role": "user", "content": "port it"}
{"role": "_checkpoint", "id": 0}
{"role": "assistant", "content": [{"type": "think", "think": "how"}, {"type": "text", "text": "Ported."}], "tool_calls": [{"id": "c"}]}
{"role": "tool", "content": "ok", "tool_call_id": "c"}
{"role": "_usage", "token_count": 10}
{"role": "user", "content": [{"type": "text", "text": "thanks"}]}
)");
    EXPECT_TRUE(records_match(
        collect(sources::kimi_messages, context),
        {"source", "thread_id", "message_id", "line", "timestamp", "role", "cwd", "title", "text"},
        {{"kimi", "sess-1", "context:2", 2, "2023-11-14T22:13:20.500000Z", "user", "/w/proj",
          "Port the parser", "port it"},
         {"kimi", "sess-1", "context:4", 4, "2023-11-14T22:13:23Z", "assistant", "/w/proj", "Port the parser",
          "Ported."},
         {"kimi", "sess-1", "context:7", 7, "2023-11-14T22:15:00Z", "user", any, any, "thanks"}}));
}

TEST(KimiReader, WithoutCompanionsTheFirstPromptNamesAndNoTimeIsGuessed) {
    TempDir dir;
    // There is no kimi.json, state.json or wire.jsonl here. Time and folder then stay empty
    // strings, and the first prompt becomes the title of the answer as well.
    const std::string context =
        dir.write(".kimi/sessions/ffff/s2/context.jsonl", R"({"role": "user", "content": "hello kimi"}
{"role": "assistant", "content": "hi"}
)");
    EXPECT_TRUE(records_match(collect(sources::kimi_messages, context),
                              {"thread_id", "timestamp", "cwd", "title"},
                              {{"s2", "", "", "hello kimi"}, {"s2", "", "", "hello kimi"}}));
}

// A first prompt longer than a title is cut at 120 characters, with "...".
TEST(KimiReader, ALongFirstPromptIsCutForTheTitle) {
    TempDir dir;
    std::string prompt;
    // Thirteen times ten characters, 130 in all, which is past the limit of 120.
    for (int i = 0; i < 13; ++i) prompt += "abcdefghi ";
    // The JSON is put together from raw literals around the prompt. The line end needs an ordinary
    // literal, because a raw one would keep the backslash and the "n" as two characters.
    const std::string context =
        dir.write(".kimi/sessions/ffff/s3/context.jsonl", R"({"role": "user", "content": ")" + prompt +
                                                              R"("})"
                                                              "\n");
    std::string title;
    // Twelve words of nine letters and eleven spaces make 119 characters. The 120th character of
    // the prompt is the space after the twelfth word, and it is dropped before the "..." is added.
    for (int i = 0; i < 12; ++i) title += (i ? " " : "") + std::string("abcdefghi");
    EXPECT_TRUE(records_match(collect(sources::kimi_messages, context), {"title"}, {{title + "..."}}));
}

TEST(ContinueReader, SessionTimeFileFolderAndTitleRules) {
    TempDir dir;
    // The list provides the creation time, written as a string of digits: 1739118823126
    // milliseconds are 2025-02-09T16:33:43.126. Its workspaceDirectory must lose to the one in the
    // session file.
    dir.write(".continue/sessions/sessions.json", R"([
      {"sessionId": "28f8", "title": "<think>\nOkay, so", "dateCreated": "1739118823126", "workspaceDirectory": "/ignored"},
      {"sessionId": "other", "title": "x", "dateCreated": "1"}])");
    // The title begins with "<think>", here as in the list, so it is not used and the first prompt
    // takes its place. The folder is a file URI whose %20 has to become a space.
    const std::string file = dir.write(".continue/sessions/28f8.json", R"({"sessionId": "28f8",
      "title": "<think>\nOkay, so I'm trying", "workspaceDirectory": "file:///home/d/research%20notes",
      "history": [
        {"message": {"role": "user", "content": [{"type": "text", "text": "explain round robin"}, {"type": "imageUrl", "imageUrl": {"url": "data:"}}], "id": "5d6e"}, "contextItems": []},
        {"message": {"role": "thinking", "content": "hmm"}},
        {"message": {"role": "assistant", "content": "\n\nRound robin gives each process a time slice.", "id": "130c"}, "reasoning": {"text": "Okay", "startAt": 1744809447077}},
        {"message": {"role": "tool", "content": "out"}},
        {"message": {"role": "assistant", "content": "More."}}
      ]})");
    // The line is the entry's position in history, counted from 1 with the thinking and tool
    // entries included, which gives 1, 3 and 5. The last answer has no id of its own and gets
    // session id and position, "28f8:5". The checked times are the session's creation time, even
    // where an entry carries a startAt of its own.
    EXPECT_TRUE(records_match(
        collect(sources::continue_messages, file),
        {"source", "thread_id", "message_id", "line", "timestamp", "role", "cwd", "title", "text"},
        {{"continue", "28f8", "5d6e", 1, "2025-02-09T16:33:43.126000Z", "user", "/home/d/research notes",
          "explain round robin", "explain round robin"},
         {"continue", "28f8", "130c", 3, "2025-02-09T16:33:43.126000Z", "assistant", any, any,
          "Round robin gives each process a time slice."},
         {"continue", "28f8", "28f8:5", 5, any, "assistant", any, any, "More."}}));

    // A title of its own; no entry in the list, so no time.
    dir.write(".continue/sessions/named.json",
              R"({"sessionId": "named", "title": "Scheduling notes", "history": [
      {"message": {"role": "user", "content": "what is a quantum"}}]})");
    EXPECT_TRUE(records_match(collect(sources::continue_messages, dir.path(".continue/sessions/named.json")),
                              {"thread_id", "title", "timestamp", "cwd"},
                              {{"named", "Scheduling notes", "", ""}}));
}

// A whole document that cannot be read is an errored file; a companion file
// that cannot be read is passed over.
TEST(ContinueReader, UnreadableDocumentsAreErrors) {
    TempDir dir;
    EXPECT_THROW(collect(sources::continue_messages, dir.path("missing.json")), wendlow::models::ReadError);
    EXPECT_THROW(collect(sources::continue_messages, dir.mkdir("folder.json")), wendlow::models::ReadError);
    // Held whole in memory to be read, so one past the longest line is refused (a sparse file here).
    const std::string huge = dir.write("huge.json", "{}");
    // One byte more than 256 MiB (268435456). The file grows without the bytes being written, so
    // the test stays quick on file systems that support holes.
    std::filesystem::resize_file(huge, (std::uintmax_t{256} << 20) + 1);
    try {
        collect(sources::continue_messages, huge);
        FAIL() << "expected a ReadError";
    } catch (const wendlow::models::ReadError& error) {
        EXPECT_EQ(std::string(error.what()), "cannot read " + huge + ": larger than 256 MB");
    }
    // A session list that breaks off in the middle. The session file beside it must still be read,
    // merely without a time.
    dir.write("sessions.json", "[{\"sessionId\": ");
    const std::string file = dir.write(
        "s.json",
        R"({"sessionId": "s", "history": [{"message": {"role": "user", "content": "still read"}}]})");
    EXPECT_TRUE(records_match(collect(sources::continue_messages, file), {"text", "timestamp"},
                              {{"still read", ""}}));
}

TEST(AmpThreads, WholeConversationsUnderTheAmpSource) {
    TempDir dir;
    // Each kind of message shows another source for its time: a prompt has meta.sentAt, an answer
    // has usage.timestamp, and the last message has neither and falls back to the thread's created
    // value, 1772241173221, that is 01:12:53.221. The second message holds just blank text,
    // thinking and a tool call, the third just a tool result, so neither gives a record.
    const std::string thread = dir.write(".local/share/amp/threads/T-019c.json", R"({"v": 220, "id": "T-019c",
      "created": 1772241173221, "title": "Add jokes CLI",
      "env": {"initial": {"trees": [{"displayName": "git-amp", "uri": "file:///Users/s/projects/git-amp"}]}},
      "messages": [
        {"role": "user", "messageId": 0, "content": [{"type": "text", "text": "Create a plan"}], "meta": {"sentAt": 1772241201792}},
        {"role": "assistant", "messageId": 1, "content": [{"type": "text", "text": "\n\n"}, {"type": "thinking", "thinking": "The user wants"}, {"type": "tool_use", "name": "Read", "input": {"path": "x"}}], "usage": {"timestamp": "2026-02-28T01:13:27.454Z"}},
        {"role": "user", "messageId": 2, "content": [{"type": "tool_result", "run": {"result": {"content": "1: id"}}}]},
        {"role": "assistant", "messageId": 5, "content": [{"type": "text", "text": "Here's the plan"}], "usage": {"timestamp": "2026-02-28T01:13:38.820Z"}},
        {"role": "assistant", "content": [{"type": "text", "text": "No usage"}]}
      ]})");
    // Goes through iter_path_messages, so the choice of the reader by the source name "amp" is
    // tested as well.
    const auto records = collect(
        [](const std::string& path, const wendlow::models::MessageSink& sink) {
            sources::iter_path_messages("amp", path, sink);
        },
        thread);
    // The id is the messageId where there is one, while line is the position in the array: the
    // message with id 5 is the fourth. Without a messageId the thread id and position are used,
    // "T-019c:5". The times from usage stay as written, with three decimals, while those converted
    // from milliseconds have six.
    EXPECT_TRUE(records_match(
        records, {"source", "thread_id", "message_id", "line", "timestamp", "role", "cwd", "title", "text"},
        {{"amp", "T-019c", "0", 1, "2026-02-28T01:13:21.792000Z", "user", "/Users/s/projects/git-amp",
          "Add jokes CLI", "Create a plan"},
         {"amp", "T-019c", "5", 4, "2026-02-28T01:13:38.820Z", "assistant", any, any, "Here's the plan"},
         {"amp", "T-019c", "T-019c:5", 5, "2026-02-28T01:12:53.221000Z", "assistant", any, any,
          "No usage"}}));
    // The whole object is compared, so a further metadata member would fail here.
    EXPECT_EQ(records[0].metadata, wendlow::json::parse_json(R"({"row_type": "thread"})"));
}

// Covers the parts of YAML that the function understands. A doubled quote inside single quotes
// stands for one, \t inside double quotes becomes a tab, and an indented line continues a plain
// value after one space, its comment dropped. The "|-" block keeps its line breaks, the ">" block
// joins its lines with spaces, and neither ends in a newline. Keys that hold a mapping, a list or
// nothing do not appear in the result.
TEST(ReaderSupport, WorkspaceYamlScalars) {
    const auto values = sources::yaml_top_level_scalars(
        "id: e674\r\ncwd: '/w/it''s here'\nrepository: \"Kaijon/claw\\tx\"\nplain: one\n  two # note\n"
        "nested:\n  key: v\nsummary: |-\n  line one\n\n  line two\n\nfolded: >\n  a\n  b\nempty:\n- item\n");
    const std::map<std::string, std::string> expected = {{"id", "e674"},
                                                         {"cwd", "/w/it's here"},
                                                         {"repository", "Kaijon/claw\tx"},
                                                         {"plain", "one two"},
                                                         {"summary", "line one\n\nline two"},
                                                         {"folded", "a b"}};
    EXPECT_EQ(values, expected);
}

TEST(ReaderSupport, FileUrisAndDigitTimes) {
    // Before a drive letter the slash of the URI goes away, also when the colon is written as %3A.
    // An escape that is not hexadecimal, such as %zz, stays as it is, and a path that is no URI
    // comes back unchanged.
    const std::pair<const char*, const char*> folders[] = {
        {"file:///home/u/my%20proj", "/home/u/my proj"},
        {"file:///c%3A/Users/u", "c:/Users/u"},
        {"file:///C:/Users/u", "C:/Users/u"},
        {"/plain/path", "/plain/path"},
        {"file:///bad%zz", "/bad%zz"},
        {"", ""},
    };
    for (const auto& [uri, folder] : folders) EXPECT_EQ(sources::folder_of_file_uri(uri), folder) << uri;
    // A string made up of digits is read as milliseconds since 1970. Other text is passed through
    // unchanged, also when it merely starts with digits, and a null pointer gives an empty string.
    const Json ms = Json::string("1739118823126");
    const Json iso = Json::string("2026-01-01T00:00:00Z");
    const Json mixed = Json::string("17391x");
    EXPECT_EQ(sources::time_text(&ms), "2025-02-09T16:33:43.126000Z");
    EXPECT_EQ(sources::time_text(&iso), "2026-01-01T00:00:00Z");
    EXPECT_EQ(sources::time_text(&mixed), "17391x");
    EXPECT_EQ(sources::time_text(nullptr), "");
}

}  // namespace

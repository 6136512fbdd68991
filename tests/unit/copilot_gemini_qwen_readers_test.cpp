// The readers of GitHub Copilot CLI, Gemini CLI and Qwen Code on small
// stores written for one rule each.

#include <gtest/gtest.h>

#include "../support/records.hpp"
#include "../support/temp_dir.hpp"
#include "models/message_sink.hpp"
#include "sources/agent_readers.hpp"

namespace {

namespace sources = wendlow::sources;
using wendlow::testing::any;
using wendlow::testing::collect;
using wendlow::testing::records_match;
using wendlow::testing::TempDir;

// The workspace file outranks the log: cwd is /w/claw although session.start says /elsewhere. The
// user's text comes from content, so the date and reminder wrapped around it in transformedContent
// stay out of the record.
TEST(CopilotReader, UserContentNotTransformedWithWorkspaceTitleAndFolder) {
    TempDir dir;
    // The block form of summary holds a line break between "video" and "into"; the expected title
    // has a single space there.
    dir.write("s/e67/workspace.yaml",
              "id: e67\ncwd: /w/claw\nbranch: issue-1\nsummary: |-\n  Summarise the video\n  into result.md\n"
              "updated_at: 2026-04-06T08:41:18.567Z\n");
    const std::string events = dir.write(
        "s/e67/events.jsonl",
        R"({"type":"session.start","data":{"sessionId":"e67","context":{"cwd":"/elsewhere"}},"id":"a","timestamp":"2026-04-06T08:41:14.802Z"}
{"type":"user.message","data":{"content":"Summarise the video","transformedContent":"<current_datetime>x</current_datetime> Summarise the video <reminder>tables</reminder>"},"id":"u1","timestamp":"2026-04-06T08:41:17.879Z"}
{"type":"assistant.message","data":{"messageId":"m1","content":"","toolRequests":[{"name":"bash"}],"reasoningText":"thinking"},"id":"a1","timestamp":"2026-04-06T08:41:21.029Z"}
{"type":"tool.execution_complete","data":{"result":{"content":"tool output"}},"id":"t1"}
{"type":"assistant.message","data":{"content":"Done: result.md written."},"id":"a2","timestamp":"2026-04-06T08:42:29.308Z"}
not json
{"type":"user.message","data":{"content":"thanks"},"timestamp":"2026-04-06T08:43:00Z"}
)");
    EXPECT_TRUE(records_match(
        collect(sources::copilot_messages, events),
        {"source", "thread_id", "message_id", "line", "timestamp", "role", "cwd", "title", "text"},
        {{"copilot", "e67", "u1", 2, "2026-04-06T08:41:17.879Z", "user", "/w/claw",
          "Summarise the video into result.md", "Summarise the video"},
         {"copilot", "e67", "a2", 5, any, "assistant", "/w/claw", any, "Done: result.md written."},
         {"copilot", "e67", "events:7", 7, any, "user", any, any, "thanks"}}));
}

// Copilot CLI 1.0.59 and later name a session with `name:` and write no
// `summary:`; the name was ignored and the first prompt named the session.
TEST(CopilotReader, TheWorkspaceNameNamesTheSession) {
    // The second case shows that name wins when both keys are there. In the fourth, the quoted
    // empty name counts as no name, so the title falls through to the first prompt.
    const struct {
        const char* workspace;
        const char* title;
    } cases[] = {
        {"id: n1\nname: Port the parser\n", "Port the parser"},
        {"id: n1\nname: Port the parser\nsummary: older summary\n", "Port the parser"},
        {"id: n1\nsummary: older summary\n", "older summary"},
        {"id: n1\nname: \"\"\n", "the first prompt"},
        {"id: n1\n", "the first prompt"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        dir.write("s/n1/workspace.yaml", c.workspace);
        const std::string events = dir.write(
            "s/n1/events.jsonl", R"({"type":"user.message","data":{"content":"the first prompt"},"id":"u1"})"
                                 "\n");
        EXPECT_TRUE(records_match(collect(sources::copilot_messages, events), {"title"}, {{c.title}}))
            << c.workspace;
    }
}

// Records take what is known when their line is read. The reply before session.start gets the
// folder's name as thread id and title, and an empty cwd; the prompt after it gets s-1, /w/proj
// and its own text as title. Learning the id later does not change the earlier record.
TEST(CopilotReader, WithoutWorkspaceTheStartEventAndFirstPromptName) {
    TempDir dir;
    const std::string events = dir.write("s/folder-id/events.jsonl",
                                         R"({"type":"assistant.message","data":{"content":"hello"},"id":"a0"}
{"type":"session.start","data":{"sessionId":"s-1","context":{"cwd":"/w/proj"}},"id":"a"}
{"type":"user.message","data":{"content":"fix the build please"},"id":"u1"}
)");
    EXPECT_TRUE(records_match(collect(sources::copilot_messages, events), {"thread_id", "cwd", "title"},
                              {{"folder-id", "", "folder-id"}, {"s-1", "/w/proj", "fix the build please"}}));
}

TEST(CopilotReader, OlderWholeFileSessions) {
    TempDir dir;
    // This form is one JSON document, so line is the message's place in chatMessages, counted from
    // 1. The system message takes place 1 without giving a record, which makes the user's message
    // "old:2". The messages carry no times, so startTime stands in.
    const std::string file = dir.write("history-session-state/old.json", R"({"sessionId": "old-1",
        "startTime": "2025-09-01T10:00:00.000Z",
        "chatMessages": [{"role": "system", "content": "rules"},
                         {"role": "user", "content": "list the files"},
                         {"role": "assistant", "content": [{"type": "text", "text": "Here they are"}], "tool_calls": [{"id": "x"}]},
                         {"role": "tool", "content": "a.txt"}]})");
    EXPECT_TRUE(records_match(
        collect(sources::copilot_messages, file),
        {"thread_id", "message_id", "line", "timestamp", "role", "title", "text"},
        {{"old-1", "old:2", 2, "2025-09-01T10:00:00.000Z", "user", "list the files", "list the files"},
         {"old-1", "old:3", 3, any, "assistant", "list the files", "Here they are"}}));
    // A whole-file session that does not parse is an error, unlike a bad line in events.jsonl,
    // which costs only that line.
    dir.write("history-session-state/broken.json", "{\"chatMessages\": [");
    EXPECT_THROW(collect(sources::copilot_messages, dir.path("history-session-state/broken.json")),
                 wendlow::models::ReadError);
}

// Header, messages, a grown copy of a message, a rewind and a checkpoint.
TEST(GeminiReader, OperationsEndAsTheLogFinallySays) {
    TempDir dir;
    // The cwd comes from this file, without its trailing line end.
    dir.write(".gemini/tmp/proj/.project_root", "/w/proj\n");
    // The second m2 replaces the first and brings its own line, 4, and time, but keeps its place
    // after m1; its thought part is left out. The info entry m3 gives nothing. The rewind removes
    // m4 itself as well as m5 after it. The summary comes on the last line yet titles m1, so the
    // log has to be read to its end before the first record can be given.
    const std::string log = dir.write(
        ".gemini/tmp/proj/chats/session-2026-05-01T10-00-abcd1234.jsonl",
        R"({"sessionId":"abcd1234-full","projectHash":"h","startTime":"2026-05-01T10:00:00Z","kind":"main"}
{"id":"m1","timestamp":"2026-05-01T10:00:01Z","type":"user","content":[{"text":"first question"}]}
{"id":"m2","timestamp":"2026-05-01T10:00:02Z","type":"gemini","content":"partial answer"}
{"id":"m2","timestamp":"2026-05-01T10:00:03Z","type":"gemini","content":[{"text":"thinking it over","thought":true},{"text":"full answer"}],"toolCalls":[{"name":"ls"}]}
{"id":"m3","timestamp":"2026-05-01T10:00:04Z","type":"info","content":"Request cancelled"}
{"id":"m4","timestamp":"2026-05-01T10:00:05Z","type":"user","content":"a question taken back"}
{"id":"m5","timestamp":"2026-05-01T10:00:06Z","type":"gemini","content":"an answer taken back"}
{"$rewindTo":"m4"}
{"id":"m6","timestamp":"2026-05-01T10:00:07Z","type":"user","content":"second question"}
{"$set":{"lastUpdated":"2026-05-01T10:00:08Z","summary":"Questions about the log"}}
)");
    EXPECT_TRUE(records_match(
        collect(sources::gemini_messages, log),
        {"source", "thread_id", "message_id", "line", "timestamp", "role", "cwd", "title", "text"},
        {{"gemini", "abcd1234-full", "m1", 2, "2026-05-01T10:00:01Z", "user", "/w/proj",
          "Questions about the log", "first question"},
         {"gemini", "abcd1234-full", "m2", 4, "2026-05-01T10:00:03Z", "assistant", "/w/proj",
          "Questions about the log", "full answer"},
         {"gemini", "abcd1234-full", "m6", 9, any, "user", any, any, "second question"}}));

    // A checkpoint replaces every message; later lines add to it.
    dir.write(".gemini/tmp/proj/chats/session-b.jsonl",
              R"({"sessionId":"b"}
{"id":"m1","type":"user","content":"old"}
{"$set":{"messages":[{"id":"c1","type":"user","content":"kept question"},{"id":"c2","type":"gemini","content":"kept answer"},{"type":"gemini","content":"no id"},{"type":"gemini","content":"no id either"}]}}
{"id":"c2","type":"gemini","content":"kept answer, grown"}
{"$rewindTo":"nowhere"}
)");
    EXPECT_TRUE(
        records_match(collect(sources::gemini_messages, dir.path(".gemini/tmp/proj/chats/session-b.jsonl")),
                      {"message_id", "line", "title", "text"},
                      {{"c1", 3, "kept question", "kept question"},
                       {"c2", 4, "kept question", "kept answer, grown"},
                       {"session-b:3.3", 3, any, "no id"},
                       {"session-b:3.4", 3, any, "no id either"}}));
}

TEST(GeminiReader, FolderFromTheProjectListAndOlderWholeFiles) {
    TempDir dir;
    // The list maps folders to short names and is searched by the name: the log lies under
    // tmp/dash, so its cwd is the key "/w/dash board". The first entry must not be taken.
    dir.write(".gemini/projects.json", R"({"projects": {"/w/other": "other", "/w/dash board": "dash"}})");
    // Here line is the place in messages, counted from 1. f1 has only a tool call and gives no
    // record but keeps place 2, so c4 is 3.
    const std::string file = dir.write(".gemini/tmp/dash/chats/session-2026-02-23T22-08-1cf75da9.json", R"({
      "sessionId": "1cf75da9-ca72", "projectHash": "56cf", "startTime": "2026-02-23T22:12:46.246Z",
      "messages": [
        {"id": "b3", "timestamp": "2026-02-23T22:12:46.246Z", "type": "user", "content": [{"text": "pip install vibe"}]},
        {"id": "f1", "timestamp": "2026-02-23T22:12:58.320Z", "type": "gemini", "content": "", "toolCalls": [{"name": "run"}]},
        {"id": "c4", "timestamp": "2026-02-23T22:13:27.368Z", "type": "gemini", "content": "Python is not found."}
      ]})");
    EXPECT_TRUE(records_match(
        collect(sources::gemini_messages, file), {"thread_id", "message_id", "line", "cwd", "title", "text"},
        {{"1cf75da9-ca72", "b3", 1, "/w/dash board", "pip install vibe", "pip install vibe"},
         {"1cf75da9-ca72", "c4", 3, "/w/dash board", "pip install vibe", "Python is not found."}}));
}

TEST(GeminiReader, ASubAgentsLogGivesNothing) {
    TempDir dir;
    // The message itself is an ordinary user entry that would give a record in a main log, so the
    // empty result comes from the log being a sub-agent's.
    const std::string log = dir.write(".gemini/tmp/p/chats/parent/child.jsonl",
                                      R"({"sessionId":"child","kind":"subagent"}
{"id":"m1","type":"user","content":"prompt written by the model"}
)");
    EXPECT_TRUE(collect(sources::gemini_messages, log).empty());
}

TEST(QwenReader, PartsSidechainsAndTheTitleTheUserGave) {
    TempDir dir;
    const std::string file = dir.write(
        "projects/-w-p/chats/9a57.jsonl",
        R"({"uuid":"u1","sessionId":"9a57","timestamp":"2025-12-20T08:07:53.086Z","type":"user","cwd":"/w/p","message":{"role":"user","parts":[{"text":"hi"}]}}
{"uuid":"s1","sessionId":"9a57","type":"system","subtype":"ui_telemetry","cwd":"/w/p","systemPayload":{"uiEvent":{}}}
{"uuid":"a1","sessionId":"9a57","timestamp":"2025-12-20T08:07:55.413Z","type":"assistant","cwd":"/w/p","message":{"role":"model","parts":[{"text":"planning","thought":true},{"text":"Hello!"},{"functionCall":{"name":"ls"}}]}}
{"uuid":"t1","sessionId":"9a57","type":"tool_result","cwd":"/w/p","message":{"role":"user","parts":[{"functionResponse":{"name":"ls"}}]}}
{"uuid":"x1","sessionId":"9a57","type":"user","isSidechain":true,"agentId":"ag","cwd":"/w/p","message":{"role":"user","parts":[{"text":"sub-agent prompt"}]}}
{"uuid":"x2","sessionId":"9a57","type":"assistant","isSidechain":true,"cwd":"/w/p","message":{"role":"model","parts":[{"text":"sub-agent reply"}]}}
{"uuid":"c1","sessionId":"9a57","type":"system","subtype":"custom_title","cwd":"/w/p","systemPayload":{"customTitle":"Greeting test","titleSource":"user"}}
)");
    EXPECT_TRUE(records_match(
        collect(sources::qwen_messages, file),
        {"source", "thread_id", "message_id", "line", "timestamp", "role", "cwd", "title", "text"},
        {{"qwen", "9a57", "u1", 1, "2025-12-20T08:07:53.086Z", "user", "/w/p", "Greeting test", "hi"},
         {"qwen", "9a57", "a1", 3, any, "assistant", "/w/p", "Greeting test", "Hello!"}}));
}

}  // namespace

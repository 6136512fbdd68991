// Readers whose records are put together from more than one place: Kimi's
// turns from its wire log, paired with the conversation by their text; the
// prompt logs of Amp, Claude Code and older Gemini CLI builds, whose prompts
// stand beside, or in place of, the sessions' own files.

#include <gtest/gtest.h>
#include <md5.h>

#include "../support/records.hpp"
#include "../support/temp_dir.hpp"
#include "sources/agent_readers.hpp"
#include "sources/catalogue.hpp"
#include "sources/jsonl_adapters.hpp"

namespace {

namespace sources = wendlow::sources;
using wendlow::testing::any;
using wendlow::testing::collect;
using wendlow::testing::records_match;
using wendlow::testing::TempDir;

std::string wire_turn(double time, const std::string& input) {
    return R"({"timestamp": )" + std::to_string(time) +
           R"(, "message": {"type": "TurnBegin", "payload": {"user_input": )" + input + "}}}\n";
}

std::string wire_event(double time) {
    return R"({"timestamp": )" + std::to_string(time) +
           R"(, "message": {"type": "ContentPart", "payload": {"type": "text", "text": "x"}}})"
           "\n";
}

// A turn that left nothing in context.jsonl (a slash command) sat between two
// prompts: paired by position, the second prompt took the command's time and
// every later message shifted by one turn.
TEST(KimiReader, ATurnMissingFromTheContextShiftsNoLaterTime) {
    TempDir dir;
    const std::string session = ".kimi/sessions/ffff/s1/";
    dir.write(session + "wire.jsonl",
              R"({"type": "metadata", "protocol_version": "1.1"})"
              "\n" +
                  wire_turn(1000, R"("first")") + wire_event(1005) + wire_turn(2000, R"("/compact")") +
                  wire_event(2001) + wire_turn(3000, R"([{"type": "text", "text": "second"}])") +
                  wire_event(3009) + wire_turn(4000, R"("third")") + wire_event(4002));
    const std::string context = dir.write(session + "context.jsonl",
                                          R"({"role": "user", "content": "first"}
{"role": "assistant", "content": "one"}
{"role": "user", "content": [{"type": "text", "text": "second"}]}
{"role": "assistant", "content": "two"}
{"role": "user", "content": "third"}
{"role": "assistant", "content": "three"}
)");
    EXPECT_TRUE(records_match(collect(sources::kimi_messages, context), {"role", "timestamp", "text"},
                              {{"user", "1970-01-01T00:16:40Z", "first"},
                               {"assistant", "1970-01-01T00:16:45Z", "one"},
                               {"user", "1970-01-01T00:50:00Z", "second"},
                               {"assistant", "1970-01-01T00:50:09Z", "two"},
                               {"user", "1970-01-01T01:06:40Z", "third"},
                               {"assistant", "1970-01-01T01:06:42Z", "three"}}));
}

// A prompt that no turn holds gets no time rather than another turn's, and
// the turns after it still pair with their own prompts.
TEST(KimiReader, APromptNoTurnHoldsGetsNoTimeAndLaterTurnsStillPair) {
    TempDir dir;
    const std::string session = ".kimi/sessions/ffff/s2/";
    dir.write(session + "wire.jsonl", wire_turn(1000, R"("first")") + wire_turn(3000, R"("third")"));
    const std::string context = dir.write(session + "context.jsonl",
                                          R"({"role": "user", "content": "first"}
{"role": "user", "content": "typed while offline"}
{"role": "assistant", "content": "late"}
{"role": "user", "content": "third"}
)");
    EXPECT_TRUE(records_match(collect(sources::kimi_messages, context), {"timestamp", "text"},
                              {{"1970-01-01T00:16:40Z", "first"},
                               {"", "typed while offline"},
                               {"", "late"},
                               {"1970-01-01T00:50:00Z", "third"}}));
}

// A reply written before the first prompt (a resumed session's greeting)
// was titled with the folder's name, the rest of the session with its
// prompt: one session, two titles.
TEST(KimiReader, AReplyBeforeTheFirstPromptCarriesTheSessionsOneTitle) {
    TempDir dir;
    char hex[MD5_DIGEST_STRING_LENGTH];
    const std::string folder = "/w/proj";
    MD5Data(reinterpret_cast<const std::uint8_t*>(folder.data()), folder.size(), hex);
    dir.write(".kimi/kimi.json", R"({"work_dirs": [{"path": "/w/proj"}]})");
    const std::string context = dir.write(std::string(".kimi/sessions/") + hex + "/s3/context.jsonl",
                                          R"({"role": "assistant", "content": "Welcome back"}
{"role": "user", "content": "fix the build"}
{"role": "assistant", "content": "Fixed"}
)");
    EXPECT_TRUE(records_match(
        collect(sources::kimi_messages, context), {"cwd", "title"},
        {{"/w/proj", "fix the build"}, {"/w/proj", "fix the build"}, {"/w/proj", "fix the build"}}));
}

// Amp writes its prompt history as one JSON string per line; only objects
// were read, so a real history gave no rows at all.
TEST(AmpHistory, ALineThatIsOneStringIsAPrompt) {
    TempDir dir;
    const std::string path = dir.write(".local/share/amp/history.jsonl",
                                       "\"fix the flaky test\"\n"
                                       "42\n"
                                       "\"\"\n"
                                       "\"say \\\"hi\\\" twice\"\n"
                                       R"({"text": "an object row", "cwd": "/w/a"})"
                                       "\n");
    const std::string file_session = sources::amp_history_thread_id("", path);
    EXPECT_TRUE(
        records_match(collect(sources::amp_history_messages, path),
                      {"thread_id", "message_id", "line", "role", "cwd", "title", "text"},
                      {{file_session, "history:1", 1, "user", "", "fix the flaky test", "fix the flaky test"},
                       {file_session, "history:4", 4, "user", "", "fix the flaky test", "say \"hi\" twice"},
                       {sources::amp_history_thread_id("/w/a", path), "history:5", 5, "user", "/w/a", "a",
                        "an object row"}}));
}

// Claude Code's history.jsonl of the real shape gave no messages. Its prompts
// are shown once: a session whose transcript is there is read from the
// transcript; a session whose transcript Claude Code removed keeps its
// prompts from the history.
TEST(ClaudeHistory, PromptsOfSessionsWithoutTranscriptsOnlyEachOnce) {
    TempDir dir;
    dir.write(".claude/projects/-w-kept/aaaa-kept.jsonl", R"({"type": "user", "sessionId": "aaaa-kept"})");
    const std::string path = dir.write(
        ".claude/history.jsonl",
        R"({"display": "kept prompt", "pastedContents": {}, "timestamp": 1760000000000, "project": "/w/kept", "sessionId": "aaaa-kept"}
{"display": "pruned prompt one", "pastedContents": {}, "timestamp": 1750000000000, "project": "/w/old", "sessionId": "bbbb-gone"}
{"display": "no session id", "timestamp": 1750000000500, "project": "/w/old"}
{"display": "", "timestamp": 1750000000600, "project": "/w/old", "sessionId": "bbbb-gone"}
{"display": "pruned prompt two", "pastedContents": {}, "timestamp": 1750000001000, "project": "/w/old", "sessionId": "bbbb-gone"}
)");
    EXPECT_TRUE(sources::is_claude_history_file(path));
    EXPECT_FALSE(sources::is_claude_history_file(dir.path(".claude/projects/-w-kept/aaaa-kept.jsonl")));
    EXPECT_TRUE(records_match(
        collect(sources::claude_history_messages, path),
        {"source", "thread_id", "message_id", "line", "timestamp", "role", "cwd", "title", "text"},
        {{"claude", "bbbb-gone", "history:2", 2, "2025-06-15T15:06:40Z", "user", "/w/old",
          "pruned prompt one", "pruned prompt one"},
         {"claude", "bbbb-gone", "history:5", 5, "2025-06-15T15:06:41Z", "user", "/w/old",
          "pruned prompt one", "pruned prompt two"}}));
    // The catalogue reads the history through the same rule.
    std::vector<wendlow::models::ThreadMessage> through_catalogue;
    sources::iter_path_messages("claude", path, [&](wendlow::models::ThreadMessage&& m) {
        through_catalogue.push_back(std::move(m));
        return true;
    });
    EXPECT_EQ(through_catalogue.size(), 2u);
}

// An older Gemini CLI store has only logs.json and checkpoint-<tag>.json in
// tmp/<project>: it gave no rows.
TEST(GeminiOlderStore, PromptLogGivesTheSessionsThatHaveNoChatFile) {
    TempDir dir;
    dir.write(".gemini/tmp/proj/.project_root", "/w/proj\n");
    dir.write(".gemini/tmp/proj/chats/session-2026-01-01T10-00-cccccccc.json",
              R"({"sessionId": "cccccccc-1"})");
    const std::string logs = dir.write(".gemini/tmp/proj/logs.json", R"([
  {"sessionId": "aaaa-1", "messageId": 0, "timestamp": "2025-07-01T10:00:00.000Z", "type": "user", "message": "first ask"},
  {"sessionId": "aaaa-1", "messageId": 1, "timestamp": "2025-07-01T10:05:00.000Z", "type": "user", "message": "second ask"},
  {"sessionId": "cccccccc-1", "messageId": 0, "timestamp": "2025-07-02T10:00:00.000Z", "type": "user", "message": "in a chat file"},
  {"sessionId": "bbbb-2", "messageId": 0, "timestamp": "2025-07-03T10:00:00.000Z", "type": "user", "message": "/quit"},
  {"sessionId": "bbbb-2", "messageId": 1, "timestamp": "2025-07-03T10:00:01.000Z", "type": "model", "message": "not a prompt"},
  7
])");
    EXPECT_TRUE(records_match(
        collect(sources::gemini_messages, logs),
        {"source", "thread_id", "message_id", "line", "timestamp", "role", "cwd", "title", "text"},
        {{"gemini", "aaaa-1", "logs:1", 1, "2025-07-01T10:00:00.000Z", "user", "/w/proj", "first ask",
          "first ask"},
         {"gemini", "aaaa-1", "logs:2", 2, "2025-07-01T10:05:00.000Z", "user", "/w/proj", "first ask",
          "second ask"},
         {"gemini", "bbbb-2", "logs:4", 4, "2025-07-03T10:00:00.000Z", "user", "/w/proj", "/quit",
          "/quit"}}));
}

TEST(GeminiOlderStore, ACheckpointIsASavedConversationWithoutItsSetupTurns) {
    TempDir dir;
    dir.write(".gemini/tmp/proj/.project_root", "/w/proj");
    const std::string setup =
        R"({"role": "user", "parts": [{"text": "This is the Gemini CLI. We are setting up the context for our chat. Today's date is ..."}]},
{"role": "model", "parts": [{"text": "Got it. Thanks for the context!"}]},)";
    const std::string both =
        dir.write(".gemini/tmp/proj/checkpoint-refactor.json", "{\"history\": [" + setup + R"(
{"role": "user", "parts": [{"text": "rename the module"}]},
{"role": "model", "parts": [{"text": "thinking", "thought": true}, {"functionCall": {"name": "edit"}}]},
{"role": "user", "parts": [{"functionResponse": {"name": "edit", "response": {"ok": true}}}]},
{"role": "model", "parts": [{"text": "Renamed."}]}
], "authType": "oauth-personal"})");
    EXPECT_TRUE(
        records_match(collect(sources::gemini_messages, both),
                      {"thread_id", "message_id", "line", "timestamp", "role", "cwd", "title", "text"},
                      {{"checkpoint-refactor@proj", "checkpoint-refactor:3", 3, "", "user", "/w/proj",
                        "rename the module", "rename the module"},
                       {"checkpoint-refactor@proj", "checkpoint-refactor:6", 6, "", "assistant", "/w/proj",
                        "rename the module", "Renamed."}}));
    // The first form of a checkpoint is the bare list of turns.
    const std::string bare =
        dir.write(".gemini/tmp/proj/checkpoint.json", R"([{"role": "user", "parts": [{"text": "hello"}]}])");
    EXPECT_TRUE(records_match(collect(sources::gemini_messages, bare), {"thread_id", "role", "text"},
                              {{"checkpoint@proj", "user", "hello"}}));
    EXPECT_TRUE(sources::is_gemini_checkpoint_id("checkpoint-refactor@proj"));
    EXPECT_FALSE(sources::is_gemini_checkpoint_id("0b8c59c4-5e2d-4f43-8f29-6a2a8d3a1c11"));
}

}  // namespace

// The readers of documents that are, or hold, one long array of messages
// (Cline's task histories and CLI message files, Continue's sessions,
// Gemini's older logs.json and checkpoints) give the same records when the
// array is handed out one message at a time as when the document is read
// whole: on generated documents past the size from which streaming starts,
// and on the real samples, streamed from their first byte.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "../support/real_samples.hpp"
#include "../support/records.hpp"
#include "../support/temp_dir.hpp"
#include "json/reader_paths.hpp"
#include "sources/agent_readers.hpp"
#include "sources/cline_reader.hpp"

namespace {

using wendlow::json::CountedFromScope;
using wendlow::testing::collect;
using wendlow::testing::TempDir;
using Reader = void (*)(const std::string&, const wendlow::models::MessageSink&);

// Thresholds handed to CountedFromScope, the document size from which an array is handed out
// message by message: 0 puts even the smallest file on that path, and the largest std::size_t
// keeps every document whole.
constexpr std::size_t STREAM_EVERY_TEXT = 0;
constexpr std::size_t STREAM_NONE = std::numeric_limits<std::size_t>::max();

std::vector<wendlow::models::ThreadMessage> read_with(Reader reader, const std::string& path,
                                                      std::size_t counted_from) {
    // The scope has to be a named local: it lives until collect has returned, so the threshold
    // holds for the whole reading. An unnamed temporary would be gone before the reader ran.
    CountedFromScope scope(counted_from);
    return collect(reader, path);
}

// Streamed (as a large file is, or every file with `from`) and whole.
void expect_same_records(Reader reader, const std::string& path, std::size_t from, std::size_t at_least) {
    SCOPED_TRACE(path);
    // Only 0 is passed on as a threshold. Any other `from`, such as the 1 the generated tests
    // give, means the default threshold, which a document must be large enough to pass or both
    // readings would take the same path.
    const auto streamed = from == 0 ? read_with(reader, path, from) : collect(reader, path);
    const auto whole = read_with(reader, path, STREAM_NONE);
    // Two empty readings would agree, so a floor on the record count comes first. The equal sizes
    // must be asserted, not just expected, because the loop indexes both lists by the same i.
    ASSERT_GE(whole.size(), at_least);
    ASSERT_EQ(streamed.size(), whole.size());
    for (std::size_t i = 0; i < whole.size(); ++i) {
        SCOPED_TRACE(i);
        for (const char* field :
             {"source", "thread_id", "message_id", "line", "timestamp", "role", "cwd", "title", "text"})
            EXPECT_EQ(wendlow::testing::record_field(streamed[i], field),
                      wendlow::testing::record_field(whole[i], field))
                << field;
    }
}

// A list of `item(i)` past 1 MB, with odd entries mixed in.
std::string array_of(const std::function<std::string(int)>& item) {
    std::string out = "[";
    // 3 << 19 is 1,572,864 bytes. The size is checked before each entry is added, so the array
    // ends up a little longer than that.
    for (int i = 0; out.size() < (std::size_t{3} << 19); ++i) {
        if (i > 0) out += ",\n";
        // Entries 7, 20, 33 and so on are not messages, and `item` is not called for them. As 13
        // is odd, they alternate between a bare string (7, 33) and an empty object (20, 46).
        out += i % 13 == 7 ? std::string(i % 2 ? "\"not a message\"" : "{}") : item(i);
    }
    return out + "]";
}

// Between 60 and 149 letters follow the number, so entry lengths vary and message boundaries fall
// at uneven offsets. The text has no quotes or backslashes, which lets callers paste it into JSON
// unescaped.
std::string words(int i) { return "turn " + std::to_string(i) + " " + std::string(60 + i % 90, 'w'); }

// The optional fields come and go on different cycles: turn 1 has neither `ts` nor `id`, turn 3
// only `ts`, turn 5 only `id`, and turn 15 both. With the roles alternating as well, the mix
// repeats every 30 turns.
std::string cline_turn(int i) {
    const bool user = i % 2 == 0;
    std::string out = R"({"role": ")" + std::string(user ? "user" : "assistant") + R"(", )";
    if (i % 3 == 0) out += R"("ts": )" + std::to_string(1777073160000 + i) + ", ";
    if (i % 5 == 0) out += R"("id": "m)" + std::to_string(i) + R"(", )";
    if (user) return out + R"("content": [{"type": "text", "text": "<task>)" + words(i) + R"(</task>"}]})";
    return out + R"("content": [{"type": "text", "text": ")" + words(i) +
           R"("}, {"type": "tool_use", "name": "attempt_completion", "input": {"result": "done"}}]})";
}

TEST(StreamedArrayReaders, ClineTaskHistory) {
    TempDir dir;
    // The title comes from the first user message, after an assistant turn
    // that is named by the task id.
    const std::string path = dir.write("ext/tasks/1777073160794/api_conversation_history.json",
                                       array_of([](int i) { return cline_turn(i + 1); }));
    // Entries stay under 400 bytes, so the array holds over 3,900 of them and the floor of 1000
    // leaves ample room for the odd ones.
    expect_same_records(wendlow::sources::cline_messages, path, 1, 1000);
}

TEST(StreamedArrayReaders, ClineCliMessagesWithTheSessionIdLast) {
    TempDir dir;
    const std::string messages = array_of(cline_turn);
    // `sessionId` follows the array, so a reader that takes the document in order meets every
    // message before the id they belong to.
    const std::string path =
        dir.write("sessions/s1/s1.messages.json",
                  R"({"version": 1, "messages": )" + messages + R"(, "sessionId": "late-id"})");
    dir.write("sessions/s1/s1.json", R"({"cwd": "/w/cli", "started_at": "2026-04-22T17:42:10Z"})");
    expect_same_records(wendlow::sources::cline_messages, path, 1, 1000);
    const auto records = collect(wendlow::sources::cline_messages, path);
    // Comparing the two readings would not notice an id that both of them missed, so the first
    // record is checked against the document itself.
    EXPECT_EQ(records.front().thread_id, "late-id");
}

TEST(StreamedArrayReaders, ContinueSessionWithItsFieldsAfterTheHistory) {
    TempDir dir;
    std::string history = array_of([](int i) {
        const std::string role = i % 2 == 0 ? "user" : "assistant";
        // Multiples of 4 are even, so only user turns ever carry an id here, and every second one
        // of them lacks it.
        const std::string id = i % 4 == 0 ? R"("id": "c)" + std::to_string(i) + R"(", )" : "";
        // A user turn of spaces alone gives a record but no title.
        const std::string text = i == 0 ? "   " : words(i);
        return R"({"message": {)" + id + R"("role": ")" + role + R"(", "content": ")" + text + R"("}})";
    });
    // The title and the folder, which records carry too, stand behind the whole history, like the
    // session id.
    const std::string path = dir.write(
        "sessions/abc.json",
        R"({"history": )" + history +
            R"(, "sessionId": "abc", "title": "New Session", "workspaceDirectory": "file:///w/c"})");
    dir.write("sessions/sessions.json", R"([{"sessionId": "abc", "dateCreated": "1739118823126"}])");
    expect_same_records(wendlow::sources::continue_messages, path, 1, 1000);
}

TEST(StreamedArrayReaders, GeminiLogsAndCheckpoints) {
    TempDir dir;
    // Three sessions take turns entry by entry, and since 3 and 4 share no factor each of them
    // gets both types: s0 is "user" at 0 and "gemini" at 3. The timestamp is the same throughout,
    // so it cannot tell entries apart.
    const std::string logs =
        dir.write("tmp/proj/logs.json", array_of([](int i) {
                      return R"({"sessionId": "s)" + std::to_string(i % 3) + R"(", "messageId": )" +
                             std::to_string(i) + R"(, "type": ")" + (i % 4 == 3 ? "gemini" : "user") +
                             R"(", "message": ")" + words(i) + R"(", "timestamp": "2025-06-01T10:00:00Z"})";
                  }));
    expect_same_records(wendlow::sources::gemini_messages, logs, 1, 1000);
    const auto turn = [](int i) {
        // The first turn is the context message the Gemini CLI puts before a chat; the first real
        // user turn is number 2, after a model turn.
        if (i == 0)
            return std::string(
                R"({"role": "user", "parts": [{"text": "This is the Gemini CLI. We are setting up the context for our chat."}]})");
        return R"({"role": ")" + std::string(i % 2 ? "model" : "user") + R"(", "parts": [{"text": ")" +
               words(i) + R"("}]})";
    };
    const std::string list = dir.write("tmp/proj/checkpoint-list.json", array_of(turn));
    expect_same_records(wendlow::sources::gemini_messages, list, 1, 1000);
    // The same turns once more, now nested under a key and with another field after the array,
    // where the list above is the whole document.
    const std::string object =
        dir.write("tmp/proj/checkpoint-object.json", R"({"history": )" + array_of(turn) + R"(, "other": 1})");
    expect_same_records(wendlow::sources::gemini_messages, object, 1, 1000);
}

TEST(StreamedArrayReaders, RealSamplesGiveTheSameRecordsStreamed) {
    REQUIRE_REAL_SAMPLES();
    const std::string root = wendlow::testing::real_samples_root();
    const std::filesystem::path samples(root);
    // Samples may be smaller than the size from which streaming starts, so it is forced from the
    // first byte, and one record is enough as the floor.
    for (const char* name : {"MRA04242026.api_conversation_history.first120of443.json",
                             "cline-sdk-fixture-session_session.messages.json",
                             "cline-sdk-fixture-messages_success.messages.json"})
        expect_same_records(wendlow::sources::cline_messages, (samples / "cline" / name).string(),
                            STREAM_EVERY_TEXT, 1);
    for (const auto& entry : std::filesystem::directory_iterator(samples / "continue")) {
        // The index lists sessions and holds no history. The match is on any part of the name, so
        // an index with a prefix before sessions.json is passed over too.
        if (entry.path().filename().string().find("sessions.json") != std::string::npos) continue;
        expect_same_records(wendlow::sources::continue_messages, entry.path().string(), STREAM_EVERY_TEXT, 1);
    }
}

}  // namespace

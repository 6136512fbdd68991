// Session documents large enough to be read streamed (Gemini's whole-file
// sessions, Copilot's older chat files, Amp's threads) give the same records as the same
// documents read whole: the second file names its messages twice (the first
// value gives way to the last), which keeps the reader from streaming it.

#include <gtest/gtest.h>

#include <string>

#include "../support/records.hpp"
#include "../support/temp_dir.hpp"
#include "sources/agent_readers.hpp"

namespace {

using wendlow::testing::collect;
using wendlow::testing::TempDir;

// Builds one JSON document of at least 3 MiB and splices before_messages in ahead of the real
// "messages" array. An empty string leaves the name used once. A non-empty one must be a whole
// member with its trailing comma, such as "messages": null, and then the name occurs twice with
// the array as its last value.
std::string session(const std::string& before_messages) {
    std::string out = R"({"sessionId": "big-session", )" + before_messages + R"("messages": [)";
    // The loop stops on size, not count. An entry stays under 700 bytes, so 3 MiB takes more than
    // 4000 entries, well over the 1000 records the test demands.
    for (int i = 0; out.size() < (std::size_t{3} << 20); ++i) {
        if (i > 0) out += ",\n";
        const std::string text = "message " + std::to_string(i) + " " + std::string(200 + i % 300, 'x');
        // These entries have plain string content, no timestamp, and an id halved so that it can
        // repeat an earlier one: i = 3 gives m1, which i = 1 already used. This case is tested
        // first, so i = 38, which also fits the next condition, lands here.
        if (i % 7 == 3)
            out += R"({"id": "m)" + std::to_string(i / 2) + R"(", "type": "gemini", "content": ")" + text +
                   "\"}";
        else if (i % 11 == 5)
            out += R"("not a message")";
        else
            out += R"({"id": "m)" + std::to_string(i) +
                   R"(", "timestamp": "2025-06-01T10:00:00Z", "type": ")" + (i % 2 == 0 ? "user" : "gemini") +
                   R"(", "content": [{"text": ")" + text + "\"}]}";
    }
    // The summary follows the array, so a reader going through the document in order meets it only
    // after every message.
    return out + R"(], "summary": "A long session"})";
}

TEST(GeminiLargeSession, StreamedAndWholeReadingsGiveTheSameRecords) {
    TempDir dir;
    const std::string streamed = dir.write("tmp/proj/chats/session-2025-06-01T10-00-big.json", session(""));
    // Both files have the same name in different folders, so a value taken from the file name
    // cannot differ between them. The path is not among the fields compared.
    const std::string whole =
        dir.write("tmp/other/chats/session-2025-06-01T10-00-big.json", session(R"("messages": null, )"));
    const auto a = collect(wendlow::sources::gemini_messages, streamed);
    const auto b = collect(wendlow::sources::gemini_messages, whole);
    // Without this lower bound two empty results would compare equal and the test would pass
    // having checked nothing.
    ASSERT_GT(a.size(), 1000u);
    // Must stay fatal: the loop below indexes b by a's size and would run past its end if b were
    // shorter.
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        SCOPED_TRACE(i);
        for (const char* field :
             {"source", "thread_id", "message_id", "line", "timestamp", "role", "title", "text"})
            EXPECT_EQ(wendlow::testing::record_field(a[i], field),
                      wendlow::testing::record_field(b[i], field))
                << field;
    }
}

// Same construction as session(), with "chatMessages" as the name that can be given twice. No
// message carries a time of its own; the only one in the document is startTime, after the array.
std::string copilot_session(const std::string& before_messages) {
    std::string out = R"({"sessionId": "cop-1", )" + before_messages + R"("chatMessages": [)";
    for (int i = 0; out.size() < (std::size_t{3} << 20); ++i) {
        if (i > 0) out += ",\n";
        const std::string text = "turn " + std::to_string(i) + " " + std::string(150 + i % 200, 'y');
        // A system entry turns up at i = 6, 19, 32 and so on. Of the other entries only those with
        // i divisible by 5 get an id, so i = 10 is c10 while i = 11 has none, and both readings
        // must agree on message_id either way.
        if (i % 13 == 6)
            out += R"({"role": "system", "content": "x"})";
        else
            out += R"({"role": ")" + std::string(i % 2 == 0 ? "user" : "assistant") + R"(", "content": ")" +
                   text + "\"" + (i % 5 == 0 ? R"(, "id": "c)" + std::to_string(i) + "\"" : std::string()) +
                   "}";
    }
    return out + R"(], "startTime": "2025-03-01T09:00:00Z"})";
}

TEST(CopilotLargeSession, StreamedAndWholeReadingsGiveTheSameRecords) {
    TempDir dir;
    const std::string streamed = dir.write("a/cop-1.json", copilot_session(""));
    // The earlier value is a number here, not null, so the repeated name also changes type between
    // its two values.
    const std::string whole = dir.write("b/cop-1.json", copilot_session(R"("chatMessages": 7, )"));
    const auto a = collect(wendlow::sources::copilot_messages, streamed);
    const auto b = collect(wendlow::sources::copilot_messages, whole);
    ASSERT_GT(a.size(), 1000u);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        SCOPED_TRACE(i);
        for (const char* field :
             {"source", "thread_id", "message_id", "line", "timestamp", "role", "title", "text"})
            EXPECT_EQ(wendlow::testing::record_field(a[i], field),
                      wendlow::testing::record_field(b[i], field))
                << field;
    }
}

// Same construction again for a thread whose creation time comes before the messages and whose
// folder comes after them.
std::string amp_thread(const std::string& before_messages) {
    std::string out = R"({"id": "T-big", "created": 1740000000000, )" + before_messages + R"("messages": [)";
    for (int i = 0; out.size() < (std::size_t{3} << 20); ++i) {
        if (i > 0) out += ",\n";
        const std::string text = "part " + std::to_string(i) + " " + std::string(120 + i % 250, 'z');
        // Tested before the even and odd cases, so it replaces entries of both kinds: i = 8 and i
        // = 25 each become a user message holding only a tool result, without text, id or time.
        if (i % 17 == 8) {
            out += R"({"role": "user", "content": [{"type": "tool_result", "content": "x"}]})";
        } else if (i % 2 == 0) {
            // User messages have a numeric messageId, and their sentAt is null when i is divisible
            // by 3: i = 6 has null, i = 2 has 1740000001000. Assistant messages have no messageId
            // and keep their time under usage, as a string.
            out += R"({"role": "user", "messageId": )" + std::to_string(i) +
                   R"(, "content": [{"type": "text", "text": ")" + text + R"("}], "meta": {"sentAt": )" +
                   (i % 3 == 0 ? std::string("null") : "1740000001000") + "}}";
        } else {
            out += R"({"role": "assistant", "content": [{"type": "text", "text": ")" + text +
                   R"("}], "usage": {"timestamp": "2025-02-20T00:00:00Z"}})";
        }
    }
    // The folder is known only once the whole array has been passed, and cwd is among the fields
    // the test below compares.
    return out + R"(], "env": {"initial": {"trees": [{"uri": "file:///w/amp"}]}}})";
}

TEST(AmpLargeThread, StreamedAndWholeReadingsGiveTheSameRecords) {
    TempDir dir;
    const std::string streamed = dir.write("a/T-big.json", amp_thread(""));
    const std::string whole = dir.write("b/T-big.json", amp_thread(R"("messages": "no", )"));
    const auto a = collect(wendlow::sources::amp_thread_messages, streamed);
    const auto b = collect(wendlow::sources::amp_thread_messages, whole);
    ASSERT_GT(a.size(), 1000u);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        SCOPED_TRACE(i);
        for (const char* field :
             {"source", "thread_id", "message_id", "line", "timestamp", "role", "cwd", "title", "text"})
            EXPECT_EQ(wendlow::testing::record_field(a[i], field),
                      wendlow::testing::record_field(b[i], field))
                << field;
    }
}

}  // namespace

// The Aider chat history: one session per "# aider chat started at" header,
// "####" lines as the user's, "> " lines left out, the rest the assistant's,
// the header's local time as every message's time.

#include "sources/aider_reader.hpp"

#include <gtest/gtest.h>

#include <ctime>

#include "../support/records.hpp"
#include "../support/scoped_env.hpp"
#include "../support/temp_dir.hpp"

namespace {

using wendlow::testing::collect;
using wendlow::testing::records_match;
using wendlow::testing::ScopedEnv;
using wendlow::testing::TempDir;
namespace sources = wendlow::sources;

// Sets the local time zone for one test.
struct LocalZone {
    ScopedEnv tz;
    // The order matters: the member initialiser puts `zone` into TZ first, and the body then calls
    // tzset so that the C library takes it up for later local time conversions.
    explicit LocalZone(const char* zone) : tz("TZ", zone) { ::tzset(); }
    ~LocalZone() { ::tzset(); }
};

constexpr const char* HISTORY =
    "\n"
    "# aider chat started at 2025-05-04 17:02:36\n"  // 2
    "\n"
    "> Aider v0.82.2  \n"
    "> Main model: gemini with diff-fenced edit format  \n"
    "\n"
    "#### give me a quick overview  \n"  // 7
    "\n"
    "This repository is a calculator.\n"  // 9
    "\n"
    "> Tokens: 3.2k sent, 222 received.  \n"
    "It uses React.\n"
    "\n"
    "#### /code add a dark mode switch  \n"  // 14
    "\n"
    "#### add a dark mode switch  \n"  // 16
    "\n"
    "#### /commit  \n"  // 18
    "\n"
    "# aider chat started at 2025-05-05 09:00:00\n"  // 20
    "\n"
    "#### i get this error :  \n"  // 22
    "####   \n"
    "#### [eslint] line 6  \n"
    "\n"
    "Define BUBBLE_SIZE first.\n";  // 26

TEST(AiderReader, SessionsUserBlocksAndReplies) {
    LocalZone zone("UTC0");
    TempDir dir;
    const std::string path = dir.write("calc/.aider.chat.history.md", HISTORY);
    // An id is built from the path and the line of the session's header, here 2 and 20, so two
    // sessions in one file get different ids.
    const std::string first = sources::aider_session_id(path, 2);
    const std::string second = sources::aider_session_id(path, 20);
    auto records = collect(sources::aider_messages, path);
    EXPECT_TRUE(records_match(
        records, {"source", "thread_id", "message_id", "line", "timestamp", "role", "title", "text"},
        {{"aider", first, ".aider.chat.history:7", 7, "2025-05-04T17:02:36Z", "user",
          "give me a quick overview", "give me a quick overview"},
         {"aider", first, ".aider.chat.history:9", 9, "2025-05-04T17:02:36Z", "assistant",
          "give me a quick overview", "This repository is a calculator. It uses React."},
         {"aider", first, ".aider.chat.history:16", 16, "2025-05-04T17:02:36Z", "user",
          "give me a quick overview", "add a dark mode switch"},
         {"aider", second, ".aider.chat.history:22", 22, "2025-05-05T09:00:00Z", "user",
          "i get this error : [eslint] line 6", "i get this error : [eslint] line 6"},
         {"aider", second, ".aider.chat.history:26", 26, "2025-05-05T09:00:00Z", "assistant",
          "i get this error : [eslint] line 6", "Define BUBBLE_SIZE first."}}));
    for (const auto& m : records) EXPECT_EQ(m.cwd, dir.path("calc"));
    EXPECT_NE(first, second);
    EXPECT_EQ(first.rfind("aider-", 0), 0u);
}

TEST(AiderReader, HeaderTimeIsReadInTheLocalZone) {
    // A POSIX zone rule, which needs no zone database. Its sign is reversed: CET-1 is one hour
    // ahead of UTC, and CEST, from the last Sunday of March to that of October, two. So 17:02:36
    // becomes 15:02:36 in May and 16:02:36 in January.
    LocalZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    EXPECT_EQ(sources::aider_session_time("2025-05-04 17:02:36"), "2025-05-04T15:02:36Z");  // summer
    EXPECT_EQ(sources::aider_session_time("2025-01-04 17:02:36"), "2025-01-04T16:02:36Z");
    // Text that is not a time comes back unchanged instead of raising an error.
    EXPECT_EQ(sources::aider_session_time("yesterday"), "yesterday");
}

TEST(AiderReader, TextBeforeTheFirstHeaderAndEmptySessionsGiveNothing) {
    LocalZone zone("UTC0");
    TempDir dir;
    const std::string path =
        dir.write(".aider.chat.history.md",
                  "#### stray\r\nreply\r\n# aider chat started at 2025-05-04 17:02:36\r\n"
                  "> only output\r\n");
    EXPECT_TRUE(collect(sources::aider_messages, path).empty());
}

TEST(AiderReader, StoppingEarlyAndUnreadableFiles) {
    LocalZone zone("UTC0");
    TempDir dir;
    const std::string path = dir.write("h.md", HISTORY);
    int seen = 0;
    // The callback returns true for the first record and false for the second, which must end the
    // reading: the history holds five records, and `seen` stays at 2.
    sources::aider_messages(path, [&](wendlow::models::ThreadMessage&&) { return ++seen < 2; });
    EXPECT_EQ(seen, 2);
    EXPECT_THROW(collect(sources::aider_messages, dir.path("missing.md")), wendlow::models::ReadError);
}

}  // namespace

// The Crush, Goose, Aider and Cline readers over files written by the real
// programs, found through WENDLOW_REAL_SAMPLES (skipped when it is not set).
// The samples are read in place and must stay as they are.

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "../support/real_samples.hpp"
#include "../support/records.hpp"
#include "../support/scoped_env.hpp"
#include "extract/text_flatten.hpp"
#include "sources/aider_reader.hpp"
#include "sources/cline_reader.hpp"
#include "sources/crush_reader.hpp"
#include "sources/goose_reader.hpp"

namespace {

using wendlow::models::ThreadMessage;
using wendlow::testing::any;
using wendlow::testing::collect;
using wendlow::testing::real_sample;
using wendlow::testing::records_match;
using wendlow::testing::ScopedEnv;
namespace sources = wendlow::sources;

// Passing position 0 to rfind lets it match at index 0 alone, so a long text is not scanned for a
// later match. An empty head matches any text.
bool starts_with(const std::string& text, const std::string& head) { return text.rfind(head, 0) == 0; }

TEST(MoreRealSamples, CrushDatabase) {
    const std::string path = real_sample("crush/conecta4.crush.db");
    // An empty path means there is no sample to read, so the test ends here before the reader is
    // given a path that names nothing.
    if (path.empty()) GTEST_SKIP() << "WENDLOW_REAL_SAMPLES is not set";
    auto records = collect(sources::crush_messages, path);
    // 130 rows: 48 tool results, and assistant turns that are tool calls only.
    ASSERT_EQ(records.size(), 36u);
    const std::string session = "6b6f1898-d6b6-441b-a79c-33eff90734ce";
    const std::string title = "Continuando TDD con test de empate";
    EXPECT_TRUE(records_match(
        {records[0], records[1], records[2], records[34]},
        {"source", "thread_id", "message_id", "line", "timestamp", "role", "cwd", "title", "text"},
        {{"crush", session, "1470ddb6-38e9-4880-888d-0ce28f6b2d0a", 1, "2025-08-06T05:16:20Z", "user", "",
          title, "vamos a continuar con el TDD. ibamos por el test de empate"},
         {"crush", session, "d7f6e424-bcc7-4477-8814-3016e2641a1f", 2, "2025-08-06T05:16:20Z", "assistant",
          "", title,
          "¿Ejecuto el test de empate para verlo fallar primero con TDD? Puedo correr: pnpm test -- "
          "tests/draw.test.tsx (ejecuta solo ese test)."},
         {"crush", session, "e6a65c23-8f0b-4b8d-be9a-d4bc4fdc8d15", 4, "2025-08-06T05:16:29Z", "assistant",
          "", title, any},
         {"crush", session, "c9aaf209-e066-4483-be38-da38178fcdce", 117, any, "user", "", title, "si"}}));
    // SQLite puts -wal and -shm files beside a database in WAL mode when it is opened the ordinary
    // way. Finding neither after the reading shows that the sample's directory was left as it was.
    EXPECT_FALSE(std::filesystem::exists(path + "-wal"));
    EXPECT_FALSE(std::filesystem::exists(path + "-shm"));
}

TEST(MoreRealSamples, GoOpenCodeDatabaseReadAsCrush) {
    const std::string path = real_sample("opencode-go/invadergame.opencode.db");
    if (path.empty()) GTEST_SKIP() << "WENDLOW_REAL_SAMPLES is not set";
    auto records = collect(sources::crush_messages, path);
    // Fatal on purpose, because the checks below index up to records[3].
    ASSERT_EQ(records.size(), 23u);
    // Both sessions kept the name "New Session": each is titled by its first prompt.
    EXPECT_EQ(records[0].thread_id, "93c7e4e5-127a-4e28-a00a-f1f49665a96d");
    EXPECT_TRUE(starts_with(records[0].title,
                            "Please analyze this codebase and create a OpenCode.md file containing: 1. "));
    // A long prompt is cut and "..." is put after the cut, which is why the title may be longer
    // than 120. size() counts bytes, not characters.
    EXPECT_TRUE(records[0].title.size() > 120 && records[0].title.ends_with("..."));
    // Row 4 shares the title of records[0], so it belongs to the first session. Row 7 has a title
    // of its own, equal to its text: it is the prompt that names the second session, short enough
    // to stay uncut.
    EXPECT_TRUE(records_match({records[1], records[3]}, {"line", "role", "timestamp", "title", "text"},
                              {{4, "assistant", "2025-06-10T08:17:25Z", records[0].title, any},
                               {7, "user", "2025-06-10T08:19:05Z", "OpenCode.mdファイルを作成して。",
                                "OpenCode.mdファイルを作成して。"}}));
}

TEST(MoreRealSamples, GooseDatabaseWithoutMessages) {
    const std::string path = real_sample("goose/jwp23-dotfiles.sessions.db");
    if (path.empty()) GTEST_SKIP() << "WENDLOW_REAL_SAMPLES is not set";
    // A store with no messages is a normal case: the reader gives an empty list and does not
    // throw.
    EXPECT_TRUE(collect(sources::goose_messages, path).empty());
}

TEST(MoreRealSamples, AiderChatHistory) {
    const std::string path = real_sample("aider/Simple-Calulator.aider.chat.history.md");
    if (path.empty()) GTEST_SKIP() << "WENDLOW_REAL_SAMPLES is not set";
    // Pins the local zone to UTC, so that the expected 17:02:36Z does not depend on the machine
    // running the test. The C library takes up a changed TZ when tzset is called, so that call has
    // to come before the reading.
    ScopedEnv tz("TZ", "UTC0");
    ::tzset();
    auto records = collect(sources::aider_messages, path);
    ::tzset();
    // A lower bound is enough here: the checks below index no further than records[3], and the
    // loop at the end takes however many records there are.
    ASSERT_GE(records.size(), 6u);
    // The id is worked out from the path, which depends on where the samples are kept, so the
    // expected value is computed with the reader's own function and not written out.
    const std::string session = sources::aider_session_id(path, 2);
    const std::string title = "give me a quick summarized overview of this repo";
    EXPECT_TRUE(records_match(
        {records[0], records[2], records[3]},
        {"thread_id", "message_id", "line", "timestamp", "role", "title"},
        {{session, "Simple-Calulator.aider.chat.history:18", 18, "2025-05-04T17:02:36Z", "user", title},
         // "/code <prompt>" is left out; its prompt follows as line 71
         {session, "Simple-Calulator.aider.chat.history:71", 71, any, "user", title},
         {session, any, any, any, "assistant", title}}));
    // The first prompt is short enough to serve as the title unchanged, and the later records of
    // the session carry it too.
    EXPECT_EQ(records[0].text, title);
    EXPECT_TRUE(
        starts_with(records[1].text,
                    "This repository contains a simple web-based calculator application built using React. "
                    "Here's a breakdown:"));
    // Runs over the whole history, because a command or a token report could slip in at any point.
    // The streamed line number tells which record failed.
    for (const auto& m : records) {
        EXPECT_FALSE(starts_with(m.text, "/")) << m.line;
        EXPECT_EQ(m.text.find("Tokens: 3.2k sent"), std::string::npos) << m.line;
    }
}

TEST(MoreRealSamples, ClineTaskHistoryAndCliSessions) {
    const std::string task = real_sample("cline/MRA04242026.api_conversation_history.first120of443.json");
    if (task.empty()) GTEST_SKIP() << "WENDLOW_REAL_SAMPLES is not set";
    // collect calls a reader with a path and a sink. This reader also takes a source name between
    // them, so the lambda fills it in.
    auto records = collect(
        [](const std::string& p, const auto& sink) { sources::cline_task_messages(p, "cline", sink); }, task);
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records[0].role, "user");
    EXPECT_EQ(records[0].timestamp, "2026-04-24T23:26:00.794000Z");
    EXPECT_TRUE(starts_with(records[0].text, "The attached is a technical writeup for this application"));
    // The expected title is built with the same compact_text call, limit 120, so this checks which
    // message the title comes from and not how the text is shortened.
    EXPECT_EQ(records[0].title, wendlow::extract::compact_text(records[0].text, 120));
    for (const auto& m : records) {
        // Searched for anywhere in the text, since such a block can follow the user's own words
        // within one message.
        EXPECT_EQ(m.text.find("<environment_details>"), std::string::npos) << m.line;
        EXPECT_FALSE(starts_with(m.text, "[")) << m.line;  // tool results are not the user's words
    }

    const std::string cli = real_sample("cline/cline-sdk-fixture-session_session.messages.json");
    auto cli_records = collect(sources::cline_messages, cli);
    ASSERT_FALSE(cli_records.empty());
    EXPECT_TRUE(
        records_match({cli_records[0]}, {"thread_id", "role", "cwd", "title"},
                      {{"1784094124598_rruoq", "user", "/Users/example/dev/cline",
                        "can you update @apps/examples/desktop-app/webview/components/agent-sidebar.tsx so "
                        "that the filter icon comes afte (fork)"}}));

    auto fixture = collect(sources::cline_messages,
                           real_sample("cline/cline-sdk-fixture-messages_success.messages.json"));
    EXPECT_TRUE(records_match(
        fixture, {"thread_id", "message_id", "line", "timestamp", "role", "title", "text"},
        {{"fixture-success-01", "msg_user_1", 1, "", "user", "Inspect the README and summarize it.",
          "Inspect the README and summarize it."},
         {"fixture-success-01", "msg_assistant_2", 4, "2025-04-22T17:42:11.456000Z", "assistant",
          "Inspect the README and summarize it.", "The README describes a small test fixture project."}}));
}

}  // namespace

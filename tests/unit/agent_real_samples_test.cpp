// The readers of the later agents, and Amp's thread files, over real sessions
// written by the agents themselves, found in the folder named by
// WENDLOW_REAL_SAMPLES (skipped when unset). Where a reader needs the files
// around a session (Copilot's workspace.yaml, Gemini's project list,
// Continue's sessions.json), they are copied into a temporary store of the
// agent's layout. The expected rows were worked out by reading the files.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "../support/real_samples.hpp"
#include "../support/records.hpp"
#include "../support/temp_dir.hpp"
#include "sources/agent_readers.hpp"
#include "unicode/unicode.hpp"

namespace {

namespace fs = std::filesystem;
namespace sources = wendlow::sources;
using wendlow::models::ThreadMessage;
using wendlow::testing::any;
using wendlow::testing::collect;
using wendlow::testing::real_sample;
using wendlow::testing::records_match;
using wendlow::testing::TempDir;

// Copies a sample into the temporary store under the name the agent gives it.
std::string place(const TempDir& dir, const std::string& sample_path, const std::string& relative) {
    // dir.place makes the parent folders and gives the full path. The copy then lands there,
    // replaces an older file and is left writable by its owner. The returned path is the copy's,
    // so a caller can hand it straight to a reader.
    return wendlow::testing::copy_real_sample(sample_path, dir.place(relative));
}

// Rules that hold for the records of any agent, whatever the session says. These are EXPECT
// checks, so one bad record does not hide the next. An empty list passes without a single check,
// so each caller also pins the number of records, by an ASSERT on the size or by a table whose row
// count must match.
void expect_sane(const std::vector<ThreadMessage>& records) {
    for (const ThreadMessage& m : records) {
        EXPECT_FALSE(m.text.empty());
        EXPECT_TRUE(wendlow::unicode::is_valid_utf8(m.text));
        // Only these two roles may come out of a reader here. The role is streamed so that a
        // failure shows which other one appeared.
        EXPECT_TRUE(m.role == "user" || m.role == "assistant") << m.role;
        EXPECT_FALSE(m.thread_id.empty());
        EXPECT_FALSE(m.title.empty());
    }
}

// Reads a Copilot session from a store that holds both its event log and its workspace file, then
// checks the first two records and the last in detail.
TEST(AgentRealSamples, CopilotSessionWithItsWorkspace) {
    // GTEST_SKIP returns from the function it stands in, so the macro has to be in the test body
    // itself. It comes first so that no temporary folder is made for a skipped run.
    REQUIRE_REAL_SAMPLES();
    TempDir dir;
    // The last folder carries the session's id, the same text the table expects as thread_id. Both
    // files go into this one folder, since the reader is given only the path of events.jsonl and
    // has to find workspace.yaml from there.
    const std::string folder = ".copilot/session-state/e6740cf0-124d-4bd9-b2e6-1e0b1f96ab6f/";
    place(dir, "copilot-cli/little-hou-claw.e6740cf0.workspace.yaml", folder + "workspace.yaml");
    const std::string events =
        place(dir, "copilot-cli/little-hou-claw.e6740cf0.events.jsonl", folder + "events.jsonl");
    const auto records = collect(sources::copilot_messages, events);
    expect_sane(records);
    // ASSERT rather than EXPECT: records[9] is read below, and a shorter list must end the test
    // before that.
    ASSERT_EQ(records.size(), 10u);
    const std::string title =
        "請將最終結果寫入 artifacts/4191189220/result.md 。我的提示詞為: "
        "https://www.youtube.com/watch?v=PQU9o_5rHC4 "
        "使用gemini-summary skills 總結";
    // The user's words, not the transformed text with its date and reminders.
    EXPECT_TRUE(records_match(
        {records[0], records[1], records[9]},
        {"thread_id", "message_id", "line", "timestamp", "role", "cwd", "title"},
        {{"e6740cf0-124d-4bd9-b2e6-1e0b1f96ab6f", "0a6e2112-073d-4576-8dee-057aac3ac14f", 3,
          "2026-04-06T08:41:17.879Z", "user", "/home/runner/work/little-hou-claw/little-hou-claw", title},
         {any, "fbec8c0c-1672-4c26-9a1b-5e87c70e211f", 28, "2026-04-06T08:42:29.308Z", "assistant", any, any},
         {any, "63077371-a819-46fa-8eb3-5c14cd01ffb8", 221, "2026-04-06T08:46:36.312Z", "assistant", any,
          any}}));
    // One string serves as title and as text: the table compares it with the title of record 0,
    // and this line requires the full text of the same prompt to be equal to it.
    EXPECT_EQ(records[0].text, title);
    EXPECT_EQ(records[1].text, "摘要工具還在跑，我先等它把內容吐完，再把結果寫成交付檔。");
}

// Covers two cases: a session inside Gemini's own layout with its project files, and a lone
// session file read where it lies.
TEST(AgentRealSamples, GeminiWholeFileSessions) {
    REQUIRE_REAL_SAMPLES();
    TempDir dir;
    // The project list and the .project_root marker are in place before the reader runs. The cwd
    // expected below is a Windows path that the temporary store's own path could never supply.
    place(dir, "gemini-cli/fabien-dotfiles-layout/projects.json", ".gemini/projects.json");
    place(dir, "gemini-cli/fabien-dotfiles-layout/tmp_dashboard-mictlan_.project_root",
          ".gemini/tmp/dashboard-mictlan/.project_root");
    const std::string file =
        place(dir, "gemini-cli/fabien-dotfiles.dashboard-mictlan.session-2026-02-23T22-08-1cf75da9.json",
              ".gemini/tmp/dashboard-mictlan/chats/session-2026-02-23T22-08-1cf75da9.json");
    // Not const, because the second half of the test assigns the records of another file to it.
    auto records = collect(sources::gemini_messages, file);
    expect_sane(records);
    ASSERT_EQ(records.size(), 19u);
    EXPECT_TRUE(
        records_match({records[0], records[1], records[18]},
                      {"thread_id", "message_id", "line", "timestamp", "role", "cwd", "title", "text"},
                      {{"1cf75da9-ca72-4476-bc04-1c45afdcdb0c", "b3b4d5a2-eda8-482f-8a30-0e9e16ed51a9", 1,
                        "2026-02-23T22:12:46.246Z", "user", "c:\\users\\acodu\\dev\\dashboard_mictlan",
                        "Check Python version and install mistral-vibe.", "pip install mistral-vibe-cli"},
                       {any, "c4af57c4-aff3-4d8f-8484-41cb569f63b9", 4, "2026-02-23T22:13:27.368Z",
                        "assistant", any, any, any},
                       {any, "071e8cf6-7740-4a74-b665-318eb1c73eef", 22, "2026-02-23T22:37:51.088Z",
                        "assistant", any, any, any}}));

    // Outside Gemini's layout: no folder, and no summary, so the first prompt names it.
    records =
        collect(sources::gemini_messages, real_sample("gemini-cli/aim_sys_monitoring_vanilla_session.json"));
    // The table that follows has four rows for the whole list, so it fixes the count too. Its
    // lines run 1, 2, 3, 5: number 4 gives no record.
    expect_sane(records);
    EXPECT_TRUE(records_match(records, {"message_id", "line", "role", "cwd", "title"},
                              {{"a59c8c09-6984-4554-93a0-1fb1e98a3ea8", 1, "user", "", "hello"},
                               {"992d169e-31f9-476c-afe2-14c671368b97", 2, "assistant", "", "hello"},
                               {"b8301e40-de6b-41d4-97e4-971dbbb8b528", 3, "user", "", "hello"},
                               {"ebe7de79-6402-426a-9a2b-504a3c6a2d65", 5, "assistant", "", "hello"}}));
    EXPECT_EQ(records[1].text, "Hello! How can I help you today?");
}

TEST(AgentRealSamples, QwenSession) {
    REQUIRE_REAL_SAMPLES();
    const auto records =
        collect(sources::qwen_messages,
                real_sample("qwen-code/artas-dotfiles.9a578cd0-ad2c-423c-8f19-95412a2d81af.jsonl"));
    EXPECT_TRUE(records_match(
        records, {"thread_id", "message_id", "line", "timestamp", "role", "cwd", "title", "text"},
        {{"9a578cd0-ad2c-423c-8f19-95412a2d81af", "bf80c11f-fe32-4917-b786-1d844a17d78e", 1,
          "2025-12-20T08:07:53.086Z", "user", "/home/archbtw", "hi", "hi"},
         {"9a578cd0-ad2c-423c-8f19-95412a2d81af", "567285ca-0143-47a2-8201-d54507f09e78", 3,
          "2025-12-20T08:07:55.413Z", "assistant", "/home/archbtw", "hi",
          "Hello! How can I assist you today?"}}));
}

// Two Continue sessions share one store and one sessions.json, as they would in the agent's own
// folder.
TEST(AgentRealSamples, ContinueSessionsWithTheirList) {
    REQUIRE_REAL_SAMPLES();
    TempDir dir;
    // The list goes in before the first read, beside the session files it belongs to.
    place(dir, "continue/dimits-dotfiles.sessions.json", ".continue/sessions/sessions.json");
    const std::string file = place(dir, "continue/dimits-dotfiles.28f8ba0e-9c50-492a-9924-f0998dc03eac.json",
                                   ".continue/sessions/28f8ba0e-9c50-492a-9924-f0998dc03eac.json");
    const auto records = collect(sources::continue_messages, file);
    expect_sane(records);
    const std::string cwd = "/home/dimits/Documents/research/synthetic_moderation_experiments";
    const std::string title = "explain the round robin algorithm in one concise sentence";
    // Only the first row pins a timestamp; the others leave it open with `any`. Timestamps are
    // compared as text, so the six fractional digits are part of what is expected.
    EXPECT_TRUE(
        records_match(records, {"thread_id", "message_id", "line", "timestamp", "role", "cwd", "title"},
                      {{"28f8ba0e-9c50-492a-9924-f0998dc03eac", "5d6ed99f-60b1-4d40-a3d0-69bfe7435091", 1,
                        "2025-04-16T13:17:33.431000Z", "user", cwd, title},
                       {any, "130c881c-f0d5-4756-8504-87eaae27fdf9", 2, any, "assistant", cwd, title},
                       {any, "12c5e4c5-9139-4964-bfe6-963e75cee796", 3, any, "user", cwd, title},
                       {any, "7afd181f-52c9-4bb3-92b8-f9d8e517abde", 4, any, "assistant", cwd, title}}));
    EXPECT_TRUE(records[1].text.starts_with("The Round Robin scheduling algorithm allocates"));

    // Placed in the same folder as the first session, so the reader must pick the details of this
    // one. Its question and answer are expected to carry the same instant.
    const std::string other = place(dir, "continue/dimits-dotfiles.3ba53ab3-e337-4c0f-8182-f636b9248e64.json",
                                    ".continue/sessions/3ba53ab3-e337-4c0f-8182-f636b9248e64.json");
    EXPECT_TRUE(records_match(
        collect(sources::continue_messages, other), {"message_id", "timestamp", "role"},
        {{"4791f197-43ff-42e4-b1d5-45d1f2c749aa", "2025-04-14T08:41:48.715000Z", "user"},
         {"1efb79fd-6e8d-4aac-bb03-7d88a6605533", "2025-04-14T08:41:48.715000Z", "assistant"}}));
}

TEST(AgentRealSamples, AmpThreads) {
    REQUIRE_REAL_SAMPLES();
    const auto records =
        collect(sources::amp_thread_messages, real_sample("amp/T-019ca1ce-3ae2-7686-a41e-ccc078837f8a.json"));
    expect_sane(records);
    EXPECT_TRUE(records_match(
        records, {"thread_id", "message_id", "line", "timestamp", "role", "cwd", "title", "text"},
        {{"T-019ca1ce-3ae2-7686-a41e-ccc078837f8a", "0", 1, "2026-02-28T01:13:21.792000Z", "user",
          "/Users/svarlamov/projects/testing-git-amp", "Add jokes CLI with CSV data source",
          "Create a plan to add a jokes.csv and a cli that will pull a random joke off it (ts) when u "
          "run the cli"},
         {any, "1", 2, "2026-02-28T01:13:27.454Z", "assistant", any, any,
          "Let me check what's already in the workspace."},
         {any, "5", 6, "2026-02-28T01:13:38.820Z", "assistant", any, any, any}}));
    // A second thread with the same gap: ids "0" and "5" are the only records, so the entries
    // between them must be left out here as well.
    const auto second =
        collect(sources::amp_thread_messages, real_sample("amp/T-019ca1f6-7f21-77b5-a308-65416ebbdf48.json"));
    EXPECT_TRUE(records_match(
        second, {"message_id", "role", "title", "text"},
        {{"0", "user", "Read jokes CSV and append new row", "Read jokes.csv and append one new joke row"},
         {"5", "assistant", any, any}}));
}

}  // namespace

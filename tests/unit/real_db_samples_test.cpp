// The Cursor and OpenCode readers over databases written by the real programs,
// found through WENDLOW_REAL_SAMPLES (skipped when it is not set).

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>

#include "../support/real_samples.hpp"
#include "../support/records.hpp"
#include "json/json.hpp"
#include "sources/cursor_reader.hpp"
#include "sources/opencode_reader.hpp"

namespace {

using wendlow::models::ThreadMessage;
using wendlow::testing::collect;
using wendlow::testing::real_sample;
namespace sources = wendlow::sources;

TEST(RealSamples, Cursor2024WorkspaceDatabase) {
    const std::string path = real_sample("cursor/state.vscdb");
    if (path.empty()) GTEST_SKIP() << "WENDLOW_REAL_SAMPLES is not set";
    // An ItemTable-only database: 26 composers inline in
    // composer.composerData (82 bubbles, every one with text) and 5 chat tabs
    // in the chat panel's data (49 bubbles, 5 of them empty).
    const std::vector<ThreadMessage> records = collect(sources::cursor_messages, path);
    std::set<std::string> composers, tabs;
    std::map<std::string, int> roles;
    for (const ThreadMessage& record : records) {
        const std::string key = record.metadata.find("cursor_key")->text;
        (key == "composer.composerData" ? composers : tabs).insert(record.thread_id);
        ++roles[record.role];
        EXPECT_FALSE(record.text.empty());
        EXPECT_FALSE(record.title.empty());
    }
    EXPECT_EQ(records.size(), 126u);
    EXPECT_EQ(composers.size(), 26u);
    EXPECT_EQ(tabs.size(), 5u);
    EXPECT_EQ(roles, (std::map<std::string, int>{{"assistant", 63}, {"user", 63}}));
    // The first composer: its first bubble, titled by it.
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records[0].thread_id, "090e988a-b2e3-4fcc-84e0-62a9401ae6ea");
    EXPECT_EQ(records[0].message_id, "828bce93-392e-4418-ab0f-2e11ec18e1ce");
    EXPECT_TRUE(records[0].text.starts_with("add the following elements to the sidebar:")) << records[0].text;
    EXPECT_FALSE(std::filesystem::exists(path + "-wal"));
    EXPECT_FALSE(std::filesystem::exists(path + "-journal"));
}

TEST(RealSamples, OpenCodeDatabaseOfTheFirstSchema) {
    const std::string path = real_sample("opencode/opencode.synthetic.db");
    if (path.empty()) GTEST_SKIP() << "WENDLOW_REAL_SAMPLES is not set";
    EXPECT_TRUE(sources::opencode_db_has_messages(path));
    auto records = collect(sources::opencode_messages, path);
    // Four parts; the third is an edit tool call, which is not visible text.
    ASSERT_EQ(records.size(), 3u);
    const std::vector<std::tuple<std::string, std::int64_t, std::string, std::string, std::string>> expected =
        {
            {"prt-sql-001", 1, "user", "2024-01-28T16:37:10.001000Z",
             "Please update index.ts using sqlite transcript data"},
            {"prt-sql-002", 2, "assistant", "2024-01-28T16:37:11.001000Z",
             "I will make the edit from sqlite."},
            {"prt-sql-004", 4, "assistant", "2024-01-28T16:37:14Z", "Done from sqlite source."},
        };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const ThreadMessage& m = records[i];
        const auto& [id, line, role, timestamp, text] = expected[i];
        EXPECT_EQ(m.message_id, id);
        EXPECT_EQ(m.line, line);
        EXPECT_EQ(m.role, role);
        EXPECT_EQ(m.timestamp, timestamp);
        EXPECT_EQ(m.text, text);
        EXPECT_EQ(m.thread_id, "test-session-123");
        EXPECT_EQ(m.cwd, "/Users/test/project");
        EXPECT_EQ(m.title, "Test Session");
    }
    EXPECT_EQ(records[1].metadata, wendlow::json::parse_json(R"({"message_id": "msg-assistant-sql-001"})"));
}

}  // namespace

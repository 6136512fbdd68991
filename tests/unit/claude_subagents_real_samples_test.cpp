// Claude Code's sub-agents on real sessions (found through
// WENDLOW_REAL_SAMPLES, skipped when unset): their rows are sessions of their
// own, and the parent's messages, title and folder come from the main
// conversation only. The figures were worked out by reading the files.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "../support/real_samples.hpp"
#include "../support/records.hpp"
#include "../support/temp_dir.hpp"
#include "json/json.hpp"
#include "paths/path_order.hpp"
#include "sources/catalogue.hpp"
#include "sources/jsonl_adapters.hpp"

namespace {

namespace fs = std::filesystem;
namespace sources = wendlow::sources;
using wendlow::json::Json;
using wendlow::json::parse_json;
using wendlow::json::to_json_line;
using wendlow::models::ThreadMessage;
using wendlow::testing::collect;
using wendlow::testing::real_sample;
using wendlow::testing::TempDir;

const std::string VIEWER = "fe5e1c67-53e7-4862-81ae-d0e013e3270b";

std::map<std::string, std::vector<ThreadMessage>> by_session(std::vector<ThreadMessage> records) {
    std::map<std::string, std::vector<ThreadMessage>> sessions;
    for (ThreadMessage& record : records) sessions[record.thread_id].push_back(std::move(record));
    return sessions;
}

std::vector<std::string> lines_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

void write_lines(const std::string& path, const std::vector<std::string>& lines) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    for (const std::string& line : lines) out << line << '\n';
}

}  // namespace

// Claude Code v1.0.98 kept 405 sub-agent rows inline: they gave the parent
// 436 messages against the 31 of its own conversation.
TEST(ClaudeSubagents, InlineSidechainRowsAreSessionsOfTheirOwn) {
    REQUIRE_REAL_SAMPLES();
    struct Case {
        std::string file;
        std::string parent;
        std::size_t parent_messages;
        std::vector<std::size_t> runs;  // messages of sidechain-1, -2, ...
    };
    const std::vector<Case> cases = {
        {"claude/claude-code-viewer/" + VIEWER + ".jsonl", VIEWER, 31, {21, 86, 98, 65, 135}},
        {"claude/claude-code-viewer/5c0375b4-57a5-4f26-b12d-d022ee4e51b7.jsonl",
         "5c0375b4-57a5-4f26-b12d-d022ee4e51b7",
         30,
         {7, 15}},
        // The sub-agent of v2.1.38 reports through progress rows, which give
        // no messages: nothing of it is in the parent either.
        {"claude/spotter/subagent.jsonl", "491e126e-1e71-469c-ade2-fcc8af567c74", 46, {}},
        {"claude/claude-code-viewer/1af7fc5e-8455-4414-9ccd-011d40f70b2a.jsonl",
         "1af7fc5e-8455-4414-9ccd-011d40f70b2a",
         28,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const auto sessions = by_session(collect(sources::claude_messages, real_sample(c.file)));
        ASSERT_EQ(sessions.size(), 1 + c.runs.size());
        ASSERT_EQ(sessions.at(c.parent).size(), c.parent_messages);
        for (std::size_t i = 0; i < c.runs.size(); ++i) {
            const std::string id = c.parent + "/sidechain-" + std::to_string(i + 1);
            ASSERT_EQ(sessions.count(id), 1u) << id;
            EXPECT_EQ(sessions.at(id).size(), c.runs[i]) << id;
            for (const ThreadMessage& m : sessions.at(id)) EXPECT_EQ(m.cwd, "/path/to/Demo") << id;
            EXPECT_EQ(sources::claude_parent_session_id(id), c.parent);
        }
    }

    const auto sessions = by_session(
        collect(sources::claude_messages, real_sample("claude/claude-code-viewer/" + VIEWER + ".jsonl")));
    // The parent: its own first prompt as title, the folder it started in.
    const std::vector<ThreadMessage>& parent = sessions.at(VIEWER);
    EXPECT_EQ(parent.front().line, 2);
    EXPECT_EQ(parent.front().role, "user");
    EXPECT_EQ(parent.front().cwd, "/path/to/Demo");
    EXPECT_EQ(parent.front().timestamp, "2025-09-03T00:52:31.217Z");
    // The session's own summary row names it (not the slash command's markup).
    EXPECT_EQ(parent.front().title, "Empty Repo Setup: CLAUDE.md Foundation Created");
    for (const ThreadMessage& m : parent) EXPECT_EQ(m.title, parent.front().title);
    EXPECT_EQ(parent.back().line, 438);
    EXPECT_EQ(parent.back().role, "assistant");
    EXPECT_EQ(parent.back().timestamp, "2025-09-03T01:02:03.665Z");
    EXPECT_EQ(parent.back().text.rfind("CLAUDE.md has been created with comprehensive documentation", 0), 0u);
    std::map<std::string, int> roles;
    for (const ThreadMessage& m : parent) ++roles[m.role];
    EXPECT_EQ(roles, (std::map<std::string, int>{{"assistant", 18}, {"user", 13}}));

    // A sub-agent: its task as title, from its first row to its last.
    const std::vector<ThreadMessage>& run = sessions.at(VIEWER + "/sidechain-5");
    EXPECT_EQ(run.front().line, 295);
    EXPECT_EQ(run.front().role, "user");
    EXPECT_EQ(run.front().timestamp, "2025-09-03T00:56:38.407Z");
    EXPECT_EQ(run.front().text.rfind("Create the main page layout that integrates all TODO components.", 0),
              0u);
    for (const ThreadMessage& m : run) EXPECT_EQ(m.title.rfind("Create the main page layout", 0), 0u);
    EXPECT_EQ(run.back().line, 429);
    EXPECT_EQ(run.back().role, "assistant");
    EXPECT_EQ(run.back().text.rfind("Perfect! I have successfully created a fully functional TODO app", 0),
              0u);
}

// Later builds write a sub-agent to <session>/subagents/agent-<id>.jsonl with
// the parent's sessionId on its rows; listed with the parent, it merged into
// it and gave it its title and folder. Made here from the real session: the
// main rows stay in the parent's file, each run moves to a file of its own.
TEST(ClaudeSubagents, SubagentFilesDoNotMergeIntoTheParent) {
    REQUIRE_REAL_SAMPLES();
    const TempDir dir("claude-subagents");
    const std::string project = (dir.root() / ".claude" / "projects" / "-path-to-Demo").string();
    std::vector<std::string> main_rows;
    std::map<int, std::vector<std::string>> runs;
    int run = 0;
    for (const std::string& line : lines_of(real_sample("claude/claude-code-viewer/" + VIEWER + ".jsonl"))) {
        Json row = parse_json(line);
        const Json* side = row.find("isSidechain");
        if (!side || !side->is_bool() || !side->boolean) {
            main_rows.push_back(line);
            continue;
        }
        const Json* parent = row.find("parentUuid");
        if (!parent || parent->is_null()) ++run;
        row.set("agentId", Json::string("a" + std::to_string(run)));
        // The sub-agent's own folder, which the parent must not take.
        row.set("cwd", Json::string("/elsewhere/agent"));
        runs[run].push_back(to_json_line(row));
    }
    ASSERT_EQ(runs.size(), 5u);
    // The sub-agent files sort before the parent's (a folder beside it), so a
    // parent read after them would take their state if any was carried.
    write_lines(project + "/" + VIEWER + ".jsonl", main_rows);
    for (const auto& [n, rows] : runs)
        write_lines(project + "/" + VIEWER + "/subagents/agent-a" + std::to_string(n) + ".jsonl", rows);

    const std::vector<std::string> files =
        sources::source_paths("claude", dir.root().string(), std::nullopt, wendlow::paths::PathStyle::Posix);
    ASSERT_EQ(files.size(), 6u);
    std::vector<ThreadMessage> records;
    for (const std::string& file : files) {
        sources::iter_path_messages("claude", file, [&](ThreadMessage&& m) {
            records.push_back(std::move(m));
            return true;
        });
    }
    const auto sessions = by_session(std::move(records));
    ASSERT_EQ(sessions.size(), 6u);
    const std::vector<ThreadMessage>& parent = sessions.at(VIEWER);
    ASSERT_EQ(parent.size(), 31u);
    for (const ThreadMessage& m : parent) {
        EXPECT_EQ(m.title, "Empty Repo Setup: CLAUDE.md Foundation Created");
        EXPECT_NE(m.cwd, "/elsewhere/agent");
    }
    EXPECT_EQ(parent.front().cwd, "/path/to/Demo");
    const std::vector<std::size_t> counts = {21, 86, 98, 65, 135};
    for (std::size_t i = 0; i < counts.size(); ++i) {
        const std::string id = VIEWER + "/agent-a" + std::to_string(i + 1);
        ASSERT_EQ(sessions.count(id), 1u) << id;
        EXPECT_EQ(sessions.at(id).size(), counts[i]) << id;
        // No parent rows in its file: its own folder.
        EXPECT_EQ(sessions.at(id).front().cwd, "/elsewhere/agent") << id;
    }
}

// Claude Code sub-agents end to end: a session whose sub-agent rows sit in
// its own file and in a subagents/ file keeps its title, folder, count and
// resume command; each sub-agent is found as a session of its own that
// reopens as its parent.

#include <gtest/gtest.h>

#include "harness.hpp"
#include "json/json.hpp"

namespace {

using namespace wendlow::testing;
using wendlow::json::parse_json;

std::string row(const std::string& type, const std::string& uuid, const std::string& parent,
                const std::string& extra, const std::string& cwd, const std::string& text) {
    return R"({"type": ")" + type + R"(", "sessionId": "5e551011-0001", "cwd": ")" + cwd + R"(", "uuid": ")" +
           uuid + R"(", "parentUuid": )" + (parent.empty() ? "null" : "\"" + parent + "\"") + extra +
           R"(, "timestamp": "2026-03-01T10:00:0)" + uuid.substr(1) + R"(Z", "message": {"role": ")" + type +
           R"(", "content": ")" + text + "\"}}\n";
}

class ClaudeSubagentsCli : public ::testing::Test {
protected:
    void SetUp() override {
        db = box.path("index.sqlite");
        const std::string inline_side = R"(, "isSidechain": true)";
        box.write_file(
            "home/.claude/projects/app/5e551011-0001.jsonl",
            row("user", "u1", "", "", "/work/app", "plan the release") +
                row("user", "u2", "", inline_side, "/work/app/sub", "survey the changelog pelican") +
                row("assistant", "u3", "u2", inline_side, "/work/app/sub", "changelog surveyed") +
                row("assistant", "u4", "u1", "", "/work/app", "release planned"));
        box.write_file("home/.claude/projects/app/5e551011-0001/subagents/agent-b7.jsonl",
                       row("user", "u5", "", inline_side + R"(, "agentId": "b7")", "/work/app",
                           "check the tests walrus") +
                           row("assistant", "u6", "u5", inline_side + R"(, "agentId": "b7")", "/work/app",
                               "tests pass"));
        ASSERT_EQ(run({"refresh", "--home", box.home(), "--source", "claude"}).status, 0);
    }

    RunResult run(std::vector<std::string> args) {
        args.insert(args.begin(), {"--db", db});
        return box.run(args);
    }

    Sandbox box;
    std::string db;
};

TEST_F(ClaudeSubagentsCli, TheParentKeepsItsOwnConversation) {
    const RunResult shown = run({"show", "claude:5e551011-0001", "--head", "0"});
    EXPECT_EQ(shown.status, 0) << shown.err;
    EXPECT_NE(shown.out.find("title: plan the release\ncwd: /work/app\n"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("messages: 2\n"), std::string::npos) << shown.out;
    const RunResult resume = run({"resume", "claude:5e551011-0001"});
    EXPECT_EQ(resume.out, "cd /work/app && claude --resume 5e551011-0001\n");
}

TEST_F(ClaudeSubagentsCli, ASubAgentIsFoundAndReopensAsItsParent) {
    struct Case {
        const char* query;
        const char* session;
        const char* title;
    };
    for (const Case& c : {Case{"pelican", "5e551011-0001/sidechain-1", "survey the changelog pelican"},
                          Case{"walrus", "5e551011-0001/agent-b7", "check the tests walrus"}}) {
        SCOPED_TRACE(c.query);
        const RunResult found = run({"search", "--json", "--home", box.home(), c.query});
        ASSERT_EQ(found.status, 0) << found.err;
        const auto results = lines(found.out);
        ASSERT_EQ(results.size(), 1u) << found.out;
        const auto result = parse_json(results[0]);
        EXPECT_EQ(result.find("session_id")->text, c.session);
        EXPECT_EQ(result.find("title")->text, c.title);
        EXPECT_EQ(result.find("cwd")->text, "/work/app");
        EXPECT_EQ(result.find("actions")->find("resume_command")->text,
                  "cd /work/app && claude --resume 5e551011-0001");
        const RunResult resume = run({"resume", std::string("claude:") + c.session});
        EXPECT_EQ(resume.out, "cd /work/app && claude --resume 5e551011-0001\n");
    }
}

}  // namespace

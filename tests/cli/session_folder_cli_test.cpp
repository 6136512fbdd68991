// One folder per session: a real Claude Code session whose messages were
// written from three folders (Claude records the shell's folder on every
// message) gets the folder it started in from every command and every query,
// the one its resume command changes to.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../support/real_samples.hpp"
#include "harness.hpp"
#include "json/json.hpp"
#include "tmux_pane.hpp"

using wendlow::json::Json;
using wendlow::json::parse_json;
using wendlow::testing::lines;
using wendlow::testing::RunResult;
using wendlow::testing::Sandbox;

namespace fs = std::filesystem;

namespace {

const std::string SESSION = "fe5e1c67-53e7-4862-81ae-d0e013e3270b";
const std::string FOLDER = "/path/to/Demo";

// The session or one of its sub-agents' sessions, which share its folder and
// reopen as it does.
bool of_session(const Json& result) {
    const std::string& id = result.find("session_id")->text;
    return id == SESSION || id.rfind(SESSION + "/", 0) == 0;
}

class SessionFolder : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_REAL_SAMPLES();
        const std::string samples = wendlow::testing::real_samples_root();
        const fs::path file = fs::path(samples) / "claude" / "claude-code-viewer" / (SESSION + ".jsonl");
        const fs::path copy =
            fs::path(box.home()) / ".claude" / "projects" / "-path-to-Demo" / file.filename();
        fs::create_directories(copy.parent_path());
        fs::copy_file(file, copy);
        db = box.path("db/index.sqlite");
        ASSERT_EQ(box.run({"--db", db, "refresh", "--home", box.home()}).status, 0);
    }

    // The session's result in `search --json` for the query.
    Json searched(const std::string& query) const {
        const RunResult r = box.run({"--db", db, "search", "--json", "--home", box.home(), query});
        for (const std::string& line : lines(r.out)) {
            Json result = parse_json(line);
            if (of_session(result)) return result;
        }
        ADD_FAILURE() << "no result for " << query << "\n" << r.out;
        return Json::object();
    }

    Sandbox box;
    std::string db;
};

TEST_F(SessionFolder, IsTheFolderTheSessionStartedInForEveryQueryAndCommand) {
    const std::string command = "cd " + FOLDER + " && claude --resume " + SESSION;
    // The best matches of these queries were written in /path/to/Demo,
    // /path/to/Demo/todo-app and /path/to/Demo/todo-app/types.
    for (const char* query : {"test", "todo", "types", "README", "useTodos"}) {
        const Json result = searched(query);
        if (result.find("cwd") == nullptr) continue;
        EXPECT_EQ(result.find("cwd")->text, FOLDER) << query;
        EXPECT_EQ(result.find("actions")->find("resume_command")->text, command) << query;
        const RunResult text = box.run({"--db", db, "search", "--home", box.home(), query});
        EXPECT_NE(text.out.find("    cwd: " + FOLDER + "\n    last match: "), std::string::npos) << query;
    }
    const RunResult brief = box.run({"--db", db, "brief", "--json", "claude:" + SESSION});
    EXPECT_EQ(parse_json(brief.out).find("cwd")->text, FOLDER);
    const RunResult resume = box.run({"--db", db, "resume", "claude:" + SESSION});
    EXPECT_EQ(resume.status, 0);
    EXPECT_EQ(resume.out, command + "\n");
    // The folder is not on this machine: said once, before the `cd` would fail.
    EXPECT_EQ(resume.err, "The session's folder no longer exists: " + FOLDER + "\n");

    // The tool server answers the same.
    const std::string init =
        R"({"jsonrpc": "2.0", "id": 0, "method": "initialize", "params": {"protocolVersion": "2025-06-18", )"
        R"("capabilities": {}, "clientInfo": {"name": "test", "version": "1"}}})";
    const auto call = [](int id, const std::string& tool, const std::string& arguments) {
        return R"({"jsonrpc": "2.0", "id": )" + std::to_string(id) +
               R"(, "method": "tools/call", "params": {"name": ")" + tool + R"(", "arguments": )" +
               arguments + "}}";
    };
    wendlow::testing::RunOptions options;
    options.stdin_text = init + "\n" + call(1, "search", R"({"query": "test"})") + "\n" +
                         call(2, "brief", R"({"result_id": "claude:)" + SESSION + R"("})") + "\n" +
                         call(3, "resume", R"({"result_id": "claude:)" + SESSION + R"("})") + "\n";
    const RunResult served =
        wendlow::testing::run_process(WENDLOW_MCP_BINARY, {"--db", db}, box.environment(), options);
    const std::vector<std::string> replies = lines(served.out);
    ASSERT_EQ(replies.size(), 4u) << served.out << served.err;
    const auto content = [&](std::size_t i) {
        return *parse_json(replies[i]).find("result")->find("structuredContent");
    };
    bool found = false;
    const Json searched_by_tool = content(1);
    for (const Json& result : searched_by_tool.find("results")->items) {
        if (!of_session(result)) continue;
        found = true;
        EXPECT_EQ(result.find("cwd")->text, FOLDER);
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(content(2).find("cwd")->text, FOLDER);
    EXPECT_EQ(content(3).find("resume_command")->text, command);
    EXPECT_EQ(content(3).find("note")->text, "The session's folder no longer exists: " + FOLDER);
}

TEST_F(SessionFolder, PickChoosesTheSameFolderAndSaysWhenItIsGone) {
    if (!wendlow::testing::tmux_available()) GTEST_SKIP() << "tmux is not installed";
    std::vector<std::string> env = {"PATH=/usr/bin:/bin",
                                    "HOME=" + box.home(),
                                    "XDG_DATA_HOME=" + box.data_home(),
                                    "XDG_CONFIG_HOME=" + box.config_home(),
                                    "TERM=screen",
                                    "LANG=C.UTF-8",
                                    "PS1=$ "};
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
    }
    wendlow::testing::TmuxPane pane(env, box.root().string(), 120, 30);
    const std::string pick =
        "'" + std::string(WENDLOW_BINARY) + "' --db '" + db + "' pick --home '" + box.home() + "'";
    // --json prints the chosen result without running anything.
    pane.run(pick + " --print --json test > chosen.json; echo done > status.txt");
    ASSERT_TRUE(pane.wait_for_text(SESSION.substr(0, 8)) || pane.wait_for_text("todo")) << pane.screen();
    pane.keys({"Enter"});
    ASSERT_TRUE(wendlow::testing::wait_for_file(box.path("status.txt")));
    EXPECT_EQ(parse_json(wendlow::testing::read_file(box.path("chosen.json"))).find("cwd")->text, FOLDER);
    // Enter on a session whose folder is gone stays in the picker and says why.
    pane.run("clear; " + pick + " test; echo $? > status2.txt");
    ASSERT_TRUE(pane.wait_for_text("todo")) << pane.screen();
    pane.keys({"Enter"});
    EXPECT_TRUE(pane.wait_for_text("The session's folder no longer exists: " + FOLDER)) << pane.screen();
    pane.keys({"Escape"});
    ASSERT_TRUE(wendlow::testing::wait_for_file(box.path("status2.txt")));
    EXPECT_EQ(wendlow::testing::read_file(box.path("status2.txt")), "130\n");
}

}  // namespace

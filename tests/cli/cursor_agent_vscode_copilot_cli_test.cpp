// Cursor's agent transcripts and Copilot Chat's sessions in VS Code end to
// end, on the real files (found through WENDLOW_REAL_SAMPLES, skipped when
// unset) placed where the agents keep them: what a refresh reads, what
// `sources` lists, the folder and resume command a search gives, and a file
// gone bad after it was indexed, which gives one error line while the index
// keeps its rows.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../support/real_samples.hpp"
#include "harness.hpp"
#include "json/json.hpp"

namespace {

using namespace wendlow::testing;
using wendlow::json::Json;
using wendlow::json::parse_json;
namespace fs = std::filesystem;

const std::string CHAT = "10ce04b3-ba6a-44fd-b074-b6ef12daade4";
const std::string PERSONAL = "/Users/speedybee/Documents/dev/personal-config";

class AgentStoresCli : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_REAL_SAMPLES();
        db = box.path("db/index.sqlite");
    }

    void place(const std::string& sample, const std::string& relative) const {
        write_file(box.path(relative), read_file(real_sample(sample)));
    }

    RunResult run(std::vector<std::string> args) const {
        args.insert(args.begin(), {"--db", db});
        return box.run(args);
    }

    RunResult refresh(const std::string& source) const {
        return run({"refresh", "--home", box.home(), "--source", source});
    }

    std::string count(const std::string& where) const {
        return sql_rows(db, "SELECT count(*) FROM messages WHERE " + where)[0][0];
    }

    Json first_result(const std::string& source, const std::string& query) const {
        const RunResult found =
            run({"search", "--json", "--no-bootstrap", "--source", source, "--home", box.home(), query});
        EXPECT_EQ(found.status, 0) << found.err;
        const auto results = lines(found.out);
        if (results.empty()) {
            ADD_FAILURE() << "nothing found for " << query;
            Json none = Json::object();
            none.set("session_id", Json::string(""));
            none.set("cwd", Json::string(""));
            none.set("title", Json::string(""));
            return none;
        }
        return parse_json(results.at(0));
    }

    Sandbox box;
    std::string db;
};

TEST_F(AgentStoresCli, CursorAgentTranscriptsAreReadOncePerChat) {
    const std::string projects = "home/.cursor/projects/";
    const std::string personal =
        projects + "Users-speedybee-Documents-dev-personal-config/agent-transcripts/";
    place("cursor-agent/personal-config." + CHAT + ".txt", personal + CHAT + ".txt");
    place("cursor-agent/personal-config." + CHAT + ".jsonl", personal + CHAT + ".jsonl");
    place(
        "cursor-agent/azas.home-ubuntu-manufacturing-dashboard.d15f5d59-caf0-4e3a-83c2-9a6ad309c224.txt",
        projects +
            "home-ubuntu-manufacturing-dashboard/agent-transcripts/d15f5d59-caf0-4e3a-83c2-9a6ad309c224.txt");
    place("cursor-agent/azas.home-ubuntu.41c1c37e-7952-4fc4-aa62-375561c2f1bf.txt",
          projects + "home-ubuntu/agent-transcripts/41c1c37e-7952-4fc4-aa62-375561c2f1bf.txt");
    box.write_file(projects + "home-ubuntu/terminals/1.txt", "user:\nnot a transcript\n");

    // 11, 12 and 8 messages; the .jsonl beside the first .txt is not read.
    const RunResult first = refresh("cursor-agent");
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.err, "");
    EXPECT_EQ(first.out, "Refreshed 31 message(s) into " + db + "\n  cursor-agent: 31\n");
    EXPECT_EQ(count("source = 'cursor-agent' AND path LIKE '%.jsonl'"), "0");
    EXPECT_EQ(refresh("cursor-agent").out,
              "Refreshed 0 message(s) into " + db + "\n  skipped unchanged files: 3 (cursor-agent 3)\n");

    const Json chat = first_result("cursor-agent", "commit template symlink");
    EXPECT_EQ(chat.find("session_id")->text, CHAT);
    EXPECT_EQ(chat.find("cwd")->text, PERSONAL);
    EXPECT_EQ(chat.find("title")->text.rfind("Verify this issue exists and fix it:", 0), 0u);
    EXPECT_EQ(chat.find("actions")->find("resume_command")->text,
              "cd " + PERSONAL + " && agent --resume " + CHAT);
    EXPECT_EQ(run({"resume", "cursor-agent:" + CHAT}).out,
              "cd " + PERSONAL + " && agent --resume " + CHAT + "\n");
    // Thinking summaries of the text form are not indexed.
    EXPECT_TRUE(lines(run({"search", "--json", "--no-bootstrap", "--home", box.home(), "multi_tool_use"}).out)
                    .empty());
    const Json remote = first_result("cursor-agent", "manufacturing-dashboard");
    EXPECT_EQ(remote.find("cwd")->text.rfind("/home/ubuntu", 0), 0u);

    const RunResult listed = run({"sources", "--home", box.home()});
    EXPECT_NE(
        listed.out.find("cursor-agent: 3 path(s) [builtin]\n  " + box.path(personal + CHAT + ".txt") + "\n"),
        std::string::npos)
        << listed.out;
}

// A chat indexed from one form and listed later in another is in the index
// once: the rows of the form no longer listed go, though its file is there.
TEST_F(AgentStoresCli, AChatListedInAnotherFormIsIndexedOnce) {
    const std::string folder =
        "home/.cursor/projects/Users-speedybee-Documents-dev-personal-config/agent-transcripts/";
    place("cursor-agent/personal-config." + CHAT + ".jsonl", folder + CHAT + ".jsonl");
    ASSERT_EQ(refresh("cursor-agent").out, "Refreshed 13 message(s) into " + db + "\n  cursor-agent: 13\n");
    place("cursor-agent/personal-config." + CHAT + ".txt", folder + CHAT + ".txt");
    fs::last_write_time(box.path(folder + CHAT + ".jsonl"),
                        fs::last_write_time(box.path(folder + CHAT + ".txt")));
    const RunResult both = refresh("cursor-agent");
    ASSERT_EQ(both.status, 0) << both.err;
    EXPECT_EQ(both.out, "Refreshed 11 message(s) into " + db + "\n  cursor-agent: 11\n");
    EXPECT_EQ(count("thread_id = '" + CHAT + "'"), "11");
    EXPECT_EQ(count("path LIKE '%.jsonl'"), "0");
    EXPECT_EQ(sql_rows(db, "SELECT count(*) FROM indexed_files")[0][0], "1");

    // Copilot Chat's transcript of a chat gives way to its chatSessions file.
    const std::string ws = "home/.config/Code/User/workspaceStorage/ws/";
    box.write_file(ws + "workspace.json", R"({"folder": "file:///Users/test/project"})");
    place("vscode-copilot-chat/git-ai.copilot_vscode_event_stream.jsonl",
          ws + "GitHub.copilot-chat/transcripts/5fcddc54-3ba1-4fc4-88ac-86bd2ce74c19.jsonl");
    ASSERT_EQ(refresh("vscode-copilot").out, "Refreshed 3 message(s) into " + db + "\n  vscode-copilot: 3\n");
    place("vscode-copilot-chat/git-ai.copilot_session_simple.json",
          ws + "chatSessions/5fcddc54-3ba1-4fc4-88ac-86bd2ce74c19.json");
    ASSERT_EQ(refresh("vscode-copilot").status, 0);
    EXPECT_EQ(count("source = 'vscode-copilot'"), "6");
    EXPECT_EQ(count("source = 'vscode-copilot' AND path LIKE '%transcripts%'"), "0");
}

TEST_F(AgentStoresCli, VscodeCopilotSessionsWithTheirWorkspaceFolders) {
    const std::string user = "home/.config/Code/User/";
    box.write_file(user + "workspaceStorage/ws1/workspace.json",
                   R"({"folder": "file:///Users/svarlamov/projects/testing-git"})");
    const std::string whole =
        user + "workspaceStorage/ws1/chatSessions/331fed7f-cfd6-409c-8502-06a56322b636.json";
    place("vscode-copilot-chat/git-ai.copilot_session_simple.json", whole);
    place("vscode-copilot-chat/git-ai.copilot_session_multiline.jsonl",
          user + "globalStorage/emptyWindowChatSessions/7de89a80-6d93-43e7-be0a-0a9afe980198.jsonl");
    box.write_file(user + "workspaceStorage/ws2/workspace.json",
                   R"({"folder": "file:///Users/test/project"})");
    place("vscode-copilot-chat/git-ai.copilot_vscode_event_stream.jsonl",
          user +
              "workspaceStorage/ws2/GitHub.copilot-chat/transcripts/"
              "5fcddc54-3ba1-4fc4-88ac-86bd2ce74c19.jsonl");

    // 6, 4 and 3 messages; none of them read as Copilot CLI's.
    const RunResult first = run({"refresh", "--home", box.home()});
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out, "Refreshed 13 message(s) into " + db + "\n  vscode-copilot: 13\n");
    EXPECT_EQ(count("source = 'copilot'"), "0");

    const Json chat = first_result("vscode-copilot", "Bonjour");
    EXPECT_EQ(chat.find("session_id")->text, "331fed7f-cfd6-409c-8502-06a56322b636");
    EXPECT_EQ(chat.find("title")->text, "Assistance with TypeScript project tasks");
    EXPECT_EQ(chat.find("cwd")->text, "/Users/svarlamov/projects/testing-git");
    ASSERT_NE(chat.find("actions"), nullptr);
    EXPECT_EQ(chat.find("actions")->find("resume_command"), nullptr);
    const RunResult resume = run({"resume", "vscode-copilot:331fed7f-cfd6-409c-8502-06a56322b636"});
    EXPECT_EQ(resume.status, 1) << resume.out;
    EXPECT_EQ(resume.out, "No verified resume command for source: vscode-copilot\n");
    const Json transcript = first_result("vscode-copilot", "patch");
    EXPECT_EQ(transcript.find("session_id")->text, "5fcddc54-3ba1-4fc4-88ac-86bd2ce74c19");
    EXPECT_EQ(transcript.find("cwd")->text, "/Users/test/project");
    const Json log = first_result("vscode-copilot", "jokes");
    EXPECT_EQ(log.find("title")->text, "Adding a joke to jokes.csv file");
    EXPECT_EQ(log.find("cwd")->text, "");

    // Cut short after it was indexed: one error line, its rows kept.
    const std::string path = box.path(whole);
    const std::string text = read_file(path);
    write_file(path, text.substr(0, text.size() / 2));
    const RunResult cut = refresh("vscode-copilot");
    EXPECT_EQ(cut.status, 0) << cut.err;
    const auto errors = lines(cut.err);
    ASSERT_EQ(errors.size(), 1u) << cut.err;
    EXPECT_EQ(errors[0].rfind("  error: vscode-copilot " + path + ": ", 0), 0u) << errors[0];
    EXPECT_EQ(count("path = '" + path + "'"), "6");
    EXPECT_NE(cut.out.find("  vscode-copilot skipped errored files: 1\n"), std::string::npos) << cut.out;
}

}  // namespace

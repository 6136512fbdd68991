// The reading rules mended for stores met in the wild, each on the real
// sample closest to the store that showed the fault, found through
// WENDLOW_REAL_SAMPLES (skipped when it is not set). Where the real store of
// that shape is not among the samples, a temporary copy of a real one is
// given the shape (a Cline session wrapped as Cline CLI 3.x wraps it, a
// Copilot workspace named as 1.0.59 names it, a Claude Code history made of
// the real sessions' prompts, a Gemini prompt log of a real session, a
// Cursor store whose bubbles repeat an id). The samples stay as they are.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "../fixtures/sqlite_stores.hpp"
#include "../support/real_samples.hpp"
#include "../support/records.hpp"
#include "../support/temp_dir.hpp"
#include "json/json.hpp"
#include "sources/agent_readers.hpp"
#include "sources/catalogue.hpp"
#include "sources/cline_reader.hpp"
#include "sources/cursor_reader.hpp"
#include "sources/jsonl_adapters.hpp"

namespace {

namespace fs = std::filesystem;
namespace sources = wendlow::sources;
using wendlow::json::Json;
using wendlow::json::parse_json;
using wendlow::json::to_json_line;
using wendlow::models::ThreadMessage;
using wendlow::testing::any;
using wendlow::testing::collect;
using wendlow::testing::real_sample;
using wendlow::testing::records_match;
using wendlow::testing::TempDir;

std::string place(const TempDir& dir, const std::string& sample_path, const std::string& relative) {
    return wendlow::testing::copy_real_sample(sample_path, dir.place(relative));
}

std::vector<ThreadMessage> through_catalogue(const std::string& source, const std::string& path) {
    std::vector<ThreadMessage> records;
    sources::iter_path_messages(source, path, [&](ThreadMessage&& m) {
        records.push_back(std::move(m));
        return true;
    });
    return records;
}

// Claude Code's history of the real shape gave no messages. Made of the real
// sessions' own prompts: none is shown twice while the transcripts are
// there, and a session whose transcript is gone keeps its prompts.
TEST(ReaderRulesRealSamples, ClaudeHistoryPromptsShownOnce) {
    REQUIRE_REAL_SAMPLES();
    TempDir dir;
    const std::vector<std::string> ids = {"1af7fc5e-8455-4414-9ccd-011d40f70b2a",
                                          "5c0375b4-57a5-4f26-b12d-d022ee4e51b7",
                                          "fe5e1c67-53e7-4862-81ae-d0e013e3270b"};
    std::string history;
    std::vector<ThreadMessage> prompts;
    std::int64_t time = 1756860000000;
    for (const std::string& id : ids) {
        const std::string transcript = place(dir, "claude/claude-code-viewer/" + id + ".jsonl",
                                             ".claude/projects/-path-to-Demo/" + id + ".jsonl");
        for (ThreadMessage& m : collect(sources::claude_messages, transcript)) {
            // The history holds what was typed: no sub-agent's prompts.
            if (m.role != "user" || m.text.find("tool_use_id") != std::string::npos || m.thread_id != id)
                continue;
            Json line = Json::object();
            line.set("display", Json::string(m.text));
            line.set("pastedContents", Json::object());
            line.set("timestamp", Json::integer(time += 1000));
            line.set("project", Json::string(m.cwd));
            line.set("sessionId", Json::string(m.thread_id));
            history += to_json_line(line) + "\n";
            prompts.push_back(std::move(m));
        }
    }
    ASSERT_GE(prompts.size(), 3u);
    const std::string path = dir.write(".claude/history.jsonl", history);
    EXPECT_TRUE(through_catalogue("claude", path).empty());

    fs::remove(dir.path(".claude/projects/-path-to-Demo/" + ids[0] + ".jsonl"));
    const std::vector<ThreadMessage> kept = through_catalogue("claude", path);
    std::size_t expected = 0;
    for (const ThreadMessage& prompt : prompts) expected += prompt.thread_id == ids[0] ? 1 : 0;
    ASSERT_EQ(kept.size(), expected);
    for (const ThreadMessage& record : kept) {
        EXPECT_EQ(record.thread_id, ids[0]);
        EXPECT_EQ(record.cwd, "/path/to/Demo");
        EXPECT_EQ(record.role, "user");
    }
    EXPECT_EQ(kept[0].text, prompts[0].text);
}

// An older Gemini CLI store has only logs.json: the prompts of a real session
// logged as Gemini logs them are read when its chat file is not there, and
// not a second time when it is.
TEST(ReaderRulesRealSamples, GeminiPromptLogOfARealSession) {
    REQUIRE_REAL_SAMPLES();
    TempDir dir;
    const std::string chat =
        "gemini-cli/fabien-dotfiles.dashboard-mictlan.session-2026-02-23T22-08-1cf75da9.json";
    place(dir, "gemini-cli/fabien-dotfiles-layout/tmp_dashboard-mictlan_.project_root",
          ".gemini/tmp/dashboard-mictlan/.project_root");
    const Json session = parse_json(TempDir::read_all(real_sample(chat)));
    Json logs = Json::array();
    std::int64_t number = 0;
    std::vector<std::string> typed;
    for (const Json& message : session.find("messages")->items) {
        if (message.find("type")->text != "user") continue;
        Json entry = Json::object();
        entry.set("sessionId", *session.find("sessionId"));
        entry.set("messageId", Json::integer(number++));
        entry.set("timestamp", *message.find("timestamp"));
        entry.set("type", Json::string("user"));
        entry.set("message", Json::string(message.find("content")->items[0].find("text")->text));
        typed.push_back(message.find("content")->items[0].find("text")->text);
        logs.push(std::move(entry));
    }
    ASSERT_EQ(typed.size(), 5u);
    const std::string path = dir.write(".gemini/tmp/dashboard-mictlan/logs.json", to_json_line(logs));
    EXPECT_EQ(sources::source_paths("gemini", dir.path(), wendlow::paths::Environment{}),
              std::vector<std::string>{path});
    const std::vector<ThreadMessage> records = through_catalogue("gemini", path);
    ASSERT_EQ(records.size(), typed.size());
    for (std::size_t i = 0; i < records.size(); ++i) EXPECT_EQ(records[i].text, typed[i]);
    EXPECT_TRUE(
        records_match({records[0]}, {"thread_id", "timestamp", "role", "cwd", "title"},
                      {{"1cf75da9-ca72-4476-bc04-1c45afdcdb0c", "2026-02-23T22:12:46.246Z", "user",
                        "c:\\users\\acodu\\dev\\dashboard_mictlan", "pip install mistral-vibe-cli"}}));

    place(dir, chat, ".gemini/tmp/dashboard-mictlan/chats/session-2026-02-23T22-08-1cf75da9.json");
    EXPECT_TRUE(through_catalogue("gemini", path).empty());
}

// The real 2024 Cursor store, its first composer's two bubbles given one id:
// each keeps a record of its own, under keys that stay apart.
TEST(ReaderRulesRealSamples, CursorBubblesSharingAnId) {
    REQUIRE_REAL_SAMPLES();
    TempDir dir;
    const std::string path = place(dir, "cursor/state.vscdb", "state.vscdb");
    const std::vector<ThreadMessage> before = collect(sources::cursor_messages, path);
    {
        wendlow::fixtures::FixtureDb db(path);
        db.exec(
            "UPDATE ItemTable SET value = replace(value, '615db983-baa2-4d43-833d-bd8f251dca41', "
            "'828bce93-392e-4418-ab0f-2e11ec18e1ce') WHERE key = 'composer.composerData'");
    }
    const std::vector<ThreadMessage> after = collect(sources::cursor_messages, path);
    ASSERT_EQ(after.size(), before.size());
    std::set<std::string> keys;
    for (const ThreadMessage& record : after) keys.insert(record.doc_key());
    EXPECT_EQ(keys.size(), after.size());
    EXPECT_TRUE(records_match(
        {after[0], after[1]}, {"thread_id", "message_id", "text"},
        {{"090e988a-b2e3-4fcc-84e0-62a9401ae6ea", "828bce93-392e-4418-ab0f-2e11ec18e1ce", before[0].text},
         {"090e988a-b2e3-4fcc-84e0-62a9401ae6ea",
          "828bce93-392e-4418-ab0f-2e11ec18e1ce:090e988a-b2e3-4fcc-84e0-62a9401ae6ea:2", before[1].text}}));
}

// The real Go OpenCode database in its project's .opencode folder is the
// source opencode-go, no longer Crush's.
TEST(ReaderRulesRealSamples, GoOpenCodeStoreUnderItsOwnName) {
    REQUIRE_REAL_SAMPLES();
    TempDir dir;
    const std::string path =
        place(dir, "opencode-go/invadergame.opencode.db", "invadergame/.opencode/opencode.db");
    const std::vector<std::string> projects = {dir.path("invadergame")};
    EXPECT_EQ(sources::source_paths("opencode-go", dir.path("h"), wendlow::paths::Environment{},
                                    wendlow::paths::host_path_style(), projects),
              std::vector<std::string>{path});
    EXPECT_TRUE(sources::source_paths("crush", dir.path("h"), wendlow::paths::Environment{},
                                      wendlow::paths::host_path_style(), projects)
                    .empty());
    const std::vector<ThreadMessage> records = through_catalogue("opencode-go", path);
    ASSERT_EQ(records.size(), 23u);
    for (const ThreadMessage& record : records) {
        EXPECT_EQ(record.source, "opencode-go");
        EXPECT_EQ(record.cwd, dir.path("invadergame"));
    }
}

// A real Cline CLI session, its prompts wrapped as Cline CLI 3.x wraps them:
// the records are those of the unwrapped session.
TEST(ReaderRulesRealSamples, ClineCliPromptsWrappedAsVersionThreeWrapsThem) {
    REQUIRE_REAL_SAMPLES();
    TempDir dir;
    const std::string id = "1784094124598_rruoq";
    place(dir, "cline/cline-sdk-fixture-session_session.json", "sessions/" + id + "/" + id + ".json");
    const std::string plain = place(dir, "cline/cline-sdk-fixture-session_session.messages.json",
                                    "sessions/" + id + "/" + id + ".messages.json");
    const std::vector<ThreadMessage> expected = collect(sources::cline_messages, plain);
    Json document = parse_json(TempDir::read_all(plain));
    std::size_t wrapped = 0;
    for (Json& message : document.find("messages")->items) {
        if (message.find("role")->text != "user") continue;
        for (Json& part : message.find("content")->items) {
            Json* type = part.find("type");
            if (type == nullptr || type->text != "text") continue;
            Json* text = part.find("text");
            text->text = "<user_input mode=\"act\">" + text->text + "</user_input>";
            ++wrapped;
        }
    }
    ASSERT_GE(wrapped, 1u);
    dir.write("sessions/" + id + "/" + id + ".messages.json", to_json_line(document));
    const std::vector<ThreadMessage> records = collect(sources::cline_messages, plain);
    ASSERT_EQ(records.size(), expected.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].text, expected[i].text) << i;
        EXPECT_EQ(records[i].title, expected[i].title) << i;
    }
}

// The real Copilot CLI session, its workspace named as 1.0.59 and later name
// it (`name:`, no `summary:`): the name is the title.
TEST(ReaderRulesRealSamples, CopilotWorkspaceNamedByName) {
    REQUIRE_REAL_SAMPLES();
    TempDir dir;
    const std::string folder = ".copilot/session-state/e6740cf0-124d-4bd9-b2e6-1e0b1f96ab6f/";
    std::string workspace =
        TempDir::read_all(real_sample("copilot-cli/little-hou-claw.e6740cf0.workspace.yaml"));
    workspace =
        workspace.substr(0, workspace.find("summary: |-")) + "name: Summarise the video into result.md\n";
    dir.write(folder + "workspace.yaml", workspace);
    const std::string events =
        place(dir, "copilot-cli/little-hou-claw.e6740cf0.events.jsonl", folder + "events.jsonl");
    const std::vector<ThreadMessage> records = collect(sources::copilot_messages, events);
    ASSERT_EQ(records.size(), 10u);
    for (const ThreadMessage& record : records) EXPECT_EQ(record.title, "Summarise the video into result.md");
}

}  // namespace

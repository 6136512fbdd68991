// `show`, `export` and read_session on hostile copies of the real samples:
// every stored message appears once, in conversation order, masked as search
// masks it and labelled by its kind; a planted credential and planted markup
// never come out as they went in.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "../support/real_samples.hpp"
#include "harness.hpp"
#include "json/json.hpp"
#include "mcp/tools.hpp"
#include "models/message_kind.hpp"
#include "present/redaction.hpp"

namespace {

using namespace wendlow::testing;
namespace fs = std::filesystem;
using wendlow::json::Json;

constexpr const char* KEY = "ghp_R8xTq2LmVz7KpW4nYb9sHd3JcF6aGe1uQo5i";

std::string planted_rows() {
    // A tool result holding the credential and markup, then a typed message.
    return std::string(R"({"type": "user", "sessionId": "planted-0001", "cwd": "/work/x", "uuid": "p1", )") +
           R"("timestamp": "2026-05-01T00:00:01Z", "message": {"role": "user", "content": [{"type": "tool_result", )" +
           R"("tool_use_id": "t9", "content": "token )" + KEY +
           R"( <script>document.title='pwned'</script> <img src=x onerror=alert(1)>"}]}})" + "\n" +
           R"({"type": "user", "sessionId": "planted-0001", "cwd": "/work/x", "uuid": "p2", )" +
           R"("timestamp": "2026-05-01T00:00:02Z", "message": {"role": "user", "content": "use )" + KEY +
           R"( now"}})" + "\n";
}

class RealSamples : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_REAL_SAMPLES();
        const std::string samples = wendlow::testing::real_samples_root();
        const fs::path root(samples);
        const fs::path projects = box.path("home/.claude/projects/real");
        fs::create_directories(projects);
        for (const char* folder : {"claude/claude-code-viewer", "claude/git-ai", "claude/spotter"}) {
            for (const auto& entry : fs::directory_iterator(root / folder))
                fs::copy_file(entry.path(), projects / (std::string(fs::path(folder).filename()) + "-" +
                                                        entry.path().filename().string()));
        }
        box.write_file("home/.claude/projects/real/planted-0001.jsonl", planted_rows());
        const fs::path codex = box.path("home/.codex/sessions/2025/01/01");
        fs::create_directories(codex);
        int n = 0;
        for (const auto& entry : fs::directory_iterator(root / "codex"))
            fs::copy_file(entry.path(),
                          codex / ("rollout-2025-01-01T00-00-0" + std::to_string(n++) + "-x.jsonl"));
        const fs::path cursor = box.path("home/.config/Cursor/User/workspaceStorage/ab12");
        fs::create_directories(cursor);
        fs::copy_file(root / "cursor" / "state.vscdb", cursor / "state.vscdb");
        db = box.path("index.sqlite");
        const RunResult refresh = box.run({"--db", db, "refresh", "--home", box.home(), "--source", "claude",
                                           "--source", "codex", "--source", "cursor"});
        ASSERT_EQ(refresh.status, 0) << refresh.out << refresh.err;
    }

    Sandbox box;
    std::string db;
};

struct Expected {
    std::string role, kind, text;
};

std::vector<Expected> stored_session(const std::string& db, const std::string& source,
                                     const std::string& thread) {
    std::vector<Expected> rows;
    for (const auto& row :
         sql_rows(db, "SELECT role, metadata_json, text FROM messages WHERE source = '" + source +
                          "' AND thread_id = '" + thread + "' ORDER BY timestamp, id")) {
        rows.push_back({row[0],
                        std::string(wendlow::models::kind_key(wendlow::models::message_kind(row[0], row[1]))),
                        wendlow::present::redact_secrets(row[2])});
    }
    return rows;
}

std::vector<Expected> from_json_messages(const std::vector<Json>& messages) {
    std::vector<Expected> out;
    for (const Json& m : messages)
        out.push_back({m.find("role")->text, m.find("kind")->text, m.find("text")->text});
    return out;
}

// The lines of a Markdown document outside its fenced code blocks, less the
// <details> and <summary> lines of its own: where markup would take effect.
std::vector<std::string> markdown_outside_fences(const std::string& document) {
    std::vector<std::string> outside;
    std::string fence;
    for (const std::string& line : lines(document)) {
        if (!fence.empty()) {
            if (line == fence) fence.clear();
            continue;
        }
        if (line.rfind("```", 0) == 0) {
            fence = line.substr(0, line.find_first_not_of('`'));
            continue;
        }
        if (line == "<details>" || line == "</details>") continue;
        if (line.rfind("<summary>", 0) == 0 && line.size() >= 10 &&
            line.substr(line.size() - 10) == "</summary>") {
            outside.push_back(line.substr(9, line.size() - 19));
            continue;
        }
        outside.push_back(line);
    }
    return outside;
}

bool operator==(const Expected& a, const Expected& b) {
    return a.role == b.role && a.kind == b.kind && a.text == b.text;
}

TEST_F(RealSamples, EveryStoredMessageAppearsOnceInOrderMaskedInEveryOutput) {
    const auto sessions =
        sql_rows(db, "SELECT DISTINCT source, thread_id FROM messages ORDER BY source, thread_id");
    ASSERT_GT(sessions.size(), 20u);
    const wendlow::mcp::ServerOptions options{db, box.path("config/sources.json"), box.home()};
    const auto tools = wendlow::mcp::wendlow_tools(options);
    const auto& read_session =
        *std::find_if(tools.begin(), tools.end(), [](const auto& t) { return t.name == "read_session"; });
    std::size_t tool_traffic = 0;
    for (const auto& session : sessions) {
        const std::string id = session[0] + ":" + session[1];
        const std::vector<Expected> expected = stored_session(db, session[0], session[1]);
        for (const Expected& e : expected) tool_traffic += e.kind.rfind("tool", 0) == 0;

        const RunResult show = box.run({"--db", db, "show", id, "--json"});
        ASSERT_EQ(show.status, 0) << id << show.err;
        EXPECT_EQ(show.out.find('\x1b'), std::string::npos) << id;
        std::vector<Json> shown;
        for (const std::string& line : lines(show.out)) shown.push_back(wendlow::json::parse_json(line));
        EXPECT_TRUE(from_json_messages(shown) == expected) << id;

        const RunResult plain = box.run({"--db", db, "show", id});
        EXPECT_EQ(plain.status, 0) << id;
        EXPECT_EQ(plain.out.find('\x1b'), std::string::npos) << id;

        const RunResult exported = box.run({"--db", db, "export", id, "--format", "json"});
        ASSERT_EQ(exported.status, 0) << id;
        const Json document = wendlow::json::parse_json(exported.out);
        EXPECT_TRUE(from_json_messages(document.find("messages")->items) == expected) << id;

        std::vector<Json> paged;
        std::optional<std::int64_t> offset = 0;
        while (offset) {
            const Json page = read_session
                                  .run(wendlow::json::parse_json(R"({"result_id": ")" + id +
                                                                 R"(", "limit": 7, "offset": )" +
                                                                 std::to_string(*offset) + "}"))
                                  .structured;
            for (const Json& m : page.find("messages")->items) paged.push_back(m);
            offset =
                page.find("next_offset")->is_null() ? std::nullopt : page.find("next_offset")->as_int64();
        }
        EXPECT_TRUE(from_json_messages(paged) == expected) << id;

        const RunResult html = box.run({"--db", db, "export", id, "--format", "html"});
        EXPECT_EQ(html.status, 0) << id;
        EXPECT_EQ(html.out.find(KEY), std::string::npos) << id;
        EXPECT_EQ(html.out.find("<script"), std::string::npos) << id;
        EXPECT_EQ(html.out.find("<img"), std::string::npos) << id;
        const RunResult markdown = box.run({"--db", db, "export", id, "--format", "markdown"});
        EXPECT_EQ(markdown.status, 0) << id;
        EXPECT_EQ(markdown.out.find(KEY), std::string::npos) << id;
        for (const std::string& line : markdown_outside_fences(markdown.out))
            EXPECT_EQ(line.find('<'), std::string::npos) << id << ": " << line;
        for (const std::string* out : {&show.out, &plain.out, &exported.out})
            EXPECT_EQ(out->find(KEY), std::string::npos) << id;
    }
    // The real Claude Code samples hold tool calls and results, and the store marks them.
    EXPECT_GT(tool_traffic, 20u);

    const RunResult planted = box.run({"--db", db, "show", "planted"});
    EXPECT_EQ(planted.status, 0);
    EXPECT_NE(
        planted.out.find("[1] tool result  2026-05-01T00:00:01Z\n  t9 token \u2039redacted\u203a <script>"),
        std::string::npos)
        << planted.out;
    const RunResult brief = box.run({"--db", db, "brief", "planted"});
    EXPECT_NE(brief.out.find("\nlast user: use \u2039redacted\u203a now\n"), std::string::npos) << brief.out;
}

}  // namespace

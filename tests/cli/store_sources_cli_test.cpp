// The database and whole-file stores of Crush, Goose, Kilo, Cline, Roo Code,
// Aider and Zed, end to end: a home holding them is refreshed, each is
// searched on its own and resumed where the agent can resume; the stores that
// live inside a project are found through the folder an indexed session of
// another agent ran in; and a refresh writes nothing beside any store.

#include <gtest/gtest.h>
#include <zstd.h>

#include <filesystem>

#include "../fixtures/agent_db_stores.hpp"
#include "harness.hpp"
#include "json/json.hpp"

namespace {

using wendlow::fixtures::Blob;
using wendlow::fixtures::FixtureDb;
using wendlow::json::parse_json;
using wendlow::testing::lines;
using wendlow::testing::Sandbox;
namespace fx = wendlow::fixtures;
namespace fs = std::filesystem;

std::string zstd(const std::string& plain) {
    std::string out(ZSTD_compressBound(plain.size()), '\0');
    out.resize(ZSTD_compress(out.data(), out.size(), plain.data(), plain.size(), 3));
    return out;
}

std::string made_dir(const Sandbox& box, const std::string& relative) {
    fs::create_directories(box.path(relative));
    return box.path(relative);
}

// One session per store, each with a word of its own ("crushword", ...), and
// a Codex session that ran in the project holding the Crush and Aider stores.
void write_store_sources(const Sandbox& box) {
    const std::string project = box.path("proj");
    box.write_file(
        "home/.codex/sessions/c1.jsonl",
        R"({"type":"session_meta","payload":{"id":"c1","cwd":")" + project +
            R"("}})"
            "\n"
            R"({"type":"response_item","payload":{"type":"message","role":"user","content":"codexword"}})"
            "\n");
    {
        FixtureDb db(made_dir(box, "proj/.crush") + "/crush.db");
        fx::create_crush_schema(db);
        fx::add_crush_session(db, "S1", "Crush session");
        fx::add_crush_message(db, "m1", "S1", "user", R"([{"type":"text","data":{"text":"crushword here"}}])",
                              1754457380);
    }
    box.write_file("proj/.aider.chat.history.md",
                   "# aider chat started at 2025-05-04 17:02:36\n\n#### aiderword please\n\nDone.\n");
    {
        FixtureDb db(made_dir(box, "home/.local/share/goose/sessions") + "/sessions.db");
        fx::create_goose_schema(db);
        db.exec(
            "insert into sessions (id, name, working_dir) values ('20251202_1', 'Goose chat', '/w/goose');"
            "insert into messages (session_id, role, content_json, created_timestamp) values "
            "('20251202_1', 'user', '[{\"type\":\"text\",\"text\":\"gooseword\"}]', 1764694735)");
    }
    {
        FixtureDb db(made_dir(box, "home/.local/share/kilo") + "/kilo.db");
        fx::create_opencode_current_schema(db);
        fx::add_opencode_session(db, "ses_k", "/w/kilo", "Kilo chat");
        fx::add_opencode_message(db, "msg_k", "ses_k", 1700000000000, R"({"role": "user"})");
        fx::add_opencode_part(db, "prt_k", "msg_k", "ses_k", 1700000000123,
                              R"({"type": "text", "text": "kiloword"})");
    }
    const std::string storage = "home/.config/Code/User/globalStorage/";
    box.write_file(
        storage + "saoudrizwan.claude-dev/tasks/1700000000000/api_conversation_history.json",
        R"([{"role": "user", "content": [{"type": "text", "text": "<task>clinetaskword</task>"}]}])");
    box.write_file(
        storage + "saoudrizwan.claude-dev/state/taskHistory.json",
        R"([{"id": "1700000000000", "task": "clinetaskword", "cwdOnTaskInitialization": "/w/cline"}])");
    box.write_file("home/.cline/data/sessions/17_ab/17_ab.json",
                   R"({"session_id": "17_ab", "cwd": "/w/clicli"})");
    box.write_file(
        "home/.cline/data/sessions/17_ab/17_ab.messages.json",
        R"({"messages": [{"role": "user", "content": [{"type": "text", "text": "clinecliword"}]}]})");
    box.write_file(storage + "rooveterinaryinc.roo-cline/tasks/r-1/api_conversation_history.json",
                   R"([{"role": "user", "content": "<task>rooword</task>"}])");
    {
        FixtureDb db(made_dir(box, "home/.local/share/zed/threads") + "/threads.db");
        fx::create_zed_schema(db);
        db.run(
            "insert into threads (id, summary, updated_at, data_type, data, folder_paths) values (?, ?, ?, "
            "?, ?, ?)",
            {std::string("T-z"), std::string("Zed chat"), std::string("2025-09-01T10:00:00Z"),
             std::string("zstd"),
             Blob{zstd(R"({"messages": [{"User": {"id": "u-z", "content": [{"Text": "zedword"}]}}]})")},
             std::string("/w/zed")});
    }
}

// Every file below a folder with its bytes.
std::vector<std::pair<std::string, std::string>> tree(const std::string& root) {
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        files.emplace_back(entry.path().string(), wendlow::testing::read_file(entry.path().string()));
    }
    std::sort(files.begin(), files.end());
    return files;
}

TEST(StoreSources, RefreshedSearchedOneByOneAndResumed) {
    Sandbox box;
    write_store_sources(box);
    const auto home_before = tree(box.home());
    const auto project_before = tree(box.path("proj"));
    const std::string db = box.path("index.sqlite");
    auto refreshed = box.run({"--db", db, "refresh", "--home", box.home()});
    ASSERT_EQ(refreshed.status, 0) << refreshed.err;
    EXPECT_EQ(tree(box.home()), home_before);
    EXPECT_EQ(tree(box.path("proj")), project_before);

    struct Case {
        const char* source;
        const char* word;
        std::string session;
        std::string resume;  // "" for none
    };
    const std::string project = box.path("proj");
    const Case cases[] = {
        {"crush", "crushword", "S1", "cd " + project + " && crush -s S1"},
        {"goose", "gooseword", "20251202_1", ""},
        {"kilo", "kiloword", "ses_k", ""},
        {"cline", "clinetaskword", "1700000000000", ""},
        {"cline", "clinecliword", "17_ab", "cd /w/clicli && cline --id 17_ab"},
        {"roo", "rooword", "r-1", ""},
        {"aider", "aiderword", "", ""},
        {"zed", "zedword", "T-z", ""},
    };
    for (const Case& c : cases) {
        auto r = box.run({"--db", db, "search", "--json", "--no-bootstrap", "--source", c.source, c.word});
        ASSERT_EQ(r.status, 0) << c.source << r.err;
        const auto out = lines(r.out);
        ASSERT_EQ(out.size(), 1u) << c.source << r.out;
        const auto result = parse_json(out[0]);
        EXPECT_EQ(result.find("source")->text, c.source);
        const std::string session = result.find("session_id")->text;
        if (!c.session.empty()) {
            EXPECT_EQ(session, c.session) << c.source;
        }
        auto resume = box.run({"--db", db, "resume", std::string(c.source) + ":" + session});
        if (!c.resume.empty()) {
            EXPECT_EQ(resume.status, 0) << c.source;
            EXPECT_EQ(resume.out, c.resume + "\n");
        } else {
            EXPECT_EQ(resume.status, 1) << c.source << resume.out;
        }
    }
}

// Without the Codex session nothing names the project, and Crush lists no
// projects: its store and Aider's are not found until a refresh is pointed
// at the folder.
TEST(StoreSources, ProjectStoresNeedAFolderThatSomethingNames) {
    Sandbox box;
    write_store_sources(box);
    fs::remove(box.path("home/.codex/sessions/c1.jsonl"));
    const std::string db = box.path("index.sqlite");
    ASSERT_EQ(box.run({"--db", db, "refresh", "--home", box.home(), "--source", "crush", "--source", "aider"})
                  .status,
              0);
    EXPECT_EQ(box.run({"--db", db, "search", "--json", "--no-bootstrap", "crushword"}).out, "");

    // A folder given with --include is looked in; the sessions found there
    // name it, so later refreshes keep looking in it without the option.
    ASSERT_EQ(box.run({"--db", db, "refresh", "--home", box.home(), "--source", "aider", "--include",
                       box.path("proj")})
                  .status,
              0);
    EXPECT_EQ(lines(box.run({"--db", db, "search", "--json", "--no-bootstrap", "aiderword"}).out).size(), 1u);
    ASSERT_EQ(box.run({"--db", db, "refresh", "--home", box.home(), "--source", "crush"}).status, 0);
    EXPECT_EQ(lines(box.run({"--db", db, "search", "--json", "--no-bootstrap", "crushword"}).out).size(), 1u);
}

TEST(StoreSources, CrushListsItsOwnProjects) {
    Sandbox box;
    write_store_sources(box);
    fs::remove(box.path("home/.codex/sessions/c1.jsonl"));
    const std::string db = box.path("index.sqlite");
    // Crush's own project list names it.
    box.write_file("data/crush/projects.json",
                   R"({"projects": [{"path": ")" + box.path("proj") + R"(", "data_dir": ".crush"}]})");
    ASSERT_EQ(box.run({"--db", db, "refresh", "--home", box.home(), "--source", "crush"}).status, 0);
    EXPECT_EQ(lines(box.run({"--db", db, "search", "--json", "--no-bootstrap", "crushword"}).out).size(), 1u);
}

}  // namespace

// The database and whole-file stores of Crush, Goose, Kilo, Cline, Roo Code,
// Aider and Zed, end to end: a home holding them is refreshed, each is
// searched on its own and resumed where the agent can resume; the stores that
// live inside a project are found through the folder an indexed session of
// another agent ran in; a refresh writes nothing beside any store; and a home
// holding all twenty sources gives each its own session.

#include <gtest/gtest.h>

#include <filesystem>

#include "../fixtures/agent_db_stores.hpp"
#include "harness.hpp"
#include "json/json.hpp"
#include "later_agent_stores.hpp"

namespace {

using wendlow::fixtures::FixtureDb;
using wendlow::json::parse_json;
using wendlow::testing::lines;
using wendlow::testing::Sandbox;
using wendlow::testing::write_agent_stores;
using wendlow::testing::write_store_sources;
namespace fx = wendlow::fixtures;
namespace fs = std::filesystem;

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

// A session's folder is its first message's: a folder that only a later
// message of a session names is not looked in, however cheaply the refresh
// tells which folders hold a store, and it is once a session starts there.
TEST(StoreSources, OnlyASessionsFirstFolderIsLookedIn) {
    Sandbox box;
    box.write_file("later/.aider.chat.history.md",
                   "# aider chat started at 2025-05-04 17:02:36\n\n#### aiderword please\n\nDone.\n");
    auto line = [&](const char* session, const std::string& cwd, const char* uuid) {
        return std::string(R"({"sessionId":")") + session + R"(","cwd":")" + cwd +
               R"(","type":"user","message":{"role":"user","content":"hello"},"uuid":")" + uuid + "\"}\n";
    };
    box.write_file("home/.claude/projects/p/a.jsonl",
                   line("A", box.path("first"), "u1") + line("A", box.path("later"), "u2"));
    const std::string db = box.path("index.sqlite");
    const std::vector<std::string> refresh = {"--db",     db,       "refresh",  "--home", box.home(),
                                              "--source", "claude", "--source", "aider"};
    ASSERT_EQ(box.run(refresh).status, 0);
    EXPECT_EQ(box.run({"--db", db, "search", "--json", "--no-bootstrap", "aiderword"}).out, "");

    box.write_file("home/.claude/projects/p/b.jsonl", line("B", box.path("later"), "u3"));
    ASSERT_EQ(box.run(refresh).status, 0);
    EXPECT_EQ(lines(box.run({"--db", db, "search", "--json", "--no-bootstrap", "aiderword"}).out).size(), 1u);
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

namespace {

// The first eight, one small session each with a word of its own.
void write_first_eight(const Sandbox& box) {
    box.write_file(
        "home/.claude/projects/p/cl-1.jsonl",
        R"({"type":"user","sessionId":"cl-1","cwd":"/w/cl","message":{"role":"user","content":"claudeword"}})"
        "\n");
    {
        FixtureDb db(made_dir(box, "home/.config/Cursor/User/globalStorage") + "/state.vscdb");
        fx::create_cursor_tables(db, true, false);
        fx::put_kv(db, "cursorDiskKV", std::string("bubbleId:C1:B1"),
                   std::string(R"({"text": "cursorword here", "type": 1})"));
    }
    for (const auto& [folder, word] :
         {std::pair{".pi/agent/sessions/w", "piword"}, std::pair{".omp/agent/sessions/w", "ompword"},
          std::pair{".factory/sessions", "droidword"}}) {
        box.write_file(std::string("home/") + folder + "/" + word + ".jsonl",
                       R"({"type":"session","id":")" + std::string(word) +
                           R"(-1","cwd":"/w/a"})"
                           "\n"
                           R"({"type":"message","id":"m1","message":{"role":"user","content":")" +
                           word +
                           R"("}})"
                           "\n");
    }
    box.write_file("home/.local/share/amp/history.jsonl", R"({"text":"amphistoryword","cwd":"/w/amp"})"
                                                          "\n");
    {
        FixtureDb db(made_dir(box, "home/.local/share/opencode") + "/opencode.db");
        fx::create_opencode_current_schema(db);
        fx::add_opencode_session(db, "ses_o", "/w/oc", "OpenCode chat");
        fx::add_opencode_message(db, "msg_o", "ses_o", 1700000000000, R"({"role": "user"})");
        fx::add_opencode_part(db, "prt_o", "msg_o", "ses_o", 1700000000123,
                              R"({"type": "text", "text": "opencodeword"})");
    }
}

TEST(StoreSources, AHomeWithAllTwentySources) {
    Sandbox box;
    write_first_eight(box);
    write_agent_stores(box);
    write_store_sources(box);
    const std::string db = box.path("index.sqlite");
    auto refreshed = box.run({"--db", db, "refresh", "--home", box.home()});
    ASSERT_EQ(refreshed.status, 0) << refreshed.err;
    const std::pair<const char*, const char*> cases[] = {
        {"codex", "codexword"},    {"claude", "claudeword"},     {"cursor", "cursorword"},
        {"pi", "piword"},          {"omp", "ompword"},           {"amp", "amphistoryword"},
        {"droid", "droidword"},    {"opencode", "opencodeword"}, {"copilot", "copilotword"},
        {"gemini", "geminiword"},  {"qwen", "qwenword"},         {"kimi", "kimiword"},
        {"crush", "crushword"},    {"goose", "gooseword"},       {"kilo", "kiloword"},
        {"cline", "clinecliword"}, {"roo", "rooword"},           {"continue", "continueword"},
        {"aider", "aiderword"},    {"zed", "zedword"},
    };
    for (const auto& [source, word] : cases) {
        auto r = box.run({"--db", db, "search", "--json", "--no-bootstrap", "--source", source, word});
        ASSERT_EQ(r.status, 0) << source << r.err;
        const auto out = lines(r.out);
        ASSERT_EQ(out.size(), 1u) << source << r.out;
        EXPECT_EQ(parse_json(out[0]).find("source")->text, source);
        // Each word is found in its own source only.
        EXPECT_EQ(lines(box.run({"--db", db, "search", "--json", "--no-bootstrap", word}).out).size(), 1u)
            << word;
    }
    auto resumed = box.run({"--db", db, "resume", "opencode:ses_o"});
    EXPECT_EQ(resumed.out, "cd /w/oc && opencode --session ses_o\n");
}

}  // namespace

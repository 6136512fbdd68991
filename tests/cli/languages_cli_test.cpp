// Searching in other languages from the command line and the tool server:
// words of every script found by their own form, folded as the index folds
// them; the Chinese real sample found by its first sentence.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "../support/real_samples.hpp"
#include "harness.hpp"
#include "json/json.hpp"
#include "refresh_fixtures.hpp"

namespace fs = std::filesystem;
using wendlow::json::Json;
using wendlow::testing::RunResult;
using wendlow::testing::Sandbox;
using wendlow::testing::write_codex_session;

namespace {

// Builds sandboxed homes, indexes them with `refresh`, and checks which session `search --json`
// puts first for words in several scripts. A run's output goes through results, which parses one
// JSON object per line, and result_sessions, which keeps the session ids in ranked order.
// ScriptsHome has finished its refresh by the time its constructor ends, so a test can search at
// once. The real-sample test fills a Sandbox of its own, and the last test puts the same kind of
// queries to the tool server as JSON-RPC lines.
Json parse(const std::string& text) { return wendlow::json::parse_json(text); }

// The results of a `search --json` run, one JSON line each, in order.
std::vector<Json> results(const RunResult& r) {
    std::vector<Json> out;
    for (const std::string& line : wendlow::testing::lines(r.out)) out.push_back(parse(line));
    return out;
}

// Order and duplicates are kept: a session listed twice gives its id twice, and front() is the
// best-ranked one.
std::vector<std::string> result_sessions(const RunResult& r) {
    std::vector<std::string> ids;
    for (const Json& result : results(r)) ids.push_back(result.find("session_id")->text);
    return ids;
}

struct ScriptsHome {
    Sandbox box;
    // Initialised from box, so box must stay declared above it.
    std::string db = box.path("db/index.sqlite");
    ScriptsHome() {
        write_codex_session(box, "2024/01/01/rollout-fr.jsonl", "s-french",
                            {"On a bu un café crème ce matin"});
        write_codex_session(box, "2024/01/01/rollout-de.jsonl", "s-german", {"Die Straße war nass"});
        write_codex_session(box, "2024/01/01/rollout-ru.jsonl", "s-russian", {"Произошла ошибка сборки"});
        write_codex_session(box, "2024/01/01/rollout-el.jsonl", "s-greek", {"Ένα λάθος στον κώδικα"});
        write_codex_session(box, "2024/01/01/rollout-ar.jsonl", "s-arabic", {"حدث خطأ في البرنامج"});
        // Competes with the French session: it has "cafe" but nothing like "crème", while the
        // French message has both words.
        write_codex_session(box, "2024/01/01/rollout-en.jsonl", "s-english",
                            {"plain cafe and strasse words"});
        // An EXPECT, because ASSERT macros return from the function and cannot be used in a
        // constructor. A failed refresh is reported here and the test still goes on.
        EXPECT_EQ(box.run({"--db", db, "refresh", "--home", box.home(), "--source", "codex"}).status, 0);
    }
    RunResult search(const std::string& query) const {
        return box.run({"--db", db, "search", query, "--home", box.home(), "--json"});
    }
};

}  // namespace

TEST(SearchLanguages, EveryScriptFindsItsSessionFirst) {
    ScriptsHome home;
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"café crème", "s-french"}, {"CAFÉ CRÈME", "s-french"},     {"Straße nass", "s-german"},
        {"ошибка", "s-russian"},    {"ОШИБКА", "s-russian"},        {"λάθος", "s-greek"},
        {"خطأ", "s-arabic"},        {"ошибкa сборки", "s-russian"},
    };
    for (const auto& [query, session] : cases) {
        const RunResult r = home.search(query);
        // A failed ASSERT leaves the whole test, so later cases are not tried; the streamed query
        // tells which case it was.
        ASSERT_EQ(r.status, 0) << query << "\n" << r.err;
        const std::vector<std::string> ids = result_sessions(r);
        ASSERT_FALSE(ids.empty()) << query << "\n" << r.out;
        // Only the first place is fixed. Other sessions may follow, such as the English one for a
        // folded "café".
        EXPECT_EQ(ids.front(), session) << query;
    }
}

// The query "café" once searched "caf" and found unrelated sessions; it now
// finds "café" and, folded as the index folds it, "cafe".
TEST(SearchLanguages, AnAccentedWordIsNotCutAtItsAccent) {
    ScriptsHome home;
    const std::vector<std::string> ids = result_sessions(home.search("café"));
    // The count is checked besides the set below, because a set would hide a session listed twice.
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()),
              (std::set<std::string>{"s-french", "s-english"}));
}

TEST(SearchLanguages, TheChineseRealSampleIsFoundByItsFirstSentence) {
    REQUIRE_REAL_SAMPLES();
    const std::string samples = wendlow::testing::real_samples_root();
    Sandbox box;
    const std::string db = box.path("db/index.sqlite");
    const std::string name = "rollout-2025-12-10-019b06aa-d59e-79a1-8d46-96c7c5dd63ca.extracted.jsonl";
    const std::string target = box.path("home/.codex/sessions/2025/12/10/" + name);
    // copy_file does not create missing folders, so the dated folder has to exist first.
    fs::create_directories(fs::path(target).parent_path());
    fs::copy_file(fs::path(samples) / "codex" / name, target);
    ASSERT_EQ(box.run({"--db", db, "refresh", "--home", box.home(), "--source", "codex"}).status, 0);
    // The query is one run of characters with no spaces to split it into words.
    const RunResult r = box.run({"--db", db, "search", "你好你是什么模型", "--home", box.home(), "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<Json> found = results(r);
    ASSERT_FALSE(found.empty()) << r.out;
    EXPECT_NE(found.front().find("source_path")->text.find("019b06aa"), std::string::npos);
}

// The tool server once refused any query without ASCII letters ("give at
// least one word of letters or digits"); words of any script now count.
TEST(SearchLanguages, TheToolServerTakesWordsOfEveryScript) {
    ScriptsHome home;
    const std::string initialize =
        R"({"jsonrpc": "2.0", "id": 0, "method": "initialize", "params": {"protocolVersion": "2025-06-18", )"
        R"("capabilities": {}, "clientInfo": {"name": "test", "version": "1"}}})";
    // The query is pasted into the JSON unescaped, so it must hold no quotes or backslashes.
    const auto call = [](int id, const std::string& query) {
        return R"({"jsonrpc": "2.0", "id": )" + std::to_string(id) +
               R"(, "method": "tools/call", "params": {"name": "search", "arguments": {"query": ")" + query +
               R"("}}})";
    };
    wendlow::testing::RunOptions options;
    // The ids 0, 1 and 2 follow the order of the lines, so out[n] answers id n. The last query is
    // only a dash and an ellipsis and holds no word.
    options.stdin_text = initialize + "\n" + call(1, "ошибка") + "\n" + call(2, "—…") + "\n";
    const RunResult r =
        wendlow::testing::run_process(WENDLOW_MCP_BINARY, {"--db", home.db}, home.box.environment(), options);
    const std::vector<std::string> out = wendlow::testing::lines(r.out);
    ASSERT_EQ(out.size(), 3u) << r.out << r.err;
    const Json found = parse(out[1]);
    // A tool's refusal is an ordinary result with isError set, not a JSON-RPC error, so both
    // replies are read through "result".
    ASSERT_FALSE(found.find("result")->find("isError")->boolean) << out[1];
    EXPECT_NE(out[1].find("s-russian"), std::string::npos) << out[1];
    const Json refused = parse(out[2]);
    EXPECT_TRUE(refused.find("result")->find("isError")->boolean);
    EXPECT_NE(out[2].find("give at least one word of letters or digits"), std::string::npos);
}

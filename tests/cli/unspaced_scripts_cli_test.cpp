// Words of scripts written without spaces (Chinese, Japanese, Korean, Thai)
// found inside longer runs of such characters, and the table that finds them:
// empty on an English index, filled once on an index made before it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../support/real_samples.hpp"
#include "harness.hpp"
#include "json/json.hpp"
#include "refresh_fixtures.hpp"
#include "sqlite/connection.hpp"

namespace fs = std::filesystem;
using wendlow::json::Json;
using wendlow::testing::RunResult;
using wendlow::testing::Sandbox;
using wendlow::testing::write_codex_session;

namespace {

std::vector<Json> results(const RunResult& r) {
    std::vector<Json> out;
    for (const std::string& line : wendlow::testing::lines(r.out))
        out.push_back(wendlow::json::parse_json(line));
    return out;
}

// The best snippet of a result, empty when it has none.
std::string first_snippet(const Json& result) {
    const Json* snippets = result.find("best_snippets");
    if (snippets == nullptr || snippets->items.empty()) return {};
    const Json* snippet = snippets->items.front().find("snippet");
    return snippet == nullptr ? std::string() : snippet->text;
}

std::int64_t count_rows(const std::string& db_path, const std::string& sql) {
    wendlow::sqlite::Database db(db_path, wendlow::sqlite::OpenMode::ReadWriteCreate);
    wendlow::sqlite::Statement st(db, sql);
    return st.step() ? st.integer(0) : -1;
}

struct UnspacedHome {
    Sandbox box;
    std::string db = box.path("db/index.sqlite");
    UnspacedHome() {
        write_codex_session(box, "2024/01/01/rollout-zh.jsonl", "s-chinese",
                            {"我们今天修复了数据库连接的错误"});
        write_codex_session(box, "2024/01/01/rollout-ja.jsonl", "s-japanese",
                            {"昨日サーバーのエラーを直しました"});
        write_codex_session(box, "2024/01/01/rollout-ko.jsonl", "s-korean",
                            {"서버에서데이터베이스오류가발생했습니다"});
        write_codex_session(box, "2024/01/01/rollout-th.jsonl", "s-thai", {"เซิร์ฟเวอร์มีข้อผิดพลาดเมื่อวาน"});
        write_codex_session(box, "2024/01/01/rollout-en.jsonl", "s-english",
                            {"the database connection failed"});
        EXPECT_EQ(box.run({"--db", db, "refresh", "--home", box.home(), "--source", "codex"}).status, 0);
    }
    RunResult search(const std::string& query) const {
        return box.run({"--db", db, "search", query, "--home", box.home(), "--json"});
    }
};

}  // namespace

TEST(UnspacedScripts, AWordInsideARunFindsItsSessionFirstWithTheWordMarked) {
    UnspacedHome home;
    struct Case {
        std::string query;
        std::string session;
    };
    const std::vector<Case> cases = {
        {"数据库", "s-chinese"},    {"连接", "s-chinese"},    {"修复 错误", "s-chinese"},
        {"サーバー", "s-japanese"}, {"エラー", "s-japanese"}, {"데이터베이스", "s-korean"},
        {"오류", "s-korean"},       {"ข้อผิดพลาด", "s-thai"},   {"数据库连接的错误", "s-chinese"},
    };
    for (const Case& c : cases) {
        const RunResult r = home.search(c.query);
        ASSERT_EQ(r.status, 0) << c.query << "\n" << r.err;
        const std::vector<Json> found = results(r);
        ASSERT_FALSE(found.empty()) << c.query << "\n" << r.out;
        EXPECT_EQ(found.front().find("session_id")->text, c.session) << c.query;
        const std::string first_word = c.query.substr(0, c.query.find(' '));
        EXPECT_NE(first_snippet(found.front()).find("[" + first_word + "]"), std::string::npos)
            << c.query << "\n"
            << r.out;
    }
}

TEST(UnspacedScripts, AWordOfNoRowFindsNothingAndAsciiQueriesStayAsTheyWere) {
    UnspacedHome home;
    EXPECT_TRUE(results(home.search("模型")).empty());
    const std::vector<Json> english = results(home.search("database"));
    ASSERT_EQ(english.size(), 1u);
    EXPECT_EQ(english.front().find("session_id")->text, "s-english");
}

TEST(UnspacedScripts, OnlyRowsWithSuchCharactersEnterTheTable) {
    UnspacedHome home;
    EXPECT_EQ(count_rows(home.db, "select count(*) from messages_unspaced"), 4);

    Sandbox box;
    const std::string db = box.path("db/index.sqlite");
    write_codex_session(box, "2024/01/01/rollout-en.jsonl", "s-english", {"the database connection failed"});
    write_codex_session(box, "2024/01/01/rollout-fr.jsonl", "s-french", {"un café crème, Straße, ошибка"});
    ASSERT_EQ(box.run({"--db", db, "refresh", "--home", box.home(), "--source", "codex"}).status, 0);
    EXPECT_EQ(count_rows(db, "select count(*) from messages_unspaced"), 0);
}

// An index made before the table existed gains it at its next refresh, with
// one line in the report, and never again.
TEST(UnspacedScripts, AnOlderIndexIsFilledOnceWithOneReportLine) {
    UnspacedHome home;
    {
        wendlow::sqlite::Database db(home.db, wendlow::sqlite::OpenMode::ReadWriteCreate);
        db.exec("DROP TABLE messages_unspaced");
    }
    EXPECT_TRUE(results(home.search("连接")).empty());
    const std::vector<std::string> refresh = {"--db",          home.db,    "refresh", "--home",
                                              home.box.home(), "--source", "codex"};
    const RunResult first = home.box.run(refresh);
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_NE(first.out.find("  substring index for scripts without spaces: 4 message(s) added\n"),
              std::string::npos)
        << first.out;
    const RunResult second = home.box.run(refresh);
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.out.find("scripts without spaces"), std::string::npos) << second.out;
    const std::vector<Json> found = results(home.search("连接"));
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found.front().find("session_id")->text, "s-chinese");
}

// A session read again with other text takes its old rows out of the table.
TEST(UnspacedScripts, ARowThatLeavesTheIndexLeavesTheTable) {
    UnspacedHome home;
    write_codex_session(home.box, "2024/01/01/rollout-zh.jsonl", "s-chinese", {"now written in English"});
    ASSERT_EQ(
        home.box.run({"--db", home.db, "refresh", "--home", home.box.home(), "--source", "codex"}).status, 0);
    EXPECT_TRUE(results(home.search("连接")).empty());
    EXPECT_EQ(count_rows(home.db, "select count(*) from messages_unspaced"), 3);
}

TEST(UnspacedScripts, TheChineseRealSampleIsFoundByAWordFromTheMiddleOfASentence) {
    REQUIRE_REAL_SAMPLES();
    const std::string samples = wendlow::testing::real_samples_root();
    Sandbox box;
    const std::string db = box.path("db/index.sqlite");
    const std::string name = "rollout-2025-12-10-019b06aa-d59e-79a1-8d46-96c7c5dd63ca.extracted.jsonl";
    const std::string target = box.path("home/.codex/sessions/2025/12/10/" + name);
    fs::create_directories(fs::path(target).parent_path());
    fs::copy_file(fs::path(samples) / "codex" / name, target);
    ASSERT_EQ(box.run({"--db", db, "refresh", "--home", box.home(), "--source", "codex"}).status, 0);
    for (const std::string query : {"语言", "运行", "你好你是什么模型"}) {
        const RunResult r = box.run({"--db", db, "search", query, "--home", box.home(), "--json"});
        ASSERT_EQ(r.status, 0) << query << "\n" << r.err;
        const std::vector<Json> found = results(r);
        ASSERT_FALSE(found.empty()) << query << "\n" << r.out;
        EXPECT_NE(found.front().find("source_path")->text.find("019b06aa"), std::string::npos) << query;
        EXPECT_NE(first_snippet(found.front()).find("[" + query + "]"), std::string::npos) << query << "\n"
                                                                                           << r.out;
    }
}

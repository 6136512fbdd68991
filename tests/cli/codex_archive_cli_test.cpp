// Codex's archived threads end to end on the real rollout (found through
// WENDLOW_REAL_SAMPLES, skipped when unset), in a Codex folder named by
// $CODEX_HOME: a thread archived and then compressed stays one session with
// its messages once, titled by session_index.jsonl, reopened by its id; a
// compressed file cut short gives one error line and the index keeps what
// it held of it.

#include <gtest/gtest.h>
#include <zstd.h>

#include <cstdlib>
#include <filesystem>

#include "../support/real_samples.hpp"
#include "harness.hpp"
#include "json/json.hpp"

namespace {

using namespace wendlow::testing;
using wendlow::json::parse_json;
namespace fs = std::filesystem;

const std::string ID = "019b06aa-d59e-79a1-8d46-96c7c5dd63ca";
const std::string NAME = "rollout-2025-12-10-" + ID + ".jsonl";
const std::string CWD = "/Users/a1234/Desktop/GithubProjects/AnyCode-Py";

std::string compressed(const std::string& plain) {
    std::string out(ZSTD_compressBound(plain.size()), '\0');
    out.resize(ZSTD_compress(out.data(), out.size(), plain.data(), plain.size(), 3));
    return out;
}

class CodexArchiveCli : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_REAL_SAMPLES();
        const std::string samples = wendlow::testing::real_samples_root();
        rollout = read_file(std::string(samples) + "/codex/rollout-2025-12-10-" + ID + ".extracted.jsonl");
        db = box.path("db/index.sqlite");
        codex = box.path("own-codex");
        // Where Codex would be without $CODEX_HOME: never looked at while it is set.
        box.write_file("home/.codex/sessions/2025/12/10/" + NAME, rollout);
    }

    RunResult run(std::vector<std::string> args) const {
        args.insert(args.begin(), {"--db", db});
        RunOptions options;
        options.env = {{"CODEX_HOME", codex}};
        return box.run(args, options);
    }

    RunResult refresh() const { return run({"refresh", "--home", box.home(), "--source", "codex"}); }

    std::string messages() const {
        return sql_rows(db,
                        "SELECT count(*) || ' ' || count(DISTINCT thread_id) || ' ' || min(path) FROM "
                        "messages WHERE source = 'codex'")[0][0];
    }

    Sandbox box;
    std::string rollout;
    std::string db;
    std::string codex;
};

TEST_F(CodexArchiveCli, AnArchivedThreadStaysOneSessionThroughEveryMove) {
    const std::string live = codex + "/sessions/2025/12/10/" + NAME;
    const std::string archived = codex + "/archived_sessions/" + NAME;
    write_file(live, rollout);
    RunResult first = refresh();
    ASSERT_EQ(first.status, 0) << first.err;
    const std::string count = sql_rows(db, "SELECT count(*) FROM messages")[0][0];
    EXPECT_EQ(messages(), count + " 1 " + live);

    // Archived: moved unchanged.
    fs::create_directories(fs::path(archived).parent_path());
    fs::rename(live, archived);
    write_file(codex + "/session_index.jsonl",
               R"({"id": ")" + ID +
                   R"(", "thread_name": "AnyCode notes", "updated_at": "2025-12-11T00:00:00Z"})"
                   "\n");
    ASSERT_EQ(refresh().status, 0);
    EXPECT_EQ(messages(), count + " 1 " + archived);

    // Compressed a week later: the plain file gives way to <name>.zst.
    write_file(archived + ".zst", compressed(rollout));
    fs::remove(archived);
    RunResult packed = refresh();
    ASSERT_EQ(packed.status, 0) << packed.err;
    EXPECT_EQ(packed.out, "Refreshed " + count + " message(s) into " + db + "\n  codex: " + count + "\n");
    EXPECT_EQ(messages(), count + " 1 " + archived + ".zst");
    EXPECT_EQ(refresh().out,
              "Refreshed 0 message(s) into " + db + "\n  skipped unchanged files: 1 (codex 1)\n");

    const RunResult found = run({"search", "--json", "--home", box.home(), "AnyCode"});
    ASSERT_EQ(found.status, 0) << found.err;
    const auto result = parse_json(lines(found.out).at(0));
    EXPECT_EQ(result.find("session_id")->text, ID);
    EXPECT_EQ(result.find("title")->text, "AnyCode notes");
    EXPECT_EQ(result.find("cwd")->text, CWD);
    EXPECT_EQ(result.find("actions")->find("resume_command")->text, "cd " + CWD + " && codex resume " + ID);
    EXPECT_EQ(run({"resume", "codex:" + ID}).out, "cd " + CWD + " && codex resume " + ID + "\n");

    const RunResult listed = run({"sources", "--home", box.home()});
    EXPECT_NE(listed.out.find("codex: 1 path(s) [builtin]\n  " + archived + ".zst\n"), std::string::npos)
        << listed.out;
}

TEST_F(CodexArchiveCli, ACompressedRolloutCutShortGivesOneErrorLineAndKeepsTheRest) {
    const std::string good = codex + "/archived_sessions/" + NAME + ".zst";
    const std::string packed = compressed(rollout);
    write_file(good, packed);
    const std::string cut = codex + "/archived_sessions/rollout-2025-12-10-cut.jsonl.zst";
    // Indexed whole first, then cut short where it stands.
    write_file(cut, packed);
    ASSERT_EQ(refresh().status, 0);
    const auto rows_of = [&](const std::string& path) {
        return sql_rows(db, "SELECT count(*) FROM messages WHERE path = '" + path + "'")[0][0];
    };
    const std::string before = rows_of(cut);
    ASSERT_NE(before, "0");
    write_file(cut, packed.substr(0, packed.size() * 2 / 3));
    const std::string junk = codex + "/archived_sessions/rollout-2025-12-10-junk.jsonl.zst";
    write_file(junk, rollout.substr(0, 2000));
    const RunResult r = refresh();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "  error: codex " + cut + ": cannot read " + cut + ": zstd data cut short\n" +
                         "  error: codex " + junk + ": cannot read " + junk + ": not valid zstd data\n");
    EXPECT_NE(r.out.find("  codex skipped errored files: 2\n"), std::string::npos) << r.out;
    EXPECT_EQ(rows_of(good), before);
    EXPECT_EQ(rows_of(cut), before);
    EXPECT_EQ(rows_of(junk), "0");
}

}  // namespace

// The index under faults: a disk that fills during a refresh, an index
// folder that cannot be written, and a write lock held by another process
// past the busy wait. Each ends with one line naming the index and the
// cause, status 1, and the index exactly as its last commit left it.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

#include "harness.hpp"
#include "refresh_fixtures.hpp"

namespace {

namespace fs = std::filesystem;
using namespace wendlow::testing;

class IndexFaults : public ::testing::Test {
protected:
    void SetUp() override {
        db = box.path("db/index.sqlite");
        write_codex_session(box, "2024/01/01/rollout-a.jsonl", "sess-a", {"alpha one", "alpha two"});
        auto first = refresh_command();
        ASSERT_EQ(box.run(first).status, 0);
        before = snapshot();
        // A session large enough that writing it needs far more than a few pages.
        std::vector<std::string> texts;
        for (int i = 0; i < 400; ++i)
            texts.push_back("gamma message " + std::to_string(i) + std::string(300, 'g'));
        write_codex_session(box, "2024/01/02/rollout-b.jsonl", "sess-b", texts);
    }

    std::vector<std::string> refresh_command() const {
        return {"--db", db, "refresh", "--home", box.home(), "--source", "codex"};
    }

    // Every stored row of every table, as text.
    std::string snapshot() const {
        std::string out;
        for (const char* sql :
             {"SELECT doc_key || ':' || text FROM messages ORDER BY id",
              "SELECT path || ':' || mtime_ns || ':' || size FROM indexed_files ORDER BY path",
              "SELECT source || ':' || last_checked_at FROM source_refresh_state ORDER BY source",
              "SELECT count(*) FROM messages_fts WHERE messages_fts MATCH 'alpha'"}) {
            for (const auto& row : sql_rows(db, sql)) out += row.at(0) + "\n";
        }
        return out;
    }

    // The command line as one shell word each.
    std::string shell_command(const std::vector<std::string>& args) const {
        std::string out = "'" + std::string(WENDLOW_BINARY) + "'";
        for (const std::string& arg : args) out += " '" + arg + "'";
        return out;
    }

    Sandbox box;
    std::string db;
    std::string before;
};

TEST_F(IndexFaults, DiskFullDuringRefreshLeavesTheLastCommit) {
    // A file-size limit a few pages above the index makes every write past it
    // fail as on a full disk, for any user, root included. SIGXFSZ is ignored
    // so the write fails instead of killing the process.
    const auto blocks = fs::file_size(db) / 512 + 16;
    const std::string script =
        "trap '' XFSZ; ulimit -f " + std::to_string(blocks) + "; exec " + shell_command(refresh_command());
    RunOptions options;
    options.cwd = box.root().string();
    const RunResult r = run_process("/bin/sh", {"-c", script}, box.environment(), options);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    ASSERT_EQ(lines(r.err).size(), 1u) << r.err;
    EXPECT_EQ(r.err.rfind("Could not update index database " + db + ": ", 0), 0u) << r.err;
    EXPECT_EQ(snapshot(), before);
}

TEST_F(IndexFaults, ReadOnlyIndexFolderFailsWithOneLine) {
    // Permission bits do not stop root, so the folder is made read-only by a
    // read-only bind mount in a private user and mount namespace; where such
    // namespaces are not allowed the case cannot be staged.
    const std::string folder = box.path("db");
    const std::string script = "mount --bind '" + folder + "' '" + folder +
                               "' && mount -o remount,bind,ro '" + folder + "' '" + folder + "' && exec " +
                               shell_command(refresh_command());
    RunOptions options;
    options.cwd = box.root().string();
    const RunResult probe = run_process("/usr/bin/unshare", {"-rm", "/bin/true"}, box.environment(), options);
    if (probe.status != 0) GTEST_SKIP() << "unprivileged user and mount namespaces are not available here";
    const RunResult r =
        run_process("/usr/bin/unshare", {"-rm", "/bin/sh", "-c", script}, box.environment(), options);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    ASSERT_EQ(lines(r.err).size(), 1u) << r.err;
    EXPECT_EQ(r.err.rfind("Could not ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("index database " + db + ": "), std::string::npos) << r.err;
    EXPECT_EQ(snapshot(), before);
}

TEST_F(IndexFaults, WriteLockHeldPastTheBusyWaitFailsWithOneLine) {
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &holder), SQLITE_OK);
    // Held for the whole run, well past the five-second wait.
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    const RunResult r = box.run(refresh_command());
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    ASSERT_EQ(lines(r.err).size(), 1u) << r.err;
    EXPECT_EQ(r.err, "Could not update index database " + db + ": database is locked\n");
    EXPECT_EQ(snapshot(), before);
}

}  // namespace

// A refresh seen from outside while it runs: another process reads the last
// committed state without waiting for it, and killing it leaves the index
// exactly as the previous commit left it. A first fill writes through the
// rollback journal instead of the log: readers wait and are told the index
// is locked, and a kill leaves the empty index it started from.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "harness.hpp"
#include "refresh_fixtures.hpp"

namespace {

namespace fs = std::filesystem;
using namespace wendlow::testing;

// Starts the program in the background with the sandbox's environment and its
// output discarded.
pid_t spawn_wendlow(const Sandbox& box, const std::vector<std::string>& args) {
    std::vector<std::string> argv_text = {WENDLOW_BINARY};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_text = box.environment();
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, WENDLOW_BINARY, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + std::string(WENDLOW_BINARY));
    return pid;
}

std::uintmax_t size_or_zero(const std::string& path) {
    std::error_code error;
    const auto size = fs::file_size(path, error);
    return error ? 0 : size;
}

// "" while `pid` runs (or is stopped); how it ended once it has, so a run
// that vanished under a frozen test says whether it exited or was killed.
std::string how_it_ended(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == 0) return "";
    if (WIFEXITED(status)) return "it exited with status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "it was killed by signal " + std::to_string(WTERMSIG(status));
    return "it ended";
}

bool still_running(pid_t pid) { return how_it_ended(pid).empty(); }

// Whether some connection holds the index's write lock right now: a write
// transaction of our own cannot begin at once. Ours, if it began, is rolled
// back before anyone else runs.
bool write_lock_held(const std::string& db) {
    sqlite3* handle = nullptr;
    if (sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(handle);
        return false;
    }
    const int rc = sqlite3_exec(handle, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) sqlite3_exec(handle, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(handle);
    return rc == SQLITE_BUSY;
}

// Lets the refresh `pid` run in short steps and freezes it (SIGSTOP) at the
// first step where it is inside its write transaction with `written` true of
// the files. Both are looked at while it is stopped, so it cannot commit
// between the look and the freeze. Returns false when it ended first; it is
// then reaped.
bool freeze_inside_write(pid_t pid, const std::string& db, const std::function<bool()>& written) {
    for (;;) {
        if (::kill(pid, SIGSTOP) != 0) return false;
        int status = 0;
        if (::waitpid(pid, &status, WUNTRACED) != pid || !WIFSTOPPED(status)) return false;
        if (written() && write_lock_held(db)) return true;
        ::kill(pid, SIGCONT);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Freezes the refresh once it has at least `wal_bytes` of uncommitted pages
// in the log.
bool freeze_inside_write(pid_t pid, const std::string& db, std::uintmax_t wal_bytes) {
    return freeze_inside_write(pid, db, [&] { return size_or_zero(db + "-wal") >= wal_bytes; });
}

// Enough JSONL that a refresh runs for a while and spills uncommitted pages
// into the write-ahead log long before it commits.
std::string write_large_include(const Sandbox& box) {
    const std::string dir = box.make_dir("large");
    std::string line = R"({"text": ")";
    for (int i = 0; i < 60; ++i) line += "word" + std::to_string(i) + " ";
    line += "\"}\n";
    std::string content;
    for (int i = 0; i < 1000; ++i) content += line;
    for (int f = 0; f < 120; ++f)
        box.write_file("large/part-" + std::to_string(1000 + f) + ".jsonl", content);
    return dir;
}

TEST(RefreshConcurrency, ReaderSeesLastCommitAndKilledRunLeavesIndexAsItWas) {
    Sandbox box;
    const std::string db = box.path("db/index.sqlite");
    const std::string small = box.make_dir("small");
    box.write_file("small/a.jsonl", "{\"text\": \"one\"}\n{\"text\": \"two\"}\n");
    auto first =
        box.run({"--db", db, "refresh", "--home", box.home(), "--source", "codex", "--include", small});
    ASSERT_EQ(first.status, 0) << first.err;
    const auto stats_before = box.run({"--db", db, "stats"});
    ASSERT_EQ(stats_before.out, "custom: 2 message(s), 1 session(s)\n");
    const auto stamps_before =
        sql_rows(db, "SELECT source, last_checked_at FROM source_refresh_state ORDER BY source");

    const std::string large = write_large_include(box);
    const pid_t pid = spawn_wendlow(box, {"--db", db, "refresh", "--home", box.home(), "--source", "codex",
                                          "--include", small, "--include", large});
    // Hold the run still once it has written uncommitted pages to the log,
    // so the reader below meets it mid-write however fast either is.
    ASSERT_TRUE(freeze_inside_write(pid, db, 1u << 20)) << "the refresh ended before it could be observed";

    const auto during = box.run({"--db", db, "stats"});
    EXPECT_EQ(during.status, 0) << during.err;
    EXPECT_EQ(during.out, stats_before.out);

    ASSERT_TRUE(still_running(pid)) << "the refresh ended while the reader ran";
    ASSERT_TRUE(write_lock_held(db)) << "the refresh left its write transaction while the reader ran";
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status));

    EXPECT_EQ(sql_rows(db, "SELECT count(*) FROM messages")[0][0], "2");
    EXPECT_EQ(sql_rows(db, "SELECT count(*) FROM indexed_files")[0][0], "1");
    EXPECT_EQ(sql_rows(db, "SELECT source, last_checked_at FROM source_refresh_state ORDER BY source"),
              stamps_before);
    EXPECT_EQ(sql_rows(db, "PRAGMA integrity_check")[0][0], "ok");
    expect_fts_intact(db);
    EXPECT_EQ(box.run({"--db", db, "stats"}).out, stats_before.out);

    // The next run finds nothing in its way.
    auto after =
        box.run({"--db", db, "refresh", "--home", box.home(), "--source", "codex", "--include", small});
    EXPECT_EQ(after.status, 0) << after.err;
    EXPECT_EQ(after.out, "Refreshed 0 message(s) into " + db + "\n  skipped unchanged files: 1 (custom 1)\n");
}

TEST(RefreshConcurrency, FirstFillUsesTheRollbackJournalAndAKillLeavesTheIndexEmpty) {
    Sandbox box;
    const std::string db = box.path("db/index.sqlite");
    const std::string large = write_large_include(box);
    const pid_t pid = spawn_wendlow(
        box, {"--db", db, "refresh", "--home", box.home(), "--source", "codex", "--include", large});
    // Pages reach the index file itself, with the log left empty.
    ASSERT_TRUE(freeze_inside_write(pid, db, [&] {
        return fs::exists(db + "-journal") && size_or_zero(db) >= (4u << 20);
    })) << "the refresh ended before it could be observed";
    EXPECT_EQ(size_or_zero(db + "-wal"), 0u);

    // Nothing is committed yet and the file is locked: a reader waits out
    // the busy wait and says so.
    const auto during = box.run({"--db", db, "stats"});
    EXPECT_EQ(during.status, 1);
    EXPECT_EQ(during.out, "");
    EXPECT_EQ(lines(during.err).size(), 1u) << during.err;
    EXPECT_NE(during.err.find("database is locked"), std::string::npos) << during.err;

    const std::string ended = how_it_ended(pid);
    ASSERT_EQ(ended, "") << "the refresh ended while the reader ran";
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status));

    // The next opening for writing (any command but the doctor) rolls the
    // hot journal back: the empty index, in WAL.
    EXPECT_TRUE(fs::exists(db + "-journal"));
    const auto stats = box.run({"--db", db, "stats"});
    EXPECT_EQ(stats.status, 0) << stats.err;
    EXPECT_EQ(stats.out, box.run({"--db", box.path("db/other.sqlite"), "stats"}).out);
    EXPECT_EQ(sql_rows(db, "SELECT count(*) FROM messages")[0][0], "0");
    EXPECT_EQ(sql_rows(db, "SELECT count(*) FROM indexed_files")[0][0], "0");
    EXPECT_FALSE(fs::exists(db + "-journal"));
    EXPECT_EQ(sql_rows(db, "PRAGMA integrity_check")[0][0], "ok");
    EXPECT_EQ(sql_rows(db, "PRAGMA journal_mode")[0][0], "wal");
    expect_fts_intact(db);

    auto after =
        box.run({"--db", db, "refresh", "--home", box.home(), "--source", "codex", "--include", large});
    EXPECT_EQ(after.status, 0) << after.err;
    EXPECT_EQ(after.out, "Refreshed 120000 message(s) into " + db + "\n  custom: 120000\n");
    EXPECT_EQ(sql_rows(db, "PRAGMA journal_mode")[0][0], "wal");
    EXPECT_FALSE(fs::exists(db + "-journal"));
    expect_fts_intact(db);
}

// Another connection holding the empty index open keeps a first fill in WAL,
// without a word about it.
TEST(RefreshConcurrency, FirstFillWithAnotherConnectionOpenStaysInTheLog) {
    Sandbox box;
    const std::string db = box.path("db/index.sqlite");
    const std::string small = box.make_dir("small");
    box.write_file("small/a.jsonl", "{\"text\": \"one\"}\n{\"text\": \"two\"}\n");
    ASSERT_EQ(box.run({"--db", db, "stats"}).status, 0);  // creates the empty index

    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "SELECT count(*) FROM messages", nullptr, nullptr, nullptr), SQLITE_OK);
    auto r = box.run({"--db", db, "refresh", "--home", box.home(), "--source", "codex", "--include", small});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "Refreshed 2 message(s) into " + db + "\n  custom: 2\n");
    // The run wrote through the log, which stays while this connection is open.
    EXPECT_GT(size_or_zero(db + "-wal"), 0u);
    sqlite3_close(other);
    EXPECT_EQ(sql_rows(db, "PRAGMA journal_mode")[0][0], "wal");
    EXPECT_EQ(sql_rows(db, "SELECT count(*) FROM messages")[0][0], "2");
}

TEST(RefreshConcurrency, WriterThatOutwaitsTheBusyTimeoutAbandonsTheRunCleanly) {
    Sandbox box;
    const std::string db = box.path("db/index.sqlite");
    const std::string extra = box.make_dir("extra");
    const std::string file = box.write_file("extra/a.jsonl", "{\"text\": \"one\"}\n");
    ASSERT_EQ(box.run({"--db", db, "refresh", "--home", box.home(), "--source", "codex", "--include", extra})
                  .status,
              0);
    append_line(file, "{\"text\": \"two\"}");

    // Another writer holds the index for longer than the 5-second wait.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    auto r = box.run({"--db", db, "refresh", "--home", box.home(), "--source", "codex", "--include", extra});
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);

    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(lines(r.err).size(), 1u) << r.err;
    EXPECT_NE(r.err.find("database is locked"), std::string::npos) << r.err;
    EXPECT_EQ(sql_rows(db, "SELECT count(*) FROM messages")[0][0], "1");
    EXPECT_EQ(
        box.run({"--db", db, "refresh", "--home", box.home(), "--source", "codex", "--include", extra}).out,
        "Refreshed 2 message(s) into " + db + "\n  custom: 2\n");
}

// A large --include folder indexed once, then changed, and a run over it
// killed before its commit: the index must hold the last commit, and the
// next run must end with the rows a fresh index of the same files holds.
class KilledRefresh {
public:
    KilledRefresh() : db(box.path("db/index.sqlite")), large(write_large_include(box)) {
        EXPECT_EQ(include(db).status, 0);
        rows_before = sql_rows(db, "SELECT * FROM messages ORDER BY id");
    }

    RunResult include(const std::string& index) const {
        return box.run(
            {"--db", index, "refresh", "--home", box.home(), "--source", "codex", "--include", large});
    }

    void kill_mid_write() const {
        const pid_t pid = spawn_wendlow(
            box, {"--db", db, "refresh", "--home", box.home(), "--source", "codex", "--include", large});
        ASSERT_TRUE(freeze_inside_write(pid, db, 1u << 20))
            << "the refresh ended before it could be observed";
        ASSERT_EQ(::kill(pid, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(sql_rows(db, "SELECT * FROM messages ORDER BY id"), rows_before);
        EXPECT_EQ(sql_rows(db, "PRAGMA integrity_check")[0][0], "ok");
    }

    // Every file read again counts all of its messages, as a whole reading does.
    void expect_next_run_completes(const std::string& messages) const {
        const auto after = include(db);
        EXPECT_EQ(after.status, 0) << after.err;
        EXPECT_EQ(after.out,
                  "Refreshed " + messages + " message(s) into " + db + "\n  custom: " + messages + "\n");
        expect_fts_intact(db);
        const std::string fresh = box.path("db/fresh.sqlite");
        ASSERT_EQ(include(fresh).status, 0);
        const std::string rows_sql =
            "SELECT doc_key, source, thread_id, message_id, path, line, timestamp, role, cwd, title, text, "
            "metadata_json FROM messages ORDER BY doc_key";
        EXPECT_EQ(sql_rows(db, rows_sql), sql_rows(fresh, rows_sql));
    }

    Sandbox box;
    std::string db;
    std::string large;
    std::vector<std::vector<std::string>> rows_before;
};

// Files that only grew, read on from where they stopped: the saved tails
// are the last commit's too, and the next run reads on from them again.
TEST(RefreshConcurrency, KilledTailReadLeavesTheLastCommitAndTheNextRunCompletesIt) {
    KilledRefresh run;
    const auto tails_before = sql_rows(run.db, "SELECT * FROM indexed_file_tails ORDER BY path");
    ASSERT_EQ(tails_before.size(), 120u);
    std::string more;
    for (int i = 0; i < 300; ++i) more += "{\"text\": \"grown " + std::to_string(i) + " more words\"}\n";
    for (int f = 0; f < 120; ++f)
        append_line(run.large + "/part-" + std::to_string(1000 + f) + ".jsonl", more);

    ASSERT_NO_FATAL_FAILURE(run.kill_mid_write());
    EXPECT_EQ(sql_rows(run.db, "SELECT * FROM indexed_file_tails ORDER BY path"), tails_before);
    run.expect_next_run_completes("156000");
}

// Files read whole again and written row by row: rows rewritten in place
// and moved by the killed run are back as the last commit left them.
TEST(RefreshConcurrency, KilledReconcileLeavesTheLastCommitAndTheNextRunCompletesIt) {
    KilledRefresh run;
    // Every other line gets other words, and a line goes in at the top:
    // each file is read whole, half its rows rewritten, the rest in new places.
    std::string line = R"({"text": ")";
    for (int i = 0; i < 60; ++i) line += "word" + std::to_string(i) + " ";
    line += "\"}\n";
    for (int f = 0; f < 120; ++f) {
        std::string content = "{\"text\": \"a first line\"}\n";
        for (int i = 0; i < 1000; ++i)
            content += i % 2 ? "{\"text\": \"rewritten " + std::to_string(i) + " in place\"}\n" : line;
        run.box.write_file("large/part-" + std::to_string(1000 + f) + ".jsonl", content);
    }

    ASSERT_NO_FATAL_FAILURE(run.kill_mid_write());
    run.expect_next_run_completes("120120");
}

}  // namespace

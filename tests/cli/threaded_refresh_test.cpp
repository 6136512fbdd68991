// A first fill read on threads, end to end: the same report, error lines
// and status as on one thread, searches that print the same bytes, and under
// faults (Ctrl-C, a full disk) the same outcome and the same index.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "harness.hpp"

namespace {

namespace fs = std::filesystem;
using namespace wendlow::testing;
using namespace std::chrono_literals;

// Nine words, a number that claude_session and write_home repeat as 9 and 81 in their index sums.
// The searches below also lean on the spelling: "pars" is the start of parser, and "gama" is gamma
// with a letter left out.
const char* const WORDS[] = {"alpha", "gamma", "error", "parser", "socket",
                             "flaky", "merge", "token", "deploy"};

// Builds the same text for the same arguments, so two indexes filled from it can be compared byte
// for byte.
std::string claude_session(const std::string& id, int messages, int seed) {
    std::string text;
    for (int i = 0; i < messages; ++i) {
        const int n = seed * 131 + i * 17;
        const std::string role = i % 2 ? "assistant" : "user";
        // The remainders keep the day between 1 and 9 and the second between 0 and 9, so the zero
        // written before them gives a valid time. Times repeat after ten messages, which leaves
        // ties that both indexes must order alike.
        text += R"({"sessionId":")" + id + R"(","cwd":"/w/p)" + std::to_string(seed % 4) + R"(","type":")" +
                role + R"(","message":{"role":")" + role + R"(","content":")" + WORDS[n % 9] + " " +
                WORDS[(n / 9) % 9] + " " + WORDS[(n / 81) % 9] + " line " + std::to_string(i) +
                R"("},"uuid":")" + id + "-" + std::to_string(i) + R"(","timestamp":"2024-03-0)" +
                std::to_string(1 + seed % 9) + "T08:00:0" + std::to_string(i % 10) + "Z\"}\n";
    }
    return text;
}

// Claude Code and Codex sessions, two Codex archives that cannot be read,
// and a plain JSONL folder given with --include.
void write_home(const Sandbox& box, int sessions, int messages) {
    for (int i = 0; i < sessions; ++i) {
        const std::string id = "s" + std::to_string(i);
        // The length 1 + (i * 7) % messages lies between 1 and messages, so no session is empty.
        // write_home(box, 3, 4) makes sessions of 1, 4 and 3 messages.
        box.write_file("home/.claude/projects/-w-p" + std::to_string(i % 5) + "/" + id + ".jsonl",
                       claude_session(id, 1 + (i * 7) % messages, i));
        // One session in four also gets a Codex rollout of three messages: 20 rollouts for 80
        // sessions. Its id starts with "x", which keeps it apart from the Claude session of the
        // same number.
        if (i % 4 == 0) {
            std::string rollout = R"({"type":"session_meta","payload":{"id":"x)" + id +
                                  R"(","cwd":"/w/c"}})"
                                  "\n";
            for (int m = 0; m < 3; ++m)
                rollout +=
                    R"({"type":"response_item","payload":{"type":"message","role":"user","content":")" +
                    std::string(WORDS[(i + m) % 9]) + " rollout " + std::to_string(m) + "\"}}\n";
            box.write_file("home/.codex/sessions/2024/03/01/rollout-" + id + ".jsonl", rollout);
        }
    }
    // With two failing files, comparing stderr between runs also covers the order of the error
    // lines.
    box.write_file("home/.codex/archived_sessions/rollout-bad1.jsonl.zst", "not zstd at all");
    box.write_file("home/.codex/archived_sessions/rollout-bad2.jsonl.zst", std::string(40, '\x28'));
    // These lie outside the home, so a run without --include does not index them.
    box.write_file("extra/a.jsonl", "{\"text\": \"included alpha\"}\n{\"text\": \"included merge\"}\n");
    box.write_file("extra/b.jsonl", "{\"text\": \"included token\"}\n");
}

// Takes text rather than a number so that values such as "four" or an empty string can be passed
// as well.
std::vector<std::pair<std::string, std::optional<std::string>>> threads(const std::string& count) {
    return {{"WENDLOW_REFRESH_THREADS", count}};
}

RunResult run_with(const Sandbox& box, const std::vector<std::string>& args, const std::string& count) {
    RunOptions options;
    options.env = threads(count);
    return box.run(args, options);
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    // The search goes on after the inserted text. Otherwise a replacement that contains the
    // searched text would be found again without end. An empty `from` is not allowed, as it
    // matches at every position.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// When the index was last checked, and its age, move with the clock.
std::string without_age(std::string json) {
    for (const std::string key : {"\"index_age_seconds\":", "\"index_checked_at\":"}) {
        for (std::size_t at = json.find(key); at != std::string::npos; at = json.find(key, at + 1)) {
            // The value runs to the next comma or closing brace, and a blank after the colon goes
            // with it: "index_age_seconds": 12, becomes "index_age_seconds":0, in both outputs.
            std::size_t end = at + key.size();
            while (end < json.size() && json[end] != ',' && json[end] != '}') ++end;
            json.replace(at + key.size(), end - at - key.size(), "0");
        }
    }
    return json;
}

TEST(ThreadedRefresh, SameReportErrorsAndSearchesAsOneThread) {
    Sandbox box;
    // Sessions of up to 700 messages: many past the size read ahead.
    write_home(box, 80, 700);
    // One database per thread count, kept through both rounds and all the searches.
    const std::string one = box.path("one.sqlite");
    const std::string many = box.path("many.sqlite");
    auto refresh = [&](const std::string& db, const std::vector<std::string>& more = {}) {
        std::vector<std::string> args = {"--db",     db,          "refresh",        "--home",
                                         box.home(), "--include", box.path("extra")};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    // The order matters: the first round fills the new databases, and --force then reads the same
    // files again over a filled index.
    for (const std::vector<std::string>& more :
         {std::vector<std::string>{}, std::vector<std::string>{"--force"}}) {
        SCOPED_TRACE(more.empty() ? "first fill" : "--force");
        const RunResult a = run_with(box, refresh(one, more), "1");
        const RunResult b = run_with(box, refresh(many, more), "6");
        // The two unreadable archives do not fail the run; they show up as error lines.
        EXPECT_EQ(a.status, 0) << a.err;
        EXPECT_EQ(b.status, a.status);
        // The report names its database, so the path is evened out before the texts are compared.
        EXPECT_EQ(replaced(b.out, many, one), a.out);
        // Threads may finish files in another order, but the error lines must come out as one
        // thread prints them.
        EXPECT_EQ(b.err, a.err);
        EXPECT_EQ(lines(a.err).size(), 2u) << a.err;
    }
    // Single words, several words, a quoted phrase, a word's beginning and a misspelling, then two
    // words found in just one kind of file: "included" in the --include folder and "rollout" in
    // the Codex sessions.
    for (const char* query : {"alpha", "merge token", "\"line 3\"", "pars", "gama", "deploy flaky error",
                              "included", "rollout"}) {
        SCOPED_TRACE(query);
        // A limit of 3 cuts through a long result list, where a different order among equal
        // matches would change which ones are printed.
        for (const std::string limit : {"3", "50"}) {
            // --no-bootstrap keeps the search from indexing, so it shows what the refresh stored.
            const std::vector<std::string> search = {"search", "--no-bootstrap", "--home", box.home(),
                                                     "--json", "--limit",        limit,    query};
            // --db belongs before the command, so the differing part is written first and the
            // common part appended.
            std::vector<std::string> in_one = {"--db", one};
            std::vector<std::string> in_many = {"--db", many};
            in_one.insert(in_one.end(), search.begin(), search.end());
            in_many.insert(in_many.end(), search.begin(), search.end());
            const RunResult a = box.run(in_one);
            const RunResult b = box.run(in_many);
            EXPECT_EQ(a.status, 0) << a.err;
            EXPECT_NE(a.out, "");
            EXPECT_EQ(without_age(b.out), without_age(a.out));
        }
    }
}

TEST(ThreadedRefresh, AThreadCountThatCannotBeIsOneLine) {
    Sandbox box;
    write_home(box, 3, 4);
    const std::string db = box.path("index.sqlite");
    // Both sides of the range 1 to 64, a word, a negative number and an empty string. Set but
    // empty is refused too, and does not count as unset.
    for (const char* value : {"0", "65", "four", "-1", ""}) {
        SCOPED_TRACE(value);
        const RunResult r = run_with(box, {"--db", db, "refresh", "--home", box.home()}, value);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err,
                  std::string(
                      "wendlow: error: WENDLOW_REFRESH_THREADS must be a whole number from 1 to 64, not '") +
                      value + "'\n");
    }
    // The query needs the messages table, so the refused runs may have created the index, but they
    // must have stored nothing in it.
    EXPECT_EQ(sql_rows(db, "SELECT count(*) FROM messages")[0][0], "0");
    const RunResult fine = run_with(box, {"--db", db, "refresh", "--home", box.home()}, "3");
    EXPECT_EQ(fine.status, 0) << fine.err;
}

// The poll below may ask before the file exists. The error_code form of file_size reports that
// instead of throwing, and it counts as size 0.
std::uintmax_t size_or_zero(const std::string& path) {
    std::error_code error;
    const auto size = fs::file_size(path, error);
    return error ? 0 : size;
}

// Ctrl-C halfway through a first fill: killed by the signal, as on one
// thread, and the next opening finds the empty index.
TEST(ThreadedRefresh, CtrlCHalfwayLeavesTheIndexAsOneThreadDoes) {
    Sandbox box;
    // Large enough for the fill to be still running when the signal is sent.
    write_home(box, 600, 400);
    for (const std::string count : {"1", "4"}) {
        SCOPED_TRACE("threads " + count);
        const std::string db = box.path("index-" + count + ".sqlite");
        // Environment and argument arrays are prepared before the fork, so the child has nothing
        // to allocate. It resets SIGINT, since an ignored signal would stay ignored across execve,
        // and leaves with _exit so that the parent's exit handlers do not run in it.
        const std::vector<std::string> envp = box.environment(threads(count));
        const std::string program = WENDLOW_BINARY;
        const std::vector<std::string> args = {"--db", db, "refresh", "--home", box.home()};
        auto exec = exec_arrays(program, args, envp);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::signal(SIGINT, SIG_DFL);
            ::execve(WENDLOW_BINARY, exec.argv.data(), exec.env.data());
            ::_exit(127);
        }
        bool inside = false;
        for (int i = 0; i < 4000 && !inside; ++i) {
            // A rollback journal beside a database that has reached 2 MiB means that a transaction
            // is open and pages have already gone to the main file. An interrupt now leaves work
            // that really has to be undone.
            inside = fs::exists(db + "-journal") && size_or_zero(db) >= (2u << 20);
            // 4000 rounds of 2 ms make at least 8 seconds before the wait gives up.
            if (!inside) std::this_thread::sleep_for(2ms);
        }
        ::kill(pid, SIGINT);
        int status = 0;
        // The child is reaped before `inside` is asserted, so a failed test leaves no process
        // behind.
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(inside) << "the fill ended before it could be interrupted";
        // Looks at the raw wait status: the process must have died of the signal, not exited with
        // a code of its own.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
        // Goes before the direct queries so that the program itself is the first to open the
        // database with the interrupted run's journal beside it.
        const RunResult stats = box.run({"--db", db, "stats"});
        EXPECT_EQ(stats.status, 0) << stats.err;
        EXPECT_EQ(sql_rows(db, "SELECT count(*) FROM messages")[0][0], "0");
        EXPECT_EQ(sql_rows(db, "SELECT count(*) FROM indexed_files")[0][0], "0");
        EXPECT_EQ(sql_rows(db, "PRAGMA integrity_check")[0][0], "ok");
        // The fill worked with a rollback journal, so this shows that the index is back in WAL
        // mode.
        EXPECT_EQ(sql_rows(db, "PRAGMA journal_mode")[0][0], "wal");
    }
}

// A disk that fills during a threaded first fill: the same one line and
// status as on one thread, and the index as its last commit left it.
TEST(ThreadedRefresh, AFullDiskEndsAsOnOneThread) {
    Sandbox box;
    write_home(box, 100, 800);
    std::vector<RunResult> results;
    for (const std::string count : {"1", "5"}) {
        SCOPED_TRACE("threads " + count);
        // Both rounds use the same path, so their messages can be compared without replacing
        // anything. The folder is removed first to give each round a new index.
        const std::string db = box.path("db/index.sqlite");
        fs::remove_all(box.path("db"));
        // The size of this file is the base of the limit. ulimit -f counts blocks of 512 bytes in
        // sh, so the 64 extra blocks leave 32 KiB: an index of 65536 bytes may grow to 128 + 64 =
        // 192 blocks, or 98304 bytes.
        ASSERT_EQ(box.run({"--db", db, "stats"}).status, 0);  // the empty index
        // Every write a few pages past the empty index fails as on a full
        // disk; SIGXFSZ is ignored so that the write fails instead.
        const std::string script = "trap '' XFSZ; ulimit -f " + std::to_string(fs::file_size(db) / 512 + 64) +
                                   "; exec '" + WENDLOW_BINARY + "' --db '" + db + "' refresh --home '" +
                                   box.home() + "'";
        RunOptions options;
        options.cwd = box.root().string();
        // The limit and the ignored signal survive the exec, which also makes the status and
        // output those of wendlow and not of the shell.
        results.push_back(run_process("/bin/sh", {"-c", script}, box.environment(threads(count)), options));
        EXPECT_EQ(results.back().status, 1) << results.back().err;
        // The home holds two unreadable archives as well, but a run that ends this way must report
        // the disk and nothing else.
        EXPECT_EQ(lines(results.back().err).size(), 1u) << results.back().err;
        // Searching backwards from position 0 can match at the start alone, so this tests for a
        // prefix.
        EXPECT_EQ(results.back().err.rfind("Could not update index database " + db + ": ", 0), 0u)
            << results.back().err;
        EXPECT_EQ(sql_rows(db, "SELECT count(*) FROM messages")[0][0], "0");
        EXPECT_EQ(sql_rows(db, "PRAGMA integrity_check")[0][0], "ok");
    }
    EXPECT_EQ(results[1].out, results[0].out);
    EXPECT_EQ(results[1].err, results[0].err);
}

}  // namespace

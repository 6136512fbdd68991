// Refreshes ended from outside while they work: a private copy of a store
// never outlives its run (Ctrl-C, SIGTERM, SIGHUP) or the run after it
// (SIGKILL), and is only ever the user's; a --reset is one transaction, so
// other processes read the old index meanwhile and an interrupted reset
// leaves it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "../fixtures/sqlite_stores.hpp"
#include "harness.hpp"

namespace {

using wendlow::fixtures::FixtureDb;
using wendlow::testing::lines;
using wendlow::testing::Sandbox;
using wendlow::testing::sql_rows;
namespace fs = std::filesystem;
namespace fx = wendlow::fixtures;
using namespace std::chrono_literals;

// A run of the binary that the test does not wait for; its output goes to
// files. Killed and reaped when it goes, if still running.
struct Spawned {
    Spawned(const Sandbox& box, const std::vector<std::string>& args,
            const std::vector<std::pair<std::string, std::optional<std::string>>>& env, mode_t mask) {
        const std::vector<std::string> envp = box.environment(env);
        const std::string out_path = box.path("spawned.out");
        const std::string err_path = box.path("spawned.err");
        auto exec = wendlow::testing::exec_arrays(WENDLOW_BINARY, args, envp);
        pid = ::fork();
        if (pid == 0) {
            ::umask(mask);
            const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(out, 1);
            ::dup2(err, 2);
            ::signal(SIGINT, SIG_DFL);
            ::execve(WENDLOW_BINARY, exec.argv.data(), exec.env.data());
            ::_exit(127);
        }
    }
    ~Spawned() {
        if (pid > 0 && !reaped) {
            ::kill(pid, SIGKILL);
            wait();
        }
    }
    int wait() {
        int status = 0;
        ::waitpid(pid, &status, 0);
        reaped = true;
        return status;
    }
    bool running() {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == 0) return true;
        reaped = true;
        return false;
    }
    pid_t pid = -1;
    bool reaped = false;
};

std::vector<fs::path> copies_in(const std::string& tmp) {
    std::vector<fs::path> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(tmp, error))
        if (entry.path().filename().string().rfind("wendlow-copy-", 0) == 0) found.push_back(entry.path());
    return found;
}

unsigned mode_of(const fs::path& path) {
    std::error_code error;
    return static_cast<unsigned>(fs::symlink_status(path, error).permissions()) & 0777u;
}

// An OpenCode store in WAL mode, as the running program keeps it: its
// newest rows, many of them, only in the -wal, which `writer` keeps there.
std::unique_ptr<FixtureDb> big_live_opencode_store(const std::string& path, int parts) {
    fs::create_directories(fs::path(path).parent_path());
    fx::make_opencode_db(path, false);
    auto writer = std::make_unique<FixtureDb>(path);
    writer->exec("pragma journal_mode=wal; pragma wal_autocheckpoint=0");
    writer->exec("with recursive n(i) as (select 1 union all select i + 1 from n where i < " +
                 std::to_string(parts) +
                 ") insert into part (id, message_id, session_id, time_created, time_updated, data) "
                 "select 'bulk' || i, 'msg_u', 'ses_1', 1700000002000 + i, 0, "
                 "'{\"type\": \"text\", \"text\": \"bulk text number ' || i || '\"}' from n");
    return writer;
}

TEST(PrivateCopy, KilledWhileItExistsLeavesNoCopyAfterOneMoreRun) {
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
        SCOPED_TRACE(strsignal(signal_number));
        Sandbox box;
        const std::string tmp = box.make_dir("tmp");
        const auto writer =
            big_live_opencode_store(box.path("home/.local/share/opencode/opencode.db"), 60000);
        const std::string db = box.path("index.sqlite");
        const std::vector<std::pair<std::string, std::optional<std::string>>> env = {{"TMPDIR", tmp}};
        const std::vector<std::string> args = {"--db",     db,         "refresh", "--home",
                                               box.home(), "--source", "opencode"};

        Spawned refresh(box, args, env, 0);
        bool seen = false;
        while (refresh.running()) {
            const auto found = copies_in(tmp);
            if (!found.empty() && fs::exists(found[0] / "store.db-shm")) {
                // Only the user's, under a umask of 0 too.
                EXPECT_EQ(mode_of(found[0]), 0700u);
                for (const char* name : {"store.db", "store.db-wal", "store.db-shm"})
                    EXPECT_EQ(mode_of(found[0] / name), 0600u) << name;
                seen = true;
                ::kill(refresh.pid, signal_number);
                break;
            }
            std::this_thread::sleep_for(1ms);
        }
        ASSERT_TRUE(seen) << "the refresh ended before its copy was seen";
        const int status = refresh.wait();
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), signal_number);
        if (signal_number == SIGKILL) {
            EXPECT_EQ(copies_in(tmp).size(), 1u);  // nothing can remove it now...
        } else {
            EXPECT_TRUE(copies_in(tmp).empty());
        }
        // ...and the next run removes it, whatever it reads.
        const auto next = box.run({"--db", db, "refresh", "--home", box.home(), "--source", "codex"},
                                  {.stdin_text = "", .env = env, .cwd = ""});
        EXPECT_EQ(next.status, 0) << next.err;
        EXPECT_TRUE(copies_in(tmp).empty());
        EXPECT_EQ(sql_rows(db, "select count(*) from messages").at(0).at(0), "0");
    }
}

// A --reset whose run waits on a store's lock: meanwhile a search finds the
// old index, without waiting for the refresh's lock; Ctrl-C then leaves the
// old index, and a run let through commits the new one at once.
TEST(ResetRefresh, OthersReadTheOldIndexUntilItCommitsAndCtrlCLeavesIt) {
    Sandbox box;
    box.write_file(
        "home/.codex/sessions/a.jsonl",
        R"({"type":"session_meta","payload":{"id":"c1","cwd":"/w"}})"
        "\n"
        R"({"type":"response_item","payload":{"type":"message","role":"user","content":"oldword here"}})"
        "\n");
    const std::string cursor = box.path("home/.config/Cursor/User/globalStorage/state.vscdb");
    fs::create_directories(fs::path(cursor).parent_path());
    fx::make_cursor_modern_db(cursor);
    const std::string db = box.path("index.sqlite");
    const auto first = box.run({"--db", db, "refresh", "--home", box.home()});
    ASSERT_EQ(first.status, 0) << first.err;
    const auto before = sql_rows(db, "select doc_key from messages order by doc_key");
    ASSERT_GT(before.size(), 1u);

    for (const bool interrupt : {true, false}) {
        SCOPED_TRACE(interrupt ? "interrupted" : "let through");
        auto holder = std::make_unique<FixtureDb>(cursor);
        holder->exec("begin exclusive");
        Spawned reset(box, {"--db", db, "refresh", "--home", box.home(), "--reset"}, {}, 022);
        std::this_thread::sleep_for(1500ms);  // emptied in its transaction, waiting on the lock
        ASSERT_TRUE(reset.running());
        const auto search = box.run({"--db", db, "search", "oldword", "--home", box.home()});
        EXPECT_EQ(search.status, 0) << search.err;
        EXPECT_NE(search.out.find("oldword"), std::string::npos) << search.out;
        EXPECT_EQ(search.err.find("locked"), std::string::npos) << search.err;
        EXPECT_EQ(sql_rows(db, "select doc_key from messages order by doc_key"), before);
        if (interrupt) {
            ::kill(reset.pid, SIGINT);
            const int status = reset.wait();
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT);
        } else {
            holder.reset();
            const int status = reset.wait();
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            EXPECT_EQ(wendlow::testing::read_file(box.path("spawned.err")), "");
        }
        EXPECT_EQ(sql_rows(db, "select doc_key from messages order by doc_key"), before);
        EXPECT_EQ(sql_rows(db, "pragma integrity_check").at(0).at(0), "ok");
    }
}

}  // namespace

// Nothing is ever written into an agent's folder, and no row is lost to a
// store that cannot be read. A home holding every built-in database store
// (the real samples where WENDLOW_REAL_SAMPLES gives them, fixtures of their
// shape otherwise) and JSONL transcripts is listed whole (every file and
// folder with its size, mode, modification time and content hash), then
// refreshed as it is, with its folders read-only, with a -wal beside each
// database, and with each database locked by another process. The listing
// never changes; every run gives the messages of the writable run or ends a
// file with one error line, and the rows indexed before stay.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>

#include "../fixtures/sqlite_stores.hpp"
#include "../support/real_samples.hpp"
#include "harness.hpp"
#include "later_agent_stores.hpp"

namespace {

using wendlow::fixtures::FixtureDb;
using wendlow::testing::existing_real_sample;
using wendlow::testing::lines;
using wendlow::testing::md5_of;
using wendlow::testing::RunOptions;
using wendlow::testing::RunResult;
using wendlow::testing::Sandbox;
using wendlow::testing::sql_rows;
namespace fs = std::filesystem;
namespace fx = wendlow::fixtures;

struct Entry {
    std::string kind;
    std::uintmax_t size = 0;
    unsigned mode = 0;
    std::int64_t mtime_ns = 0;
    std::string hash;
    bool operator==(const Entry&) const = default;
};

std::map<std::string, Entry> listing(const std::string& root) {
    std::map<std::string, Entry> out;
    auto add = [&](const fs::path& path) {
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0) return;
        Entry entry;
        entry.kind = S_ISDIR(status.st_mode) ? "dir" : S_ISREG(status.st_mode) ? "file" : "other";
        entry.size = S_ISREG(status.st_mode) ? static_cast<std::uintmax_t>(status.st_size) : 0;
        entry.mode = status.st_mode & 07777;
        entry.mtime_ns =
            static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
        if (S_ISREG(status.st_mode)) entry.hash = md5_of(wendlow::testing::read_file(path.string()));
        out[path.string()] = entry;
    };
    add(root);
    for (const auto& item : fs::recursive_directory_iterator(root)) add(item.path());
    return out;
}

// Copies a real sample in (the samples themselves are never opened for
// writing), or builds the fixture where there is none.
void place(const Sandbox& box, const std::string& relative, const std::string& real,
           const std::function<void(const std::string&)>& fixture) {
    const std::string path = box.path(relative);
    fs::create_directories(fs::path(path).parent_path());
    if (!real.empty()) {
        fs::copy_file(real, path, fs::copy_options::overwrite_existing);
        fs::permissions(path, fs::perms(0644), fs::perm_options::replace);
    } else if (fixture) {
        fixture(path);
    }
}

struct Home {
    std::vector<std::string> folders;    // what is listed: the home and the project
    std::vector<std::string> databases;  // every database store
    std::string cursor;                  // the one with a rollback journal
};

Home build_home(const Sandbox& box) {
    wendlow::testing::write_store_sources(box);  // Crush, Goose, Kilo, Zed, Aider, Cline... and Codex
    Home home;
    home.folders = {box.home(), box.path("proj")};
    home.cursor = box.path("home/.config/Cursor/User/globalStorage/state.vscdb");
    place(box, "home/.config/Cursor/User/globalStorage/state.vscdb",
          existing_real_sample("cursor/state.vscdb"), fx::make_cursor_modern_db);
    place(box, "home/.local/share/opencode/opencode.db",
          existing_real_sample("opencode/opencode.synthetic.db"),
          [](const std::string& path) { fx::make_opencode_db(path, false); });
    place(box, "proj/.crush/crush.db", existing_real_sample("crush/conecta4.crush.db"), {});
    place(box, "proj/.opencode/opencode.db", existing_real_sample("opencode-go/invadergame.opencode.db"), {});
    for (const char* relative :
         {"home/.config/Cursor/User/globalStorage/state.vscdb", "home/.local/share/opencode/opencode.db",
          "home/.local/share/kilo/kilo.db", "proj/.crush/crush.db", "proj/.opencode/opencode.db",
          "home/.local/share/goose/sessions/sessions.db", "home/.local/share/zed/threads/threads.db"}) {
        if (fs::exists(box.path(relative))) home.databases.push_back(box.path(relative));
    }
    // Every other real sample of a built-in source where that agent keeps
    // it: the JSONL and whole-file stores, cheaply through the same checks.
    const std::pair<const char*, const char*> others[] = {
        {"codex/codex-session-simple.jsonl", "home/.codex/sessions/2025/01/01/simple.jsonl"},
        {"codex/codex-session-updated.jsonl", "home/.codex/sessions/2025/01/01/updated.jsonl"},
        {"codex/rollout-2025-12-10-019b06aa-d59e-79a1-8d46-96c7c5dd63ca.extracted.jsonl",
         "home/.codex/sessions/2025/12/10/rollout-2025-12-10-019b06aa-d59e-79a1-8d46-96c7c5dd63ca.jsonl"},
        {"claude/claude-code-viewer/1af7fc5e-8455-4414-9ccd-011d40f70b2a.jsonl",
         "home/.claude/projects/-w-viewer/1af7fc5e-8455-4414-9ccd-011d40f70b2a.jsonl"},
        {"claude/claude-code-viewer/5c0375b4-57a5-4f26-b12d-d022ee4e51b7.jsonl",
         "home/.claude/projects/-w-viewer/5c0375b4-57a5-4f26-b12d-d022ee4e51b7.jsonl"},
        {"claude/claude-code-viewer/fe5e1c67-53e7-4862-81ae-d0e013e3270b.jsonl",
         "home/.claude/projects/-w-viewer/fe5e1c67-53e7-4862-81ae-d0e013e3270b.jsonl"},
        {"claude/git-ai/claude-code-with-plan.jsonl", "home/.claude/projects/-w-gitai/plan.jsonl"},
        {"claude/git-ai/claude-code-with-thinking.jsonl", "home/.claude/projects/-w-gitai/thinking.jsonl"},
        {"claude/git-ai/example-claude-code.jsonl", "home/.claude/projects/-w-gitai/example.jsonl"},
        {"claude/spotter/short.jsonl", "home/.claude/projects/-w-spotter/short.jsonl"},
        {"claude/spotter/subagent.jsonl", "home/.claude/projects/-w-spotter/subagent.jsonl"},
        {"claude/spotter/tool_heavy.jsonl", "home/.claude/projects/-w-spotter/tool_heavy.jsonl"},
        {"pi/large-session.jsonl", "home/.pi/agent/sessions/--w-pi--/large-session.jsonl"},
        {"droid/droid-session.jsonl", "home/.factory/sessions/droid-session.jsonl"},
        {"droid/droid-session.settings.json", "home/.factory/sessions/droid-session.settings.json"},
        {"amp/T-019ca1ce-3ae2-7686-a41e-ccc078837f8a.json",
         "home/.local/share/amp/threads/T-019ca1ce-3ae2-7686-a41e-ccc078837f8a.json"},
        {"amp/T-019ca1f6-7f21-77b5-a308-65416ebbdf48.json",
         "home/.local/share/amp/threads/T-019ca1f6-7f21-77b5-a308-65416ebbdf48.json"},
        {"copilot-cli/little-hou-claw.e6740cf0.events.jsonl",
         "home/.copilot/session-state/e6740cf0/events.jsonl"},
        {"copilot-cli/little-hou-claw.e6740cf0.workspace.yaml",
         "home/.copilot/session-state/e6740cf0/workspace.yaml"},
        {"gemini-cli/fabien-dotfiles.dashboard-mictlan.session-2026-02-23T22-08-1cf75da9.json",
         "home/.gemini/tmp/dashboard-mictlan/chats/session-2026-02-23T22-08-1cf75da9.json"},
        {"gemini-cli/fabien-dotfiles-layout/tmp_dashboard-mictlan_.project_root",
         "home/.gemini/tmp/dashboard-mictlan/.project_root"},
        {"gemini-cli/fabien-dotfiles-layout/projects.json", "home/.gemini/projects.json"},
        {"gemini-cli/aim_sys_monitoring_vanilla_session.json",
         "home/.gemini/tmp/aim/chats/session-2026-01-01T00-00-aim.json"},
        {"qwen-code/artas-dotfiles.9a578cd0-ad2c-423c-8f19-95412a2d81af.jsonl",
         "home/.qwen/projects/-home-archbtw/chats/9a578cd0-ad2c-423c-8f19-95412a2d81af.jsonl"},
        {"cline/MRA04242026.api_conversation_history.first120of443.json",
         "home/.config/Code/User/globalStorage/saoudrizwan.claude-dev/tasks/1776000000000/"
         "api_conversation_history.json"},
        {"cline/cline-sdk-fixture-session_session.json", "home/.cline/data/sessions/sdk_1/sdk_1.json"},
        {"cline/cline-sdk-fixture-session_session.messages.json",
         "home/.cline/data/sessions/sdk_1/sdk_1.messages.json"},
        {"continue/dimits-dotfiles.28f8ba0e-9c50-492a-9924-f0998dc03eac.json",
         "home/.continue/sessions/28f8ba0e-9c50-492a-9924-f0998dc03eac.json"},
        {"continue/dimits-dotfiles.3ba53ab3-e337-4c0f-8182-f636b9248e64.json",
         "home/.continue/sessions/3ba53ab3-e337-4c0f-8182-f636b9248e64.json"},
        {"continue/dimits-dotfiles.sessions.json", "home/.continue/sessions/sessions.json"},
        {"aider/Simple-Calulator.aider.chat.history.md", "proj/.aider.chat.history.md"},
        {"aider/Simple-Calulator.aider.input.history", "proj/.aider.input.history"},
    };
    for (const auto& [real, relative] : others) {
        const std::string found = existing_real_sample(real);
        if (!found.empty()) place(box, relative, found, {});
    }
    return home;
}

using Rows = std::vector<std::vector<std::string>>;

Rows indexed(const std::string& db) {
    return sql_rows(db,
                    "select source, path, thread_id, message_id, text from messages order by 1, 2, 3, 4, 5");
}

// The listing of every folder as text, one line per entry, so that a
// difference shows as the lines that differ.
std::string list_all(const Home& home) {
    std::string out;
    for (const auto& folder : home.folders) {
        for (const auto& [path, entry] : listing(folder)) {
            out += path + " " + entry.kind + " " + std::to_string(entry.size) + " " +
                   std::to_string(entry.mode) + " " + std::to_string(entry.mtime_ns) + " " + entry.hash +
                   "\n";
        }
    }
    return out;
}

// The same, made by a child process: reading a file and closing it drops
// every POSIX lock this process holds on it, so a store that the test holds
// locked is never read here.
std::string list_all_from_child(const Home& home) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe");
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        const std::string text = list_all(home);
        std::size_t done = 0;
        while (done < text.size()) {
            const ssize_t put = ::write(fds[1], text.data() + done, text.size() - done);
            if (put <= 0) ::_exit(1);
            done += static_cast<std::size_t>(put);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string text;
    char buffer[65536];
    for (ssize_t got; (got = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(got));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return text;
}

std::vector<std::string> error_lines(const std::string& err) {
    std::vector<std::string> out;
    for (const auto& line : lines(err))
        if (line.rfind("  error: ", 0) == 0) out.push_back(line);
    return out;
}

RunResult refresh(const Sandbox& box, const std::string& db, const std::string& tmp) {
    RunOptions options;
    options.env = {{"TMPDIR", tmp}};
    return box.run({"--db", db, "refresh", "--home", box.home()}, options);
}

// Runs the refresh with the given folders mounted read-only in a mount
// namespace of its own; nullopt when this machine does not allow that.
std::optional<RunResult> refresh_read_only(const Sandbox& box, const std::vector<std::string>& folders,
                                           const std::string& db, const std::string& tmp) {
    std::string script;
    for (std::size_t i = 0; i < folders.size(); ++i) {
        const std::string arg = "\"$" + std::to_string(i + 1) + "\"";
        script +=
            "mount --bind " + arg + " " + arg + " && mount -o remount,bind,ro " + arg + " " + arg + " && ";
    }
    const std::string probe = folders[0] + "/.write-probe";
    std::vector<std::string> args = {"-m", "sh", "-c",
                                     script + "! touch \"" + probe + "\" 2>/dev/null && shift " +
                                         std::to_string(folders.size()) + " && exec \"$@\"",
                                     "sh"};
    args.insert(args.end(), folders.begin(), folders.end());
    std::vector<std::string> tail = {WENDLOW_BINARY, "--db", db, "refresh", "--home", box.home()};
    const std::vector<std::string> probe_args = [&] {
        auto a = args;
        a.push_back("true");
        return a;
    }();
    RunOptions options;
    options.env = {{"TMPDIR", tmp}};
    const auto envp = box.environment(options.env);
    if (wendlow::testing::run_process("/usr/bin/unshare", probe_args, envp, options).status != 0)
        return std::nullopt;
    args.insert(args.end(), tail.begin(), tail.end());
    return wendlow::testing::run_process("/usr/bin/unshare", args, envp, options);
}

TEST(StoreListing, NoRefreshChangesAnAgentsFolderOrLosesARow) {
    Sandbox box;
    const Home home = build_home(box);
    ASSERT_GE(home.databases.size(), 6u);
    const std::string tmp = box.make_dir("tmp");
    const auto untouched = list_all(home);

    // Writable, as the agents leave their folders.
    const std::string db = box.path("index/writable.sqlite");
    const RunResult writable = refresh(box, db, tmp);
    ASSERT_EQ(writable.status, 0) << writable.err;
    EXPECT_EQ(error_lines(writable.err), std::vector<std::string>{});
    EXPECT_EQ(list_all(home), untouched);
    EXPECT_TRUE(fs::is_empty(tmp));
    const Rows rows = indexed(db);
    ASSERT_GT(rows.size(), 10u);

    // Read-only folders: the same messages, nothing written.
    {
        const std::string ro_db = box.path("index/read-only.sqlite");
        std::optional<RunResult> read_only = refresh_read_only(box, home.folders, ro_db, tmp);
        if (!read_only) {
            // Root ignores the mode bits; what can still be checked is that
            // nothing is written, which the listing does.
            for (const auto& folder : home.folders)
                for (const auto& item : fs::recursive_directory_iterator(folder))
                    if (item.is_directory())
                        fs::permissions(item.path(), fs::perms(0555), fs::perm_options::replace);
            const auto locked_down = list_all(home);
            read_only = refresh(box, ro_db, tmp);
            EXPECT_EQ(list_all(home), locked_down);
            for (const auto& folder : home.folders)
                for (const auto& item : fs::recursive_directory_iterator(folder))
                    if (item.is_directory())
                        fs::permissions(item.path(), fs::perms(0755), fs::perm_options::replace);
        }
        ASSERT_EQ(read_only->status, 0) << read_only->err;
        EXPECT_EQ(error_lines(read_only->err), std::vector<std::string>{});
        EXPECT_EQ(indexed(ro_db), rows);
        EXPECT_EQ(list_all(home), untouched);
        EXPECT_TRUE(fs::is_empty(tmp));
    }

    // A -wal beside every database but Cursor's, kept by a live writer, with
    // one more OpenCode turn only there.
    std::vector<std::unique_ptr<FixtureDb>> writers;
    for (const auto& path : home.databases) {
        if (path == home.cursor) continue;
        auto writer = std::make_unique<FixtureDb>(path);
        writer->exec("pragma journal_mode=wal; pragma wal_autocheckpoint=0");
        writer->exec("create table wendlow_probe (x); insert into wendlow_probe values (1)");
        writers.push_back(std::move(writer));
    }
    {
        FixtureDb opencode(box.path("home/.local/share/opencode/opencode.db"));
        opencode.exec("pragma wal_autocheckpoint=0");
        const auto session = sql_rows(box.path("home/.local/share/opencode/opencode.db"),
                                      "select id from session order by id limit 1");
        ASSERT_FALSE(session.empty());
        fx::add_opencode_message(opencode, "msg_walonly", session[0][0], 1800000000000,
                                 R"({"role": "user"})");
        fx::add_opencode_part(opencode, "prt_walonly", "msg_walonly", session[0][0], 1800000000001,
                              R"({"type": "text", "text": "walonlyword"})");
    }
    for (const auto& path : home.databases)
        if (path != home.cursor) {
            EXPECT_GT(fs::file_size(path + "-wal"), 0u) << path;
        }
    const auto with_wal = list_all(home);
    const std::string wal_db = box.path("index/wal.sqlite");
    const RunResult walled = refresh(box, wal_db, tmp);
    ASSERT_EQ(walled.status, 0) << walled.err;
    EXPECT_EQ(error_lines(walled.err), std::vector<std::string>{});
    EXPECT_EQ(list_all(home), with_wal);
    EXPECT_TRUE(fs::is_empty(tmp));
    const Rows rows_with_wal = indexed(wal_db);
    Rows without_the_turn;
    for (const auto& row : rows_with_wal)
        if (row.at(4) != "walonlyword") without_the_turn.push_back(row);
    EXPECT_EQ(without_the_turn, rows);
    EXPECT_EQ(rows_with_wal.size(), rows.size() + 1);

    // Every database locked by another process, in the index that holds
    // their rows: a store read through its -wal's copy or as immutable gives
    // its messages; Cursor's, with a rollback journal, ends with one error
    // line after the busy wait and keeps its rows.
    fs::last_write_time(home.cursor, fs::file_time_type::clock::now());
    const RunResult caught_up = refresh(box, db, tmp);
    ASSERT_EQ(caught_up.status, 0) << caught_up.err;
    ASSERT_EQ(indexed(db), rows_with_wal);
    fs::last_write_time(home.cursor, fs::file_time_type::clock::now() + std::chrono::seconds(1));
    auto cursor_lock = std::make_unique<FixtureDb>(home.cursor);
    cursor_lock->exec("begin exclusive");
    for (auto& writer : writers) writer->exec("begin exclusive");
    const std::string locked = list_all_from_child(home);
    const RunResult while_locked = refresh(box, db, tmp);
    EXPECT_EQ(while_locked.status, 0) << while_locked.err;
    EXPECT_EQ(
        error_lines(while_locked.err),
        std::vector<std::string>{"  error: cursor " + home.cursor +
                                 ": cannot read the database: another program holds its lock (database is "
                                 "locked)"});
    EXPECT_EQ(indexed(db), rows_with_wal);
    EXPECT_EQ(list_all_from_child(home), locked);
    EXPECT_TRUE(fs::is_empty(tmp));

    // Let go, the errored store is read again and gives what it held.
    cursor_lock.reset();
    for (auto& writer : writers) writer->exec("rollback");
    const std::string let_go = list_all(home);
    const RunResult released = refresh(box, db, tmp);
    EXPECT_EQ(released.status, 0) << released.err;
    EXPECT_EQ(error_lines(released.err), std::vector<std::string>{});
    bool cursor_read = false;
    for (const auto& line : lines(released.out))
        cursor_read = cursor_read || line.rfind("  cursor: ", 0) == 0;
    EXPECT_TRUE(cursor_read) << released.out;
    EXPECT_EQ(indexed(db), rows_with_wal);
    EXPECT_EQ(list_all(home), let_go);
}

}  // namespace

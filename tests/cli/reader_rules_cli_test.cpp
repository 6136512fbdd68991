// End to end, the reading rules where one session's facts come from more
// than one place: a pi session in two files reopened from one file by every
// command, Cursor bubbles that share an id each kept, and a folder filter
// given empty.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../fixtures/agent_db_stores.hpp"
#include "../fixtures/sqlite_stores.hpp"
#include "harness.hpp"
#include "json/json.hpp"
#include "paths/file_fingerprint.hpp"
#include "store/thread_store.hpp"

namespace {

namespace fs = std::filesystem;
using wendlow::testing::lines;
using wendlow::testing::read_file;
using wendlow::testing::RunResult;
using wendlow::testing::Sandbox;
using wendlow::testing::sql_rows;
using wendlow::testing::write_file;

struct ReaderRules : ::testing::Test {
    Sandbox box;
    std::string db = box.path("db/index.sqlite");

    RunResult wendlow(std::vector<std::string> args) const {
        args.insert(args.begin(), {"--db", db});
        return box.run(args);
    }
    RunResult refresh() const { return wendlow({"refresh", "--home", box.home()}); }

    RunResult doctor() const { return wendlow({"doctor", "--home", box.home()}); }

    // The line of `text` that starts with `prefix` (after its indent), or "".
    static std::string line_starting(const std::string& text, const std::string& prefix) {
        for (const std::string& line : lines(text)) {
            const auto start = line.find_first_not_of(' ');
            if (start != std::string::npos && line.compare(start, prefix.size(), prefix) == 0)
                return line.substr(start);
        }
        return {};
    }
};

std::string pi_header(const std::string& id) {
    return R"({"type":"session","id":")" + id +
           R"(","timestamp":"2025-03-01T10:00:00.000Z","cwd":"/w/pi"})"
           "\n";
}

std::string pi_message(const std::string& time, const std::string& role, const std::string& text) {
    return R"({"type":"message","timestamp":")" + time + R"(","message":{"role":")" + role +
           R"(","content":[{"type":"text","text":")" + text +
           R"("}]}})"
           "\n";
}

// The session's rows sit in two files: search printed the file of its best
// match, resume and brief the file of its first row. Every command now names
// the file of its latest row, the one pi wrote last.
TEST_F(ReaderRules, APiSessionInTwoFilesIsReopenedFromOneFileByEveryCommand) {
    const std::string sessions = "home/.pi/agent/sessions/--w-pi--/";
    const std::string older = box.write_file(
        sessions + "2025-03-01T10-00-00_p1.jsonl",
        pi_header("p1") + pi_message("2025-03-01T10:00:01.000Z", "user", "zephyr zephyr zephyr plan") +
            pi_message("2025-03-01T10:00:02.000Z", "assistant", "planned"));
    const std::string newer =
        box.write_file(sessions + "2025-03-02T09-00-00_p1.jsonl",
                       pi_header("p1") + pi_message("2025-03-02T09:00:01.000Z", "user", "zephyr once more") +
                           pi_message("2025-03-02T09:00:02.000Z", "assistant", "done"));
    ASSERT_EQ(refresh().status, 0);
    const std::string command = "cd /w/pi && pi --session " + newer;

    const RunResult search = wendlow({"search", "zephyr"});
    ASSERT_EQ(search.status, 0) << search.err;
    EXPECT_EQ(line_starting(search.out, "resume:"), "resume: " + command) << search.out;
    const RunResult resume = wendlow({"resume", "pi:p1"});
    EXPECT_EQ(resume.status, 0);
    EXPECT_EQ(resume.out, command + "\n");
    const RunResult brief = wendlow({"brief", "pi:p1"});
    EXPECT_EQ(brief.status, 0);
    EXPECT_NE(brief.out.find(command), std::string::npos) << brief.out;
    // The best match is in the older file, and --json still says so; the
    // command names the newer.
    const RunResult json = wendlow({"search", "--json", "zephyr"});
    EXPECT_NE(json.out.find("\"source_path\": \"" + older + "\""), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"resume_command\": \"" + command + "\""), std::string::npos) << json.out;
}

// `search --cwd ""` failed with "filesystem error: cannot make absolute
// path"; an empty folder, as an unset shell variable gives, is a usage error.
TEST_F(ReaderRules, AnEmptyFolderFilterIsAUsageError) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{"search", "--cwd", "", "zephyr"},
                                                 {"search", "--cwd=", "zephyr"},
                                                 {"pick", "--cwd", "", "--print"}}) {
        const RunResult r = wendlow(args);
        EXPECT_EQ(r.status, 2) << args[0];
        EXPECT_EQ(r.out, "");
        const std::vector<std::string> err = lines(r.err);
        ASSERT_FALSE(err.empty());
        EXPECT_EQ(err.back(),
                  "wendlow " + args[0] + ": error: argument --cwd: expected a folder, got an empty value");
        EXPECT_EQ(r.err.find("filesystem error"), std::string::npos);
    }
    EXPECT_FALSE(fs::exists(db));
}

// Two bubbles with one id in one 2024 Cursor store: the report counted two
// messages and the index kept one.
TEST_F(ReaderRules, CursorBubblesSharingAnIdAreBothIndexed) {
    const std::string store = box.path("home/.config/Cursor/User/workspaceStorage/abc/state.vscdb");
    fs::create_directories(fs::path(store).parent_path());
    {
        wendlow::fixtures::FixtureDb cursor(store);
        wendlow::fixtures::create_cursor_tables(cursor, false, true);
        wendlow::fixtures::put_kv(
            cursor, "ItemTable", std::string("composer.composerData"),
            std::string(
                R"({"allComposers": [{"composerId": "K1", "createdAt": 1731784617890, "conversation": [)"
                R"({"type": 1, "bubbleId": "b1", "text": "quasar first"},)"
                R"({"type": 2, "bubbleId": "b1", "text": "quasar second"}]}]})"));
    }
    const RunResult first = refresh();
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_NE(first.out.find("  cursor: 2\n"), std::string::npos) << first.out;
    EXPECT_EQ(sql_rows(db, "SELECT message_id, text FROM messages WHERE source = 'cursor' ORDER BY id"),
              (std::vector<std::vector<std::string>>{{"b1", "quasar first"}, {"b1:K1:2", "quasar second"}}));
}

// A file given once with --include was never read again, and the doctor
// called it deleted. It is read on by the plain refreshes after (it grew),
// counted by the doctor while it is there, and called missing once it is gone.
TEST_F(ReaderRules, AnIncludedFileIsReadAgainWhenItGrowsAndIsNoDeletedFile) {
    const std::string file = box.write_file("notes/log.jsonl", R"({"role": "user", "text": "nebula first"})"
                                                               "\n");
    ASSERT_EQ(wendlow({"refresh", "--home", box.home(), "--include", file}).status, 0);
    write_file(file, read_file(file) + R"({"role": "user", "text": "nebula grown"})"
                                       "\n");
    const RunResult grown = refresh();
    EXPECT_EQ(grown.status, 0);
    EXPECT_NE(grown.out.find("  custom: "), std::string::npos) << grown.out;
    EXPECT_EQ(sql_rows(db, "SELECT count(*) FROM messages WHERE source = 'custom'")[0][0], "2");
    EXPECT_NE(refresh().out.find("  skipped unchanged files: 1 (custom 1)\n"), std::string::npos);
    // A run of some sources only leaves it alone.
    EXPECT_EQ(wendlow({"refresh", "--home", box.home(), "--source", "codex"}).out.find("custom"),
              std::string::npos);

    RunResult checked = doctor();
    EXPECT_NE(checked.out.find("  custom: ok (1/1 paths with messages)\n"), std::string::npos) << checked.out;
    EXPECT_EQ(checked.out.find("missing source file"), std::string::npos) << checked.out;
    EXPECT_EQ(checked.out.find("freshness:"), std::string::npos) << checked.out;

    fs::remove(file);
    checked = doctor();
    EXPECT_EQ(checked.out.find("  custom: ok"), std::string::npos) << checked.out;
    EXPECT_NE(checked.out.find("  stale: custom " + file + " (missing source file)\n"), std::string::npos)
        << checked.out;
    EXPECT_EQ(refresh().status, 0);  // nothing to read, nothing lost
    EXPECT_EQ(sql_rows(db, "SELECT count(*) FROM messages WHERE source = 'custom'")[0][0], "2");
}

void write_project_stores(const Sandbox& box, const std::string& project) {
    {
        wendlow::fixtures::FixtureDb db(box.make_dir(project + "/.crush") + "/crush.db");
        wendlow::fixtures::create_crush_schema(db);
        wendlow::fixtures::add_crush_session(db, "S1", "Crush session");
        wendlow::fixtures::add_crush_message(db, "m1", "S1", "user",
                                             R"([{"type":"text","data":{"text":"crushword"}}])", 1754457380);
    }
    box.write_file(project + "/.aider.chat.history.md",
                   "# aider chat started at 2025-05-04 17:02:36\n\n#### aiderword please\n\nDone.\n");
}

// Stores found in a project folder given with --include were indexed, yet the
// doctor called them missing source files forever and `sources` counted 0.
TEST_F(ReaderRules, ProjectStoresAreCountedByDoctorAndSources) {
    write_project_stores(box, "proj");
    const std::string project = box.path("proj");
    ASSERT_EQ(wendlow({"refresh", "--home", box.home(), "--include", project}).status, 0);
    ASSERT_EQ(
        sql_rows(db, "SELECT source, count(*) FROM messages GROUP BY source ORDER BY source"),
        (std::vector<std::vector<std::string>>{{"aider", "2"}, {"crush", "1"}}));  // a prompt and its reply

    const RunResult checked = doctor();
    EXPECT_NE(checked.out.find("  crush: ok (1/1 paths with messages)\n"), std::string::npos) << checked.out;
    EXPECT_NE(checked.out.find("  aider: ok (1/1 paths with messages)\n"), std::string::npos) << checked.out;
    EXPECT_EQ(checked.out.find("missing source file"), std::string::npos) << checked.out;
    EXPECT_NE(checked.out.find("  status: ready\n"), std::string::npos) << checked.out;

    const RunResult listed = wendlow({"sources", "--home", box.home()});
    EXPECT_NE(listed.out.find("crush: 1 path(s) [builtin]\n  " + project + "/.crush/crush.db\n"),
              std::string::npos)
        << listed.out;
    EXPECT_NE(listed.out.find("aider: 1 path(s) [builtin]\n  " + project + "/.aider.chat.history.md\n"),
              std::string::npos)
        << listed.out;
    const auto json = wendlow::json::parse_json(wendlow({"sources", "--home", box.home(), "--json"}).out);
    for (const auto& row : json.items) {
        const std::string name = row.find("source")->text;
        if (name == "crush" || name == "aider") {
            EXPECT_EQ(row.find("paths")->text, "1") << name;
        }
    }
}

// A store name in a project folder that is a symbolic link was followed out
// of the folder: a project "held" another folder's store. Links that stay
// inside the folder are still read.
TEST_F(ReaderRules, AProjectStoreLinkedOutOfItsFolderIsNotRead) {
    write_project_stores(box, "elsewhere");
    const std::string project = box.make_dir("proj");
    fs::create_directory_symlink(box.path("elsewhere/.crush"), project + "/.crush");
    fs::create_symlink(box.path("elsewhere/.aider.chat.history.md"), project + "/.aider.chat.history.md");
    ASSERT_EQ(wendlow({"refresh", "--home", box.home(), "--include", project}).status, 0);
    EXPECT_EQ(sql_rows(db, "SELECT count(*) FROM messages")[0][0], "0");
    EXPECT_NE(wendlow({"sources", "--home", box.home()}).out.find("crush: 0 path(s)"), std::string::npos);

    const std::string inside = box.make_dir("inside");
    write_project_stores(box, "inside/real");
    fs::create_directory_symlink(inside + "/real/.crush", inside + "/.crush");
    ASSERT_EQ(wendlow({"refresh", "--home", box.home(), "--include", inside}).status, 0);
    EXPECT_EQ(sql_rows(db, "SELECT source, path FROM messages"),
              (std::vector<std::vector<std::string>>{{"crush", inside + "/.crush/crush.db"}}));
}

// The older Go OpenCode's .opencode/opencode.db was indexed as Crush, with a
// `crush -s` command that cannot reopen it. It is a source of its own, with
// no resume command (the Go OpenCode had no way to open a session by id),
// and an index that held it as Crush's moves its rows over in one run.
TEST_F(ReaderRules, TheGoOpenCodeStoreIsItsOwnSourceAndLeavesCrush) {
    const std::string project = box.make_dir("proj");
    const std::string store = box.make_dir("proj/.opencode") + "/opencode.db";
    {
        wendlow::fixtures::FixtureDb go(store);
        wendlow::fixtures::create_crush_schema(go);
        wendlow::fixtures::add_crush_session(go, "G1", "New Session");
        wendlow::fixtures::add_crush_message(go, "g1", "G1", "user",
                                             R"([{"type":"text","data":{"text":"gopher ask"}}])", 1749543445);
        wendlow::fixtures::add_crush_message(
            go, "g2", "G1", "assistant", R"([{"type":"text","data":{"text":"gopher reply"}}])", 1749543446);
    }
    {
        // The index as the build before left it: the store's rows under "crush".
        wendlow::store::ThreadStore index(db);
        wendlow::models::ThreadMessage old;
        old.source = "crush";
        old.thread_id = "G1";
        old.message_id = "g1";
        old.path = store;
        old.line = 1;
        old.role = "user";
        old.cwd = project;
        old.title = "gopher ask";
        old.text = "gopher ask";
        index.add_messages({old});
        const auto fingerprint = wendlow::paths::file_fingerprint(store);
        index.mark_file_indexed("crush", store, fingerprint.mtime_ns, fingerprint.size, 1);
        index.commit();
    }
    const RunResult moved = refresh();
    ASSERT_EQ(moved.status, 0) << moved.err;
    EXPECT_NE(moved.out.find("  opencode-go: 2\n"), std::string::npos) << moved.out;
    EXPECT_EQ(sql_rows(db, "SELECT source, thread_id, message_id, title FROM messages ORDER BY id"),
              (std::vector<std::vector<std::string>>{{"opencode-go", "G1", "g1", "gopher ask"},
                                                     {"opencode-go", "G1", "g2", "gopher ask"}}));
    EXPECT_EQ(sql_rows(db, "SELECT source FROM indexed_files"),
              (std::vector<std::vector<std::string>>{{"opencode-go"}}));
    EXPECT_EQ(sql_rows(db, "SELECT count(*) FROM messages_fts WHERE messages_fts MATCH 'gopher'")[0][0], "2");

    const RunResult resume = wendlow({"resume", "opencode-go:G1"});
    EXPECT_EQ(resume.status, 1);
    EXPECT_EQ(resume.out, "No verified resume command for source: opencode-go\n");
    const RunResult search = wendlow({"search", "gopher"});
    EXPECT_EQ(search.status, 0);
    EXPECT_EQ(search.out.find("crush"), std::string::npos) << search.out;
    EXPECT_EQ(line_starting(search.out, "resume:"), "") << search.out;
    const RunResult checked = doctor();
    EXPECT_NE(checked.out.find("  opencode-go: ok (1/1 paths with messages)\n"), std::string::npos)
        << checked.out;
    EXPECT_NE(checked.out.find("  crush: ok (0/0 paths with messages)\n"), std::string::npos) << checked.out;
    EXPECT_EQ(checked.out.find("missing source file"), std::string::npos) << checked.out;
    // Nothing more to move.
    EXPECT_NE(refresh().out.find("  skipped unchanged files: 1 (opencode-go 1)\n"), std::string::npos);
}

std::string history_line(const std::string& session, const std::string& text) {
    return R"({"display": ")" + text +
           R"(", "pastedContents": {}, "timestamp": 1760000000000, "project": "/w/p", "sessionId": ")" +
           session + "\"}\n";
}

// Claude Code's history grows with every prompt and is read on from where
// the last refresh stopped; each prompt stays shown once as transcripts come
// and go: a session whose transcript Claude Code removed gets its prompts
// from the history at the next reading, and one whose transcript appears
// loses the history's copies.
TEST_F(ReaderRules, ClaudeHistoryPromptsFollowTheTranscriptsAsTheyComeAndGo) {
    const std::string transcript = box.write_file(
        "home/.claude/projects/-w-p/kept.jsonl",
        R"({"type": "user", "sessionId": "kept", "cwd": "/w/p", "uuid": "k1", "message": {"role": "user", "content": "orbit kept"}})"
        "\n");
    const std::string history =
        box.write_file("home/.claude/history.jsonl",
                       history_line("kept", "orbit kept") + history_line("gone", "orbit gone"));
    ASSERT_EQ(refresh().status, 0);
    const std::string rows =
        "SELECT thread_id, message_id FROM messages WHERE text LIKE 'orbit%' ORDER BY thread_id, message_id";
    EXPECT_EQ(sql_rows(db, rows),
              (std::vector<std::vector<std::string>>{{"gone", "history:2"}, {"kept", "k1"}}));

    // Grown, nothing else changed: read on from the end.
    write_file(history, read_file(history) + history_line("kept", "orbit kept again"));
    ASSERT_EQ(refresh().status, 0);
    EXPECT_EQ(sql_rows(db, rows),
              (std::vector<std::vector<std::string>>{{"gone", "history:2"}, {"kept", "k1"}}));

    // The transcript removed: the index keeps what it read of it, so the
    // history's copies stay out; once pruned, the history gives them.
    fs::remove(transcript);
    write_file(history, read_file(history) + history_line("new", "orbit new"));
    ASSERT_EQ(refresh().status, 0);
    EXPECT_EQ(sql_rows(db, rows), (std::vector<std::vector<std::string>>{
                                      {"gone", "history:2"}, {"kept", "k1"}, {"new", "history:4"}}));
    const RunResult pruned = wendlow({"refresh", "--home", box.home(), "--prune"});
    ASSERT_EQ(pruned.status, 0);
    EXPECT_NE(pruned.out.find("claude removed files that no longer exist: 1"), std::string::npos)
        << pruned.out;
    ASSERT_EQ(refresh().status, 0);
    EXPECT_EQ(
        sql_rows(db, rows),
        (std::vector<std::vector<std::string>>{
            {"gone", "history:2"}, {"kept", "history:1"}, {"kept", "history:3"}, {"new", "history:4"}}));

    // A transcript for a session given from the history: its copies go.
    box.write_file(
        "home/.claude/projects/-w-p/new.jsonl",
        R"({"type": "user", "sessionId": "new", "cwd": "/w/p", "uuid": "n1", "message": {"role": "user", "content": "orbit new"}})"
        "\n");
    write_file(history, read_file(history) + history_line("gone", "orbit gone again"));
    ASSERT_EQ(refresh().status, 0);
    EXPECT_EQ(sql_rows(db, rows), (std::vector<std::vector<std::string>>{{"gone", "history:2"},
                                                                         {"gone", "history:5"},
                                                                         {"kept", "history:1"},
                                                                         {"kept", "history:3"},
                                                                         {"new", "n1"}}));
}

}  // namespace

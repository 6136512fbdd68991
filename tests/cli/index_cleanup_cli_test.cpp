// What the index lets go of, end to end: deleted transcripts with
// `refresh --prune` (and the doctor's advice to run it), a profile's messages
// with `sources remove --purge`, and the text of an index made under older
// text rules, read again by itself on the first refresh after the upgrade.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "../fixtures/sqlite_stores.hpp"
#include "../support/real_samples.hpp"
#include "extract/text_flatten.hpp"
#include "harness.hpp"
#include "refresh_fixtures.hpp"

namespace {

namespace fs = std::filesystem;
using namespace wendlow::testing;

class Cleanup : public ::testing::Test {
protected:
    void SetUp() override {
        db = box.path("db/index.sqlite");
        kept = write_codex_session(box, "2024/01/01/kept.jsonl", "kept", {"alpha stays"});
        deleted =
            write_codex_session(box, "2024/01/02/deleted.jsonl", "gone", {"alpha leaves", "beta leaves"});
        claude = write_claude_session(box, "proj/c1.jsonl", "c1", {"gamma one"});
    }

    RunResult wendlow(std::vector<std::string> args) {
        args.insert(args.begin(), {"--db", db});
        return box.run(args);
    }

    std::string count(const std::string& sql) { return sql_rows(db, sql).at(0).at(0); }

    // The full-text index and the database agree with their rows.
    void expect_index_sound() {
        EXPECT_EQ(count("PRAGMA integrity_check"), "ok");
        exec_on_index(db, "INSERT INTO messages_fts(messages_fts, rank) VALUES('integrity-check', 1)");
    }

    Sandbox box;
    std::string db, kept, deleted, claude;
};

TEST_F(Cleanup, PruneRemovesDeletedTranscriptsOnlyWhenAsked) {
    ASSERT_EQ(wendlow({"refresh", "--home", box.home()}).status, 0);
    fs::remove(deleted);

    // The default keeps a deleted session searchable; the doctor says how to drop it.
    auto plain = wendlow({"refresh", "--home", box.home()});
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(count("SELECT count(*) FROM messages WHERE thread_id = 'gone'"), "2");
    EXPECT_EQ(wendlow({"search", "leaves"}).status, 0);
    auto doctor = wendlow({"doctor", "--home", box.home()});
    EXPECT_NE(doctor.out.find("  stale: codex " + deleted +
                              " (missing source file)\n"
                              "  freshness action: run: wendlow refresh --prune\n"),
              std::string::npos)
        << doctor.out;

    // --source selects what is read; what is pruned is every file that is gone.
    auto pruned = wendlow({"refresh", "--home", box.home(), "--source", "claude", "--prune"});
    EXPECT_EQ(pruned.status, 0) << pruned.err;
    EXPECT_EQ(pruned.out, "Refreshed 0 message(s) into " + db +
                              "\n"
                              "  skipped unchanged files: 1 (claude 1)\n"
                              "  codex removed files that no longer exist: 1\n");
    EXPECT_EQ(count("SELECT count(*) FROM messages WHERE thread_id = 'gone'"), "0");
    EXPECT_EQ(count("SELECT count(*) FROM indexed_files WHERE path = '" + deleted + "'"), "0");
    EXPECT_EQ(count("SELECT count(*) FROM messages"), "2");
    expect_index_sound();
    // Neither the full-text index nor the typo-tolerant scan finds it any more.
    EXPECT_EQ(wendlow({"search", "leaves"}).status, 1);
    EXPECT_EQ(wendlow({"search", "leavse"}).status, 1);
    EXPECT_EQ(wendlow({"search", "alpha"}).status, 0);
    doctor = wendlow({"doctor", "--home", box.home()});
    EXPECT_EQ(doctor.out.find("freshness"), std::string::npos) << doctor.out;

    // A prune with nothing gone says nothing more than a refresh.
    EXPECT_EQ(wendlow({"refresh", "--home", box.home(), "--prune"}).out,
              wendlow({"refresh", "--home", box.home()}).out);
}

TEST_F(Cleanup, PruneIsPartOfTheRunsTransaction) {
    ASSERT_EQ(wendlow({"refresh", "--home", box.home()}).status, 0);
    fs::remove(deleted);
    // A run that stops at an unknown source leaves nothing, the prune included.
    auto stopped =
        wendlow({"refresh", "--home", box.home(), "--prune", "--source", "codex", "--source", "nosuch"});
    EXPECT_EQ(stopped.status, 1);
    EXPECT_EQ(stopped.out, "Unknown source: nosuch\n");
    EXPECT_EQ(count("SELECT count(*) FROM messages WHERE thread_id = 'gone'"), "2");
    // `index` and `start` take the option too.
    auto index = wendlow({"index", "--home", box.home(), "--prune"});
    EXPECT_NE(index.out.find("  codex removed files that no longer exist: 1\n"), std::string::npos)
        << index.out;
    EXPECT_EQ(count("SELECT count(*) FROM messages WHERE thread_id = 'gone'"), "0");
    expect_index_sound();
}

TEST_F(Cleanup, SourcesRemovePurgeTakesTheProfilesMessages) {
    const std::string notes =
        box.write_file("notes/n.jsonl", R"({"sessionId": "n1", "uuid": "u1", )"
                                        R"("message": {"role": "user", "content": "delta note"}})"
                                        "\n");
    ASSERT_EQ(box.run({"sources", "add", "notes", "--path", box.path("notes") + "/*.jsonl"}).status, 0);
    ASSERT_EQ(wendlow({"refresh", "--home", box.home(), "--all"}).status, 0);
    ASSERT_EQ(count("SELECT count(*) FROM messages WHERE source = 'notes'"), "1");
    const std::string before = count("SELECT count(*) FROM messages");

    auto purged = wendlow({"sources", "remove", "notes", "--purge"});
    EXPECT_EQ(purged.status, 0);
    EXPECT_EQ(purged.out, "Removed source profile: notes\nRemoved 1 message(s) of notes from " + db + "\n");
    EXPECT_EQ(count("SELECT count(*) FROM messages WHERE source = 'notes'"), "0");
    EXPECT_EQ(count("SELECT count(*) FROM indexed_files WHERE source = 'notes'"), "0");
    EXPECT_EQ(std::stoi(count("SELECT count(*) FROM messages")), std::stoi(before) - 1);
    expect_index_sound();
    EXPECT_EQ(wendlow({"search", "delta"}).status, 1);
    EXPECT_EQ(read_file(box.default_config()), "{\n  \"sources\": []\n}\n");

    // Without --purge a removed profile's messages stay; --purge takes them
    // later too, and --include files go as the source "custom".
    ASSERT_EQ(box.run({"sources", "add", "notes", "--path", box.path("notes") + "/*.jsonl"}).status, 0);
    ASSERT_EQ(wendlow({"refresh", "--home", box.home(), "--all", "--include", notes}).status, 0);
    EXPECT_EQ(wendlow({"sources", "remove", "notes"}).out, "Removed source profile: notes\n");
    EXPECT_EQ(count("SELECT count(*) FROM messages WHERE source = 'notes'"), "1");
    EXPECT_EQ(wendlow({"sources", "remove", "notes", "--purge"}).out,
              "Removed 1 message(s) of notes from " + db + "\n");
    EXPECT_EQ(wendlow({"sources", "remove", "custom", "--purge"}).out,
              "Removed 1 message(s) of custom from " + db + "\n");
    EXPECT_EQ(count("SELECT count(*) FROM messages WHERE source IN ('notes', 'custom')"), "0");
    expect_index_sound();

    // Built-in sources are no profiles, purged or not; nothing to purge is
    // no profile either.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"sources", "remove", "codex", "--purge"},
          std::vector<std::string>{"sources", "remove", "notes", "--purge"}}) {
        auto r = wendlow(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "No custom source profile found: " + args[2] + "\n");
    }
    EXPECT_EQ(count("SELECT count(*) FROM messages WHERE source = 'codex'"), "3");
}

TEST_F(Cleanup, AnIndexMadeUnderOlderTextRulesIsReadAgainOnce) {
    // Tool output with terminal codes, and a thinking block's signature.
    fs::remove(deleted);
    box.write_file(
        "home/.claude/projects/proj/c1.jsonl",
        R"({"sessionId": "c1", "cwd": "/w", "type": "assistant", "uuid": "a1", )"
        R"("message": {"role": "assistant", "content": [)"
        R"({"type": "thinking", "thinking": "plan it", "signature": "EqMBCkgIARABGAIiQKZsifntefPz9"}, )"
        R"({"type": "text", "text": "\u001b[?25l\u001b[2KWould you like \u001b[1mcolour\u001b[0m?"}]}})"
        "\n");
    ASSERT_EQ(wendlow({"refresh", "--home", box.home()}).status, 0);
    const std::string clean = "plan it Would you like colour?";
    ASSERT_EQ(count("SELECT text FROM messages WHERE message_id = 'a1'"), clean);
    EXPECT_EQ(count("SELECT value FROM index_settings WHERE name = 'text_rules'"),
              std::to_string(wendlow::extract::TEXT_RULES_VERSION));

    // The index as an earlier version left it: the raw text stored, and no
    // version recorded.
    exec_on_index(db,
                  "UPDATE messages SET text = 'plan it ' || char(27) || '[?25l' || char(27) || "
                  "'[2KWould you like ' || char(27) || '[1mcolour' || char(27) || '[0m? "
                  "EqMBCkgIARABGAIiQKZsifntefPz9' WHERE message_id = 'a1'; "
                  "DELETE FROM index_settings; "
                  "INSERT INTO messages_fts(messages_fts) VALUES('rebuild');");
    const std::string would = "SELECT count(*) FROM messages_fts WHERE messages_fts MATCH 'would'";
    EXPECT_EQ(count(would), "0");  // glued to the escape code's "2K"

    // The first refresh reads every file again, of its own accord, and says so.
    auto upgraded = wendlow({"refresh", "--home", box.home()});
    EXPECT_EQ(upgraded.status, 0);
    EXPECT_EQ(upgraded.out, "Refreshed 2 message(s) into " + db +
                                "\n"
                                "  claude: 1\n"
                                "  codex: 1\n"
                                "  text rules changed: 2 indexed file(s) marked to be read again\n");
    EXPECT_EQ(count("SELECT text FROM messages WHERE message_id = 'a1'"), clean);
    EXPECT_EQ(count(would), "1");
    EXPECT_EQ(wendlow({"search", "Would"}).status, 0);
    EXPECT_EQ(wendlow({"search", "EqMBCkgIARABGAIiQKZsifntefPz9"}).status, 1);
    expect_index_sound();

    // Once: the next refresh reads nothing.
    auto next = wendlow({"refresh", "--home", box.home()});
    EXPECT_EQ(next.out, "Refreshed 0 message(s) into " + db +
                            "\n"
                            "  skipped unchanged files: 2 (claude 1, codex 1)\n");
}

TEST_F(Cleanup, FilesOfSourcesNotRefreshedAreReadWhenTheirTurnComes) {
    ASSERT_EQ(wendlow({"refresh", "--home", box.home()}).status, 0);
    exec_on_index(db, "DELETE FROM index_settings");
    auto codex_only = wendlow({"refresh", "--home", box.home(), "--source", "codex"});
    EXPECT_NE(codex_only.out.find("  codex: 3\n"), std::string::npos) << codex_only.out;
    EXPECT_NE(codex_only.out.find("text rules changed: 3 indexed file(s)"), std::string::npos);
    // Claude's file was marked in that run and is read by the next that covers it.
    auto claude_only = wendlow({"refresh", "--home", box.home(), "--source", "claude"});
    EXPECT_EQ(claude_only.out, "Refreshed 1 message(s) into " + db + "\n  claude: 1\n");
}

// A change of one reader's rules reads again that source's files only: an
// index of the version before marks Claude's and Codex's files, not the
// custom file's.
TEST_F(Cleanup, ARulesChangeOfSomeReadersMarksOnlyTheirFiles) {
    const std::string notes = box.write_file("extra/notes.jsonl", "{\"text\": \"custom notes\"}\n");
    ASSERT_EQ(wendlow({"refresh", "--home", box.home(), "--include", notes}).status, 0);
    exec_on_index(db, "UPDATE index_settings SET value = 2 WHERE name = 'text_rules'");
    auto upgraded = wendlow({"refresh", "--home", box.home(), "--include", notes});
    EXPECT_EQ(upgraded.out, "Refreshed 4 message(s) into " + db +
                                "\n"
                                "  claude: 1\n"
                                "  codex: 3\n"
                                "  skipped unchanged files: 1 (custom 1)\n"
                                "  text rules changed: 3 indexed file(s) marked to be read again\n");
    EXPECT_EQ(count("SELECT value FROM index_settings WHERE name = 'text_rules'"),
              std::to_string(wendlow::extract::TEXT_RULES_VERSION));
}

// An index older than several changes that name Claude Code marks its file
// once, and says so once (beside Codex's two files, which one change names).
TEST_F(Cleanup, ASourceThatSeveralRulesChangesNameIsMarkedOnce) {
    ASSERT_EQ(wendlow({"refresh", "--home", box.home()}).status, 0);
    exec_on_index(db, "UPDATE index_settings SET value = 2 WHERE name = 'text_rules'");
    auto upgraded = wendlow({"refresh", "--home", box.home(), "--source", "claude"});
    EXPECT_EQ(upgraded.out, "Refreshed 1 message(s) into " + db +
                                "\n"
                                "  claude: 1\n"
                                "  text rules changed: 3 indexed file(s) marked to be read again\n");
}

// ---- Cursor: a store that gives no messages, and the 2024 store ----------

TEST(CursorStores, StartAndDoctorAgreeAboutAStoreWithoutMessages) {
    Sandbox box;
    const std::string db = box.path("db/index.sqlite");
    write_codex_session(box, "2024/01/01/a.jsonl", "a", {"alpha"});
    const std::string cursor = box.path("home/.config/Cursor/User/globalStorage/state.vscdb");
    fs::create_directories(fs::path(cursor).parent_path());
    {
        wendlow::fixtures::FixtureDb store(cursor);
        wendlow::fixtures::create_cursor_tables(store, true, true);
    }
    auto start = box.run({"--db", db, "start", "--home", box.home()});
    EXPECT_EQ(start.status, 0);
    EXPECT_NE(start.out.find("Ready.\nSources with files but no messages: cursor\nTry:\n"), std::string::npos)
        << start.out;
    EXPECT_EQ(start.out.find("Missing"), std::string::npos);
    auto doctor = box.run({"--db", db, "doctor", "--home", box.home()});
    EXPECT_NE(doctor.out.find("  cursor: ok (0/1 paths with messages)\n"), std::string::npos);
    EXPECT_NE(doctor.out.find("  status: ready\n"), std::string::npos) << doctor.out;

    // A store not read yet is still missing: the verdict does not guess.
    const std::string cut_db = box.path("db/cut.sqlite");
    ASSERT_EQ(box.run({"--db", cut_db, "refresh", "--home", box.home(), "--source", "codex"}).status, 0);
    auto cut = box.run({"--db", cut_db, "start", "--home", box.home(), "--limit-files", "0"});
    EXPECT_NE(cut.out.find("Partially ready.\nMissing indexed sources: cursor\n"), std::string::npos)
        << cut.out;
    EXPECT_EQ(cut.out.find("no messages"), std::string::npos);
}

TEST(CursorStores, The2024StoreIsIndexed) {
    REQUIRE_REAL_SAMPLES();
    const std::string samples = wendlow::testing::real_samples_root();
    Sandbox box;
    const std::string db = box.path("db/index.sqlite");
    const std::string cursor = box.path("home/.config/Cursor/User/workspaceStorage/ab12/state.vscdb");
    fs::create_directories(fs::path(cursor).parent_path());
    fs::copy_file(fs::path(samples) / "cursor" / "state.vscdb", cursor);
    auto start = box.run({"--db", db, "start", "--home", box.home(), "--source", "cursor"});
    EXPECT_EQ(start.status, 0) << start.out;
    EXPECT_NE(start.out.find("Refreshed 126 message(s) into " + db + "\n  cursor: 126\n"), std::string::npos)
        << start.out;
    EXPECT_NE(start.out.find("Ready.\n"), std::string::npos);
    EXPECT_EQ(sql_rows(db, "SELECT count(DISTINCT thread_id) FROM messages").at(0).at(0), "31");
    auto search = box.run({"--db", db, "search", "sidebar", "--json"});
    EXPECT_EQ(search.status, 0);
    EXPECT_NE(search.out.find("\"source\": \"cursor\""), std::string::npos);
}

// Cursor wrote epoch milliseconds that were compared as text with other
// sources' ISO times (Cursor sessions sorted below older ones and printed
// "last: 1731815737024"), and the workspace's folder in workspace.json was
// never read, so no Cursor session had a folder for --cwd to find.
TEST(CursorStores, The2024StoreGetsIsoTimesAndItsWorkspaceFolder) {
    REQUIRE_REAL_SAMPLES();
    const std::string samples = wendlow::testing::real_samples_root();
    Sandbox box;
    const std::string db = box.path("db/index.sqlite");
    const std::string project = box.make_dir("work/my app");
    const std::string storage = box.path("home/.config/Cursor/User/workspaceStorage/ab12");
    fs::create_directories(storage);
    fs::copy_file(fs::path(samples) / "cursor" / "state.vscdb", storage + "/state.vscdb");
    wendlow::testing::write_file(storage + "/workspace.json",
                                 "{\"folder\": \"file://" + box.path("work/my%20app") + "\"}");
    ASSERT_EQ(box.run({"--db", db, "refresh", "--home", box.home(), "--source", "cursor"}).status, 0);
    // Every time is ISO text; no row lacks the folder.
    EXPECT_EQ(
        sql_rows(db, "SELECT count(*) FROM messages WHERE timestamp NOT GLOB '20[0-9][0-9]-[01][0-9]-*Z'")
            .at(0)
            .at(0),
        "0");
    EXPECT_EQ(sql_rows(db, "SELECT DISTINCT cwd FROM messages"),
              (std::vector<std::vector<std::string>>{{project}}));
    const RunResult search = box.run({"--db", db, "search", "sidebar", "--cwd", project});
    EXPECT_EQ(search.status, 0) << search.out;
    EXPECT_NE(search.out.find("    cwd: " + project + "\n    last match: 2024-"), std::string::npos)
        << search.out;

    // An index made before reads the Cursor store again by itself.
    sql_exec(db,
             "UPDATE messages SET timestamp = '1731815737024', cwd = ''; "
             "UPDATE index_settings SET value = 4 WHERE name = 'text_rules'");
    const RunResult again = box.run({"--db", db, "refresh", "--home", box.home(), "--source", "cursor"});
    EXPECT_NE(again.out.find("  text rules changed: 1 indexed file(s) marked to be read again\n"),
              std::string::npos)
        << again.out;
    EXPECT_EQ(sql_rows(db, "SELECT count(*) FROM messages WHERE timestamp = '1731815737024' OR cwd = ''")
                  .at(0)
                  .at(0),
              "0");
}

}  // namespace

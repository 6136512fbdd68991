// `refresh` and `index` end to end: the report, the rows they leave, the
// stamps, and their behaviour on failing files and unknown sources.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "harness.hpp"
#include "refresh_fixtures.hpp"
#include "sources/catalogue.hpp"

namespace {

namespace fs = std::filesystem;
using namespace wendlow::testing;

// Each test here runs the real program on a sandbox home that holds two Codex files and one Claude
// Code file, four messages in all. SetUp only writes these transcripts; the index comes into being
// with a test's first run. The tests compare the printed report word for word and then read the
// tables behind it. Several change a file, a file's time or the index between two runs, so the
// order of steps inside a test matters: what a run skips depends on what the run before it
// recorded.
class Refresh : public ::testing::Test {
protected:
    void SetUp() override {
        db = box.path("db/index.sqlite");
        // Two messages here and one in rollout-b make the "codex: 3" of a full run; the Claude
        // file adds the fourth message.
        codex_a =
            write_codex_session(box, "2024/01/01/rollout-a.jsonl", "sess-a", {"alpha one", "alpha two"});
        codex_b = write_codex_session(box, "2024/01/02/rollout-b.jsonl", "sess-b", {"beta one"});
        claude = write_claude_session(box, "proj/c1.jsonl", "c1", {"gamma one"});
    }

    // The database option goes before the command name and the test's own options after the home.
    // Repeated calls in one test work on the same index.
    RunResult refresh(std::vector<std::string> args) {
        std::vector<std::string> full = {"--db", db, "refresh", "--home", box.home()};
        full.insert(full.end(), args.begin(), args.end());
        return box.run(full);
    }

    // Gives the first column of the first row as text, so numbers are compared as strings. A query
    // without rows throws and fails the test instead of passing as an empty value.
    std::string count(const std::string& sql) { return sql_rows(db, sql).at(0).at(0); }

    Sandbox box;
    std::string db, codex_a, codex_b, claude;
};

TEST_F(Refresh, FirstRunReadsEverythingAndSecondRunSkipsUnchangedFiles) {
    auto first = refresh({});
    EXPECT_EQ(first.status, 0) << first.err;
    // Only sources that gave messages are listed, although every known source is stamped below.
    EXPECT_EQ(first.out, "Refreshed 4 message(s) into " + db +
                             "\n"
                             "  claude: 1\n"
                             "  codex: 3\n");
    EXPECT_EQ(first.err, "");
    EXPECT_EQ(count("SELECT count(*) FROM messages"), "4");
    EXPECT_EQ(count("SELECT count(*) FROM indexed_files"), "3");
    // The query orders the names, so the expected list is sorted too; the catalogue's own order
    // puts codex before claude.
    std::vector<std::string> stamped(wendlow::sources::SOURCE_NAMES.begin(),
                                     wendlow::sources::SOURCE_NAMES.end());
    std::sort(stamped.begin(), stamped.end());
    std::string every_source;
    for (const std::string& name : stamped) every_source += (every_source.empty() ? "" : ",") + name;
    EXPECT_EQ(count("SELECT group_concat(source, ',') FROM (SELECT source FROM source_refresh_state ORDER BY "
                    "source)"),
              every_source);
    // Both messages of rollout-a hold the word.
    EXPECT_EQ(count("SELECT count(*) FROM messages_fts WHERE messages_fts MATCH 'alpha'"), "2");

    // A row slipped in behind the index's back shows whether a run rebuilds.
    add_row_directly(db, "zeta");
    auto second = refresh({});
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(second.out, "Refreshed 0 message(s) into " + db +
                              "\n"
                              "  skipped unchanged files: 3 (claude 1, codex 2)\n");
    // The row is in the messages table but not in the full-text index, which shows that a run with
    // nothing to read leaves that index alone.
    EXPECT_EQ(count("SELECT count(*) FROM messages_fts WHERE messages_fts MATCH 'zeta'"), "0");

    // `index` is the same command; a rewritten file whose message changed
    // is read again and, the index being this small, the full-text index is
    // rebuilt.
    std::string codex_b_text = read_file(codex_b);
    // Old and new text are both eight characters long, so this step alone would leave the file's
    // size as it was.
    codex_b_text.replace(codex_b_text.find("beta one"), 8, "beta two");
    // The added newline makes the file one byte longer, so its size differs even if the clock gave
    // the same modification time. The unnamed stream closes at the end of the statement, before
    // the next run reads the file.
    std::ofstream(codex_b, std::ios::trunc) << "\n" << codex_b_text;
    auto third = box.run({"--db", db, "index", "--home", box.home()});
    EXPECT_EQ(third.out, "Refreshed 1 message(s) into " + db +
                             "\n"
                             "  codex: 1\n"
                             "  skipped unchanged files: 2 (claude 1, codex 1)\n");
    // The slipped-in row has now become searchable, which only a rebuild can bring about.
    EXPECT_EQ(count("SELECT count(*) FROM messages_fts WHERE messages_fts MATCH 'zeta'"), "1");
    // Four messages from the transcripts and the one added directly: the changed message replaced
    // its old row.
    EXPECT_EQ(count("SELECT count(*) FROM messages"), "5");
    expect_fts_intact(db);
}

TEST_F(Refresh, ForceRereadsAndAFileWithoutMessagesLosesItsRows) {
    ASSERT_EQ(refresh({}).status, 0);
    // Without --force this run would skip all three files. The count below stays at four because
    // rows read again replace the old ones.
    auto forced = refresh({"--force"});
    EXPECT_EQ(forced.out, "Refreshed 4 message(s) into " + db + "\n  claude: 1\n  codex: 3\n");
    EXPECT_EQ(count("SELECT count(*) FROM messages"), "4");

    // With no texts the file keeps only its session_meta line, so it is still readable but holds
    // no message.
    write_codex_session(box, "2024/01/01/rollout-a.jsonl", "sess-a", {});
    auto emptied = refresh({"--source", "codex"});
    // A source whose file was read is listed even with zero messages, unlike a source whose files
    // were all skipped.
    EXPECT_EQ(emptied.out,
              "Refreshed 0 message(s) into " + db + "\n  codex: 0\n  skipped unchanged files: 1 (codex 1)\n");
    EXPECT_EQ(count("SELECT count(*) FROM messages WHERE path = '" + codex_a + "'"), "0");
    EXPECT_EQ(count("SELECT count(*) FROM messages_fts WHERE messages_fts MATCH 'alpha'"), "0");
    // The file keeps its record with a count of zero; only its messages go.
    EXPECT_EQ(count("SELECT message_count FROM indexed_files WHERE path = '" + codex_a + "'"), "0");
}

TEST_F(Refresh, TwelveFailingFilesGiveTenErrorLinesAndStatusZero) {
    const std::string extra = box.make_dir("extra");
    // One good file among the failing ones shows that an error does not stop the rest of the
    // folder.
    box.write_file("extra/good.jsonl", "{\"text\": \"delta\"}\n");
    // Directories named like transcripts cannot be read as files. The two-digit numbers make name
    // order equal number order, so the first ten errors are bad-01 to bad-10.
    for (int i = 1; i <= 12; ++i)
        box.make_dir("extra/bad-" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".jsonl");
    auto r = refresh({"--source", "codex", "--include", extra});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Refreshed 4 message(s) into " + db +
                         "\n"
                         "  codex: 3\n"
                         "  custom: 1\n"
                         "  custom skipped errored files: 12\n");
    const auto err = lines(r.err);
    // Ten errors in full and one closing line for the other two, 12 - 10 = 2.
    ASSERT_EQ(err.size(), 11u) << r.err;
    for (int i = 0; i < 10; ++i) {
        // The leading zero goes up to i = 8, which is bad-09; i = 9 gives bad-10.
        const std::string prefix =
            "  error: custom " + extra + "/bad-" + (i < 9 ? "0" : "") + std::to_string(i + 1) + ".jsonl: ";
        EXPECT_EQ(err[i].rfind(prefix, 0), 0u) << err[i];
        // Some reason must follow the path, but its wording is left open.
        EXPECT_GT(err[i].size(), prefix.size());
    }
    EXPECT_EQ(err[10], "  error: 2 additional refresh file error(s) omitted");
    // Only good.jsonl is recorded; a file that failed on its first reading gets no record.
    EXPECT_EQ(count("SELECT count(*) FROM indexed_files WHERE source = 'custom'"), "1");
    // The custom source is stamped in spite of its errors, and sources that were not asked for get
    // no stamp.
    EXPECT_EQ(count("SELECT group_concat(source, ',') FROM (SELECT source FROM source_refresh_state ORDER BY "
                    "source)"),
              "codex,custom");
}

TEST_F(Refresh, FileThatFailsLaterKeepsItsEarlierMessages) {
    const std::string extra = box.make_dir("extra");
    const std::string file =
        box.write_file("extra/x.jsonl", "{\"text\": \"kept one\"}\n{\"text\": \"kept two\"}\n");
    ASSERT_EQ(refresh({"--source", "codex", "--include", extra}).status, 0);
    // Modification time and size joined into one text, to be compared after the failed run.
    const std::string fingerprint =
        count("SELECT mtime_ns || ':' || size FROM indexed_files WHERE path = '" + file + "'");

    // A directory takes over the file's path, so the path is still found below the folder but can
    // no longer be read.
    fs::remove(file);
    fs::create_directory(file);  // now unreadable as a file
    auto r = refresh({"--source", "codex", "--include", extra});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Refreshed 0 message(s) into " + db +
                         "\n"
                         "  skipped unchanged files: 2 (codex 2)\n"
                         "  custom skipped errored files: 1\n");
    EXPECT_EQ(lines(r.err).size(), 1u);
    EXPECT_EQ(count("SELECT count(*) FROM messages WHERE source = 'custom'"), "2");
    // The record still describes the last good reading and not what is on disk now.
    EXPECT_EQ(count("SELECT mtime_ns || ':' || size FROM indexed_files WHERE path = '" + file + "'"),
              fingerprint);
}

TEST_F(Refresh, UnknownSourceStopsTheRunAndLeavesNothing) {
    struct Case {
        std::vector<std::string> args;
        std::string name;
    };
    // The first case puts a valid name before the wrong one: names are checked before anything is
    // read, so codex leaves no rows either. The second shows that custom comes from --include and
    // cannot be asked for by name.
    const Case cases[] = {
        {{"--source", "codex", "--source", "nosuch"}, "nosuch"},
        {{"--source", "custom"}, "custom"},
    };
    for (const auto& c : cases) {
        auto r = refresh(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "Unknown source: " + c.name + "\n");
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(count("SELECT count(*) FROM messages"), "0");
        EXPECT_EQ(count("SELECT count(*) FROM indexed_files"), "0");
        EXPECT_EQ(count("SELECT count(*) FROM source_refresh_state"), "0");
    }

    ASSERT_EQ(refresh({}).status, 0);
    // The reset takes effect before the name is refused, so the run fails and the messages are
    // gone all the same.
    auto reset = refresh({"--reset", "--source", "nosuch"});
    EXPECT_EQ(reset.status, 1);
    EXPECT_EQ(reset.out, "Unknown source: nosuch\n");
    EXPECT_EQ(count("SELECT count(*) FROM messages"), "0");
    EXPECT_EQ(count("SELECT count(*) FROM indexed_files"), "0");
    // stamps survive a reset
    EXPECT_EQ(count("SELECT count(*) FROM source_refresh_state"),
              std::to_string(wendlow::sources::SOURCE_NAMES.size()));
}

TEST_F(Refresh, SourceSelection) {
    // --source wins over --all.
    auto only = refresh({"--source", "codex", "--all"});
    EXPECT_EQ(only.out, "Refreshed 3 message(s) into " + db + "\n  codex: 3\n");
    EXPECT_EQ(count("SELECT group_concat(source) FROM source_refresh_state"), "codex");

    // The same name twice: the second pass finds this run's records.
    auto twice = refresh({"--reset", "--source", "codex", "--source", "codex"});
    // The first pass reads both files, three messages; the second finds them unchanged and counts
    // them as skipped.
    EXPECT_EQ(twice.out,
              "Refreshed 3 message(s) into " + db + "\n  codex: 3\n  skipped unchanged files: 2 (codex 2)\n");
    // With --force both passes read everything, 3 + 3 = 6, while the table still holds three rows.
    auto forced = refresh({"--force", "--source", "codex", "--source", "codex"});
    EXPECT_EQ(forced.out, "Refreshed 6 message(s) into " + db + "\n  codex: 6\n");
    EXPECT_EQ(count("SELECT count(*) FROM messages"), "3");
}

TEST_F(Refresh, LimitFilesAndDays) {
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    // Files are dated in the past except rollout-b, which is touched now.
    set_mtime_days_ago(codex_a, 3);
    set_mtime_days_ago(claude, 3);
    // A hundredth of a day is 864 seconds, well inside every positive --days value used below.
    set_mtime_days_ago(codex_b, 0.01);
    // The file limit counts per source in path order, not by age: a limit of 1 takes rollout-a
    // with its two messages although rollout-b is newer. A limit of -1 leaves out the last file,
    // again giving rollout-a. The limit comes before the age check: with 1.5 days and a limit of
    // 1, rollout-a is picked and then dropped as three days old, so nothing remains. Zero days
    // leaves no file recent enough.
    const Case cases[] = {
        {{"--limit-files", "0"}, "Refreshed 0 message(s) into " + db + "\n"},
        {{"--limit-files", "1"}, "Refreshed 3 message(s) into " + db + "\n  claude: 1\n  codex: 2\n"},
        {{"--limit-files", "-1", "--source", "codex"},
         "Refreshed 2 message(s) into " + db + "\n  codex: 2\n"},
        {{"--days", "1"}, "Refreshed 1 message(s) into " + db + "\n  codex: 1\n"},
        {{"--days", "1.5", "--limit-files", "1"}, "Refreshed 0 message(s) into " + db + "\n"},
        {{"--days", "0"}, "Refreshed 0 message(s) into " + db + "\n"},
    };
    for (const auto& c : cases) {
        // Each case starts with a reset; otherwise files read by an earlier case would be skipped
        // as unchanged and the counts would depend on the order of cases.
        auto r = refresh([&] {
            auto a = c.args;
            a.push_back("--reset");
            return a;
        }());
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, c.out) << ::testing::PrintToString(c.args);
    }
}

TEST_F(Refresh, IncludeUnderTildeIsIndexedAsCustomAndStamped) {
    box.write_file("home/extra/notes.jsonl", "{\"text\": \"epsilon note\", \"sessionId\": \"n1\"}\n");
    auto r = refresh({"--source", "claude", "--include", "~/extra"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Refreshed 2 message(s) into " + db + "\n  claude: 1\n  custom: 1\n");
    EXPECT_EQ(count("SELECT group_concat(source, ',') FROM (SELECT source FROM source_refresh_state ORDER BY "
                    "source)"),
              "claude,custom");
    // The stored path has the tilde replaced by the sandbox home.
    EXPECT_EQ(count("SELECT path FROM messages WHERE source = 'custom'"), box.home() + "/extra/notes.jsonl");
}

TEST_F(Refresh, DatabasePathIsPrintedNormalizedAndABrokenIndexFailsCleanly) {
    // The leading "./" and the doubled slash disappear from the report, but the path stays
    // relative.
    auto r = box.run({"--db", "./db//index.sqlite", "refresh", "--home", box.home(), "--source", "claude"});
    EXPECT_EQ(r.out, "Refreshed 1 message(s) into db/index.sqlite\n  claude: 1\n");

    // Two pages' worth of one letter, without the header that marks an SQLite file.
    const std::string junk = box.write_file("junk.sqlite", std::string(8192, 'j'));
    auto broken = box.run({"--db", junk, "refresh", "--home", box.home()});
    EXPECT_NE(broken.status, 0);
    EXPECT_EQ(broken.out, "");
    EXPECT_EQ(lines(broken.err).size(), 1u) << broken.err;
    EXPECT_NE(broken.err.find(junk), std::string::npos) << broken.err;
    // A failed opening must not leave SQLite's side files next to a file that is no database.
    EXPECT_FALSE(fs::exists(junk + "-wal"));
    EXPECT_FALSE(fs::exists(junk + "-journal"));
}

}  // namespace

TEST_F(Refresh, PipeAndDeviceLinkUnderAStoreAreReportedNotOpened) {
    const std::string sessions = box.home() + "/.codex/sessions/2024/01/03";
    fs::create_directories(sessions);
    const std::string fifo = sessions + "/rollout-x.jsonl";
    // Opening a pipe for reading normally waits for a writer, and none ever comes here, so a plain
    // open would hang the run.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string zero = sessions + "/rollout-z.jsonl";
    // The link leads to a device that never ends, so reading it to the end would not finish.
    fs::create_symlink("/dev/zero", zero);
    auto r = refresh({"--source", "codex"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Refreshed 3 message(s) into " + db +
                         "\n"
                         "  codex: 3\n"
                         "  codex skipped errored files: 2\n");
    // Both lines are compared in full; rollout-x comes before rollout-z.
    EXPECT_EQ(r.err, "  error: codex " + fifo + ": cannot open " + fifo +
                         ": not a regular file\n"
                         "  error: codex " +
                         zero + ": cannot open " + zero + ": not a regular file\n");
    EXPECT_EQ(count("SELECT count(*) FROM indexed_files"), "2");
}

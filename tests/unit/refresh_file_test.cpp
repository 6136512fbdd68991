#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <regex>
#include <sstream>

#include "../support/temp_dir.hpp"
#include "cli/start_readiness.hpp"
#include "paths/file_fingerprint.hpp"
#include "refresh/pipeline.hpp"

namespace fs = std::filesystem;
using namespace wendlow::cli;
using namespace wendlow::refresh;
using wendlow::models::MessageSink;
using wendlow::models::ReadError;
using wendlow::models::ThreadMessage;
using wendlow::sqlite::Statement;
using wendlow::store::ThreadStore;

namespace {

// Every text begins with the word "text", which the full-text query in the flush test relies on to
// find all rows.
ThreadMessage record(const std::string& path, const std::string& id, std::int64_t line) {
    ThreadMessage m;
    m.source = "codex";
    m.thread_id = "t";
    m.message_id = id;
    m.path = path;
    m.line = line;
    m.role = "user";
    m.text = "text " + id;
    return m;
}

// A reader that hands out `ids` and then, when `fail` is set, throws it.
wendlow::sources::FileReader reader(const std::string& path, std::vector<std::string> ids,
                                    int* calls = nullptr, std::function<void()> fail = {}) {
    // Captures by value, so ids and fail live on inside the returned function. calls is a copied
    // pointer, so its int must outlive the reader. The path passed to the function is ignored:
    // records carry the path given to reader().
    return [=](const std::string&, const MessageSink& sink) {
        if (calls) ++*calls;
        std::int64_t line = 0;
        for (const auto& id : ids) sink(record(path, id, ++line));
        // Throwing after the last record means this file's rows have already been handed over, so
        // the caller has something to undo.
        if (fail) fail();
    };
}

// Sorted by id, so that expectations don't depend on the order of insertion.
std::vector<std::string> ids_in(ThreadStore& store) {
    Statement query(store.conn(), "SELECT message_id FROM messages ORDER BY message_id");
    std::vector<std::string> ids;
    while (query.step()) ids.push_back(query.text(0));
    return ids;
}

// utimensat takes the access time first and the modification time second; both get the same value.
// A failed ASSERT returns from this helper alone, so the calling test would carry on.
void set_mtime(const fs::path& path, std::time_t seconds) {
    struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

class RefreshFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        file = (root / "a.jsonl").string();
        std::ofstream(file) << "{}\n";
        store.emplace((root / "index.sqlite").string());
    }
    // Destroys the store while the directory object is still alive.
    void TearDown() override { store = std::nullopt; }
    // Members are initialised in the order they are declared, and root reads dir, so dir has to
    // stay above it.
    wendlow::testing::TempDir dir{"refresh-file"};
    const fs::path root = dir.root();
    std::string file;
    std::optional<ThreadStore> store;
};

}  // namespace

TEST_F(RefreshFileTest, UnchangedFileIsNotOpenedUnlessForced) {
    std::vector<ThreadMessage> batch;
    int calls = 0;
    // The first pass has no earlier record of the file, so it is read even without force. The two
    // messages land in batch, not yet in the store.
    auto first = index_file(*store, "codex", file, reader(file, {"a", "b"}, &calls), batch, Force::No);
    EXPECT_TRUE(first.read);
    EXPECT_EQ(first.count, 2);
    store->add_messages(batch);
    batch.clear();

    // Nothing touched the file in between. The call counter staying at 1 shows that the reader was
    // skipped, not that its messages were dropped later.
    auto again = index_file(*store, "codex", file, reader(file, {"a", "b"}, &calls), batch, Force::No);
    EXPECT_FALSE(again.read);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(batch.empty());

    auto forced = index_file(*store, "codex", file, reader(file, {"c"}, &calls), batch, Force::Yes);
    EXPECT_TRUE(forced.read);
    EXPECT_EQ(calls, 2);
    store->add_messages(batch);
    // The file's old rows went before its new ones came.
    EXPECT_EQ(ids_in(*store), std::vector<std::string>{"c"});

    // A file that vanished after it was listed counts as not read.
    std::vector<ThreadMessage> none;
    // Force::Yes rules out the unchanged-file skip as the reason for not reading. The counter
    // stays at 2, so the reader is never reached, and the missing file is not reported as an error
    // either.
    auto gone = index_file(*store, "codex", (root / "gone.jsonl").string(), reader(file, {"x"}, &calls), none,
                           Force::Yes);
    EXPECT_FALSE(gone.read);
    EXPECT_FALSE(gone.error);
    EXPECT_EQ(calls, 2);
}

TEST_F(RefreshFileTest, FailedFileKeepsItsEarlierContentAndLeavesTheBatchAsItWas) {
    std::vector<ThreadMessage> batch;
    index_file_safely(*store, "codex", file, reader(file, {"old1", "old2"}), batch, Force::No);
    store->add_messages(batch);
    // Stands for a message of another file still waiting to be inserted. It must survive each
    // failure below, and as it is never added to the store, it must not show up there.
    batch = {record("/other.jsonl", "pending", 1)};

    std::ofstream(file, std::ios::app) << "{}\n";  // changed: size differs
    struct Case {
        const char* name;
        std::function<void()> fail;
        std::string error;
    };
    // The error text is the exception's message. If that is empty, the type name without its
    // namespace is used, and for a thrown int a fixed text.
    const Case cases[] = {
        {"read error", [] { throw ReadError("cannot read /x: Permission denied"); },
         "cannot read /x: Permission denied"},
        {"empty message names the type", [] { throw std::runtime_error(""); }, "runtime_error"},
        {"not a std::exception", [] { throw 42; }, "unknown error"},
    };
    // The open transaction plays the part of a whole run. A failing file has to undo its own work
    // without ending it, which is checked after each case.
    store->begin();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Force::No is enough to get the file read every time: its size went from 3 to 6 bytes,
        // and a failed attempt does not record the new state.
        auto result = index_file_safely(*store, "codex", file,
                                        reader(file, {"new1", "new2"}, nullptr, c.fail), batch, Force::No);
        EXPECT_FALSE(result.read);
        EXPECT_EQ(result.error, c.error);
        // The reader added new1 and new2 before throwing, so a size of 1 proves that the batch was
        // cut back to its length before the file.
        ASSERT_EQ(batch.size(), 1u);
        EXPECT_EQ(batch[0].message_id, "pending");
        EXPECT_TRUE(store->conn().in_transaction());
    }
    store->commit();
    EXPECT_EQ(ids_in(*store), (std::vector<std::string>{"old1", "old2"}));
    const auto before = wendlow::paths::file_fingerprint(file);
    // The file must still count as changed after the failures, so that a later run without force
    // tries it again.
    EXPECT_FALSE(store->file_is_current("codex", file, before.mtime_ns, before.size));
}

// A database error concerns the whole run, not one file, so index_file_safely lets it through
// instead of turning it into result.error. The batch is still cut back to its one pending entry
// first.
TEST_F(RefreshFileTest, DatabaseFailureIsPassedOnAfterCuttingTheBatch) {
    std::vector<ThreadMessage> batch = {record("/other.jsonl", "pending", 1)};
    store->begin();
    EXPECT_THROW(
        index_file_safely(*store, "codex", file,
                          reader(file, {"a"}, nullptr,
                                 [] { throw wendlow::sqlite::DatabaseError(5, "database is locked"); }),
                          batch, Force::No),
        wendlow::sqlite::DatabaseError);
    EXPECT_EQ(batch.size(), 1u);
    // The savepoint is gone: the run's transaction can still commit cleanly.
    store->commit();
    EXPECT_TRUE(ids_in(*store).empty());
}

// A file that fills the batch is inserted inside its savepoint as it is
// read. Random runs of files, some read twice, some failing after their
// records, with message ids that replace rows across files, must leave the
// store, the added count and the full-text upkeep's decision exactly as
// inserting only between files does. Row ids aside: a file read again keeps
// its matching rows and deletes the rest once it is read, so when those
// deletions come before or after its inserts decides which ids the new rows
// get.
TEST_F(RefreshFileTest, FlushesInsideAFileLeaveTheStoreAsFlushesBetweenFiles) {
    std::vector<std::string> paths;
    // The files must exist, since a missing one would count as not read. Having four for up to 18
    // entries per seed makes repeats common.
    for (int i = 0; i < 4; ++i) {
        paths.push_back((root / ("f" + std::to_string(i) + ".jsonl")).string());
        std::ofstream(paths.back()) << "{}\n";
    }
    struct FileCase {
        std::string path;
        std::vector<std::string> ids;
        bool fails = false;
    };
    struct Outcome {
        std::int64_t added = 0;
        bool stale = false;
        std::vector<std::vector<std::string>> rows;
    };
    // The batch size at which rows are inserted between files, and in the second variant also
    // inside a file.
    constexpr std::size_t BETWEEN = 4;
    // Plays the runs against a fresh database and returns what can be compared. inside is the
    // batch size at which FileIndexer inserts while a file is still being read.
    auto run = [&](const std::string& db, const std::vector<std::vector<FileCase>>& runs,
                   std::size_t inside) {
        Outcome outcome;
        ThreadStore writer(db);
        // Rows that exist before the first run, so that indexing the first two paths has old
        // content to replace.
        writer.add_messages({record(paths[0], "seed1", 1), record(paths[1], "seed2", 1)});
        for (const auto& files : runs) {
            writer.set_full_text_upkeep(wendlow::store::FullTextUpkeep::InStep, 4.0);
            writer.begin();
            FileIndexer indexer(writer, inside);
            std::vector<ThreadMessage> batch;
            for (const auto& entry : files) {
                std::function<void()> fail;
                if (entry.fails) fail = [] { throw ReadError("cannot read"); };
                const auto result = indexer.index(
                    "codex", entry.path, reader(entry.path, entry.ids, nullptr, fail), batch, Force::Yes);
                // Rows inserted inside a file that then failed are rolled back with it, so they
                // must not be added to the total.
                if (result.read) outcome.added += result.inserted;
                // The second condition keeps both variants in step. With 6 records and an empty
                // batch, the flushing variant inserts 4 inside the file and leaves 2. The plain
                // one sees 6 >= 4 and inserts all, so the leftover 2 must go in now as well.
                if (batch.size() >= BETWEEN || result.inserted > 0) {
                    outcome.added +=
                        writer.add_messages(batch, wendlow::store::Rebuild::No, wendlow::store::Commit::No);
                    batch.clear();
                }
            }
            // Inserts what stayed below the threshold after the last file.
            outcome.added +=
                writer.add_messages(batch, wendlow::store::Rebuild::No, wendlow::store::Commit::No);
            // Must be read before rebuild_fts, and once true it stays true for the remaining runs.
            outcome.stale = outcome.stale || writer.fts_stale();
            if (writer.fts_stale()) writer.rebuild_fts();
            writer.commit();
        }
        writer.set_full_text_upkeep(wendlow::store::FullTextUpkeep::Rebuild);
        // Rows are identified by doc_key, never by row id, which may differ between the variants.
        // The last query joins full-text hits back to messages, so an entry missing from the
        // full-text index shows up as a missing row.
        for (const char* sql :
             {"SELECT doc_key, path, line, message_id, text FROM messages ORDER BY doc_key",
              "SELECT source, path, size, message_count FROM indexed_files ORDER BY source, path",
              "SELECT m.doc_key FROM messages_fts f JOIN messages m ON m.id = f.rowid WHERE messages_fts "
              "MATCH 'text' ORDER BY m.doc_key"}) {
            Statement query(writer.conn(), sql);
            while (query.step()) {
                std::vector<std::string> row;
                for (int i = 0; i < query.column_count(); ++i) row.push_back(query.text(i));
                outcome.rows.push_back(std::move(row));
            }
        }
        // FTS5's own check, which raises an error when the index is inconsistent. The rank value
        // of 1 makes it compare the index with the content table too.
        EXPECT_NO_THROW(
            writer.conn().exec("INSERT INTO messages_fts(messages_fts, rank) VALUES('integrity-check', 1)"));
        return outcome;
    };
    // Counts failing files with at least 4 records, the ones that have rows inserted before they
    // fail. The check at the end makes sure the random data really covers that case.
    int flushed_failures = 0;
    for (unsigned seed = 1; seed <= 30; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        // The standard fixes the output of mt19937, and plain remainders are used instead of
        // distributions, so a seed gives the same files on every platform.
        std::mt19937 random(seed);
        std::vector<std::vector<FileCase>> runs(3);
        for (auto& files : runs) {
            const int count = 1 + static_cast<int>(random() % 6);
            for (int f = 0; f < count; ++f) {
                // Braced initialisers are evaluated left to right, so the path is drawn before the
                // failure flag. About one entry in three fails.
                FileCase entry{paths[random() % paths.size()], {}, random() % 3 == 0};
                const int records = static_cast<int>(random() % 11);
                // Only 12 different ids exist, so the same id often returns within a file and in
                // other files, which makes rows replace each other.
                for (int r = 0; r < records; ++r) entry.ids.push_back("m" + std::to_string(random() % 12));
                if (entry.fails && entry.ids.size() >= BETWEEN) ++flushed_failures;
                files.push_back(std::move(entry));
            }
        }
        const std::string plain = (root / ("plain" + std::to_string(seed) + ".sqlite")).string();
        const std::string flushed = (root / ("flushed" + std::to_string(seed) + ".sqlite")).string();
        // With the largest possible limit a file never fills the batch, so rows go in between
        // files. This is the reference for the run that follows.
        const Outcome expected = run(plain, runs, std::numeric_limits<std::size_t>::max());
        const Outcome actual = run(flushed, runs, BETWEEN);
        EXPECT_EQ(actual.added, expected.added);
        EXPECT_EQ(actual.stale, expected.stale);
        EXPECT_EQ(actual.rows, expected.rows);
    }
    EXPECT_GT(flushed_failures, 5);
}

TEST(RefreshPaths, LimitFiles) {
    const std::vector<std::string> all = {"a", "b", "c", "d"};
    struct Case {
        std::optional<std::int64_t> limit;
        std::vector<std::string> kept;
    };
    // A negative limit drops that many from the end: -1 keeps 4 - 1 = 3 paths, -4 leaves none, and
    // -9 stops at none. A limit above the size keeps everything, and zero differs from no limit at
    // all.
    const Case cases[] = {
        {std::nullopt, all}, {0, {}}, {2, {"a", "b"}}, {9, all}, {-1, {"a", "b", "c"}}, {-4, {}}, {-9, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(limited_paths(all, c.limit), c.kept) << (c.limit ? std::to_string(*c.limit) : "none");
    }
}

TEST(RefreshPaths, DaysKeepsRecentFilesInOrderAndDropsUnexaminable) {
    const wendlow::testing::TempDir dir("days");
    const fs::path& root = dir.root();
    const auto now = std::time(nullptr);
    const std::string fresh = (root / "fresh").string(), old = (root / "old").string(),
                      future = (root / "future").string(), missing = (root / "missing").string();
    for (const auto& p : {fresh, old, future}) std::ofstream(p) << "x";
    // The hour of distance from now leaves room for the time that passes before filtered_paths
    // reads the clock itself.
    set_mtime(fresh, now - 3600);
    set_mtime(old, now - 3 * 86400);
    set_mtime(future, now + 3600);
    // Neither alphabetical nor by age, so the results below show that the input order is kept.
    const std::vector<std::string> all = {future, missing, old, fresh};

    // Without a limit the files are not examined, so even the missing one stays.
    EXPECT_EQ(filtered_paths(all, std::nullopt), all);
    EXPECT_EQ(filtered_paths(all, 1.0), (std::vector<std::string>{future, fresh}));
    // Zero days puts the cutoff at now, which just the file dated an hour ahead passes. With -1.0
    // the cutoff lies a day ahead and drops that one too.
    EXPECT_EQ(filtered_paths(all, 0.0), std::vector<std::string>{future});
    EXPECT_EQ(filtered_paths(all, 5.0), (std::vector<std::string>{future, old, fresh}));
    EXPECT_TRUE(filtered_paths(all, -1.0).empty());
}

TEST(RefreshReportText, LinesInSourceOrderAndAtMostTenErrorLines) {
    RefreshReport report;
    report.added = 7;
    report.counts = {{"codex", 7}, {"claude", 0}};
    report.skipped = {{"pi", 3}};
    report.errored = {{"custom", 12}};
    for (int i = 1; i <= 12; ++i) report.errors.push_back({"custom", "/x/" + std::to_string(i), "bad"});
    std::ostringstream out, err;
    print_refresh_report(report, "./data//index.sqlite", out, err);
    EXPECT_EQ(out.str(),
              "Refreshed 7 message(s) into data/index.sqlite\n"
              "  claude: 0\n"
              "  codex: 7\n"
              "  skipped unchanged files: 3 (pi 3)\n"
              "  custom skipped errored files: 12\n");
    std::string expected_err;
    for (int i = 1; i <= 10; ++i) expected_err += "  error: custom /x/" + std::to_string(i) + ": bad\n";
    expected_err += "  error: 2 additional refresh file error(s) omitted\n";
    EXPECT_EQ(err.str(), expected_err);

    report.errors.resize(10);
    std::ostringstream out2, err2;
    print_refresh_report(report, "/db", out2, err2);
    EXPECT_EQ(err2.str().find("omitted"), std::string::npos);
}

TEST(RefreshStamp, IsoUtcWithMicroseconds) {
    // The fraction is optional because it is left out when the microseconds are zero. The second
    // check below therefore rejects a stamp that spells out six zeros.
    const std::regex form(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d{6})?\+00:00)");
    for (int i = 0; i < 3; ++i) {
        const std::string stamp = now_utc_iso();
        EXPECT_TRUE(std::regex_match(stamp, form)) << stamp;
        EXPECT_EQ(stamp.find(".000000"), std::string::npos) << stamp;
    }
}

// A source is missing when discovery found files for it but the store has no row for it, unless it
// was read whole. Missing or errored sources turn the status from ready to partial.
TEST(StartReadiness, MissingAndErroredSources) {
    struct Case {
        const char* name;
        std::vector<DiscoveryRow> rows;
        std::vector<wendlow::store::SourceCountRow> stats;
        std::map<std::string, std::int64_t> errored;
        std::vector<std::string> read_whole;
        StartReadiness expected;
    };
    // In the discovery rows the last number is the file count. In the third case codex has files
    // in two rows and no stats, so it is listed once per row, while notes has stats and is left
    // out.
    const std::vector<Case> cases = {
        {"all indexed",
         {{"codex", "builtin", 2}, {"claude", "builtin", 0}},
         {{"codex", 5, 1}},
         {},
         {},
         {"ready", {}, {}, {}}},
        {"sources without files are never missing",
         {{"claude", "builtin", 0}},
         {},
         {},
         {},
         {"ready", {}, {}, {}}},
        {"a repeated source is missing twice",
         {{"codex", "builtin", 2}, {"codex", "builtin", 2}, {"notes", "custom", 1}},
         {{"notes", 1, 1}},
         {},
         {},
         {"partial", {"codex", "codex"}, {}, {}}},
        {"errors name sources without rows, sorted",
         {{"codex", "builtin", 1}},
         {{"codex", 1, 1}},
         {{"pi", 1}, {"custom", 2}},
         {},
         {"partial", {}, {"custom", "pi"}, {}}},
        {"a source read whole without messages is not missing",
         {{"codex", "builtin", 1}, {"cursor", "builtin", 1}, {"pi", "builtin", 2}},
         {{"codex", 1, 1}},
         {},
         {"cursor"},
         {"partial", {"pi"}, {}, {"cursor"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RefreshReport report;
        // The readiness result is fed just the error counts; the rest of the report keeps its
        // defaults.
        report.errored = c.errored;
        const auto got = start_readiness_report(c.rows, c.stats, report, c.read_whole);
        EXPECT_EQ(got.status, c.expected.status);
        EXPECT_EQ(got.missing_indexed_sources, c.expected.missing_indexed_sources);
        EXPECT_EQ(got.errored_sources, c.expected.errored_sources);
        EXPECT_EQ(got.sources_without_messages, c.expected.sources_without_messages);
    }
}

namespace {

// A refresh with nothing to do printed one "skipped unchanged files" line per
// source (17 on a home with many agents); it is one line for all of them.
TEST(RefreshReportText, UnchangedFilesOfEverySourceAreOneLine) {
    wendlow::refresh::RefreshReport report;
    const std::vector<std::string> names = {"aider",   "amp",   "claude", "cline",    "codex",  "continue",
                                            "copilot", "crush", "cursor", "droid",    "gemini", "goose",
                                            "kilo",    "kimi",  "omp",    "opencode", "pi"};
    for (std::size_t i = 0; i < names.size(); ++i)
        report.skipped[names[i]] = static_cast<std::int64_t>(i + 1);
    std::ostringstream out, err;
    wendlow::refresh::print_refresh_report(report, "/x/index.sqlite", out, err);
    EXPECT_EQ(
        out.str(),
        "Refreshed 0 message(s) into /x/index.sqlite\n"
        "  skipped unchanged files: 153 (aider 1, amp 2, claude 3, cline 4, codex 5, continue 6, copilot 7, "
        "crush 8, cursor 9, droid 10, gemini 11, goose 12, kilo 13, kimi 14, omp 15, opencode 16, pi 17)\n");
    EXPECT_EQ(err.str(), "");
}

}  // namespace

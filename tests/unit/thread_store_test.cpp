/*
 * Exercises a message store kept in an SQLite file, covering opening, writing, transactions,
 * lookups and the full-text index. Each test opens a ThreadStore under a fresh temporary folder,
 * feeds it messages built by one helper, and checks the result through the store's own methods or
 * through raw SQL on the same connection. Because the raw queries share that connection, they also
 * see rows that are not committed yet. Durability is therefore checked by closing and reopening
 * the store, and isolation by opening a second connection to the same file.
 */
#include "store/thread_store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "../support/temp_dir.hpp"

namespace fs = std::filesystem;
using wendlow::json::Json;
using wendlow::models::ThreadMessage;
using namespace wendlow::store;
using namespace wendlow::models;
using namespace wendlow::json;
using namespace wendlow::sqlite;

namespace {

// Builds a user message whose unnamed parts are fixed. Source, path, message id and line make up
// the stored key, so two calls with the defaults for path and line need different ids or sources
// to become two rows. Thread and timestamp do not keep them apart.
ThreadMessage message(std::string source, std::string thread, std::string id, std::string timestamp,
                      std::string text = "hello world", std::int64_t line = 1,
                      std::string path = "/t/a.jsonl") {
    ThreadMessage m;
    m.source = std::move(source);
    m.thread_id = std::move(thread);
    m.message_id = std::move(id);
    m.path = std::move(path);
    m.line = line;
    m.timestamp = std::move(timestamp);
    m.role = "user";
    m.cwd = "/work";
    m.title = "title";
    m.text = std::move(text);
    return m;
}

// Returns the permission bits alone: the mask drops the file type that stat also reports. If stat
// fails, the expectation records it and the zeroed struct yields mode 0, so the caller's
// comparison still runs.
unsigned mode_of(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 0777;
}

// One value per row of a query on the store's own connection.
std::vector<std::string> column(ThreadStore& store, const std::string& sql) {
    // Reads the first column only, as text, and gives an empty vector when there are no rows. Row
    // order is up to the query, so callers expecting several rows use ORDER BY.
    Statement query(store.conn(), sql);
    std::vector<std::string> values;
    while (query.step()) values.push_back(query.text(0));
    return values;
}

// Gives the first column of the first row, or -1 when the query has no rows. A count(*) query
// always has one row, so there -1 cannot be mistaken for an empty table.
std::int64_t scalar(ThreadStore& store, const std::string& sql) {
    Statement query(store.conn(), sql);
    return query.step() ? query.integer(0) : -1;
}

// The insert is an FTS5 command and stores no row. It raises an error when the index is
// inconsistent, and the rank of 1 makes it compare the index with an external content table as
// well, so a forgotten rebuild shows up here.
void expect_fts_intact(ThreadStore& store) {
    EXPECT_NO_THROW(
        store.conn().exec("INSERT INTO messages_fts(messages_fts, rank) VALUES('integrity-check', 1)"));
}

class StoreTest : public ::testing::Test {
protected:
    // Members are initialised in the order they are declared: root needs dir, and db_path needs
    // root. Moving dir below them would read it before it exists.
    const wendlow::testing::TempDir dir{"store"};
    const fs::path root = dir.root();
    // The fixture does not create the data folder; opening the store has to do that.
    const std::string db_path = (root / "data" / "index.sqlite").string();
};

}  // namespace

TEST_F(StoreTest, OpeningCreatesPrivateFolderFileAndSchemaAndReopeningKeepsRows) {
    {
        // Neither data nor nested exists yet. The inner scope closes this store before the checks,
        // so the second opening finds the row in the file and not in a live connection.
        ThreadStore store((root / "data" / "nested" / "index.sqlite").string());
        store.add_messages({message("codex", "t1", "m1", "2024")});
    }
    const fs::path folder = root / "data" / "nested";
    EXPECT_EQ(mode_of(folder), 0700u);
    EXPECT_EQ(mode_of(folder / "index.sqlite"), 0600u);

    ThreadStore store((folder / "index.sqlite").string());
    EXPECT_EQ(store.message_count(), 1);
    // Lists the schema without SQLite's internal objects and the full-text shadow tables. The
    // second pattern needs at least one character after messages_fts, so that table itself stays
    // in the list. Adding or renaming a table or index means updating this list in sorted order.
    EXPECT_EQ(column(store,
                     "SELECT name FROM sqlite_master WHERE type IN ('table', 'index') AND name NOT LIKE "
                     "'sqlite_%' AND name NOT LIKE 'messages_fts_%' ORDER BY name"),
              (std::vector<std::string>{"idx_messages_source_path", "idx_messages_source_thread",
                                        "idx_messages_source_thread_message", "idx_messages_source_timestamp", "idx_messages_timestamp", "indexed_files", "message_word_lists",
                                        "message_words", "message_words_pending", "message_words_state",
                                        "messages", "messages_fts", "source_refresh_state", "term_index_groups",
                                        "term_index_lengths", "term_index_removed", "term_index_row_groups",
                                        "term_index_row_roles", "term_index_rows", "term_index_rows_last", "term_index_state",
                                        "term_index_terms"}));
    EXPECT_EQ(column(store, "PRAGMA journal_mode"), std::vector<std::string>{"wal"});
}

TEST_F(StoreTest, OpeningInAnExistingUserFolderLeavesItsModeAlone) {
    fs::create_directories(root / "shared");
    // Replacing the mode sets exactly 0755 whatever the umask did at creation, so a later
    // difference can only come from opening the store.
    fs::permissions(root / "shared", fs::perms(0755), fs::perm_options::replace);
    { ThreadStore store((root / "shared" / "x.sqlite").string()); }
    EXPECT_EQ(mode_of(root / "shared"), 0755u);
    EXPECT_EQ(mode_of(root / "shared" / "x.sqlite"), 0600u);
}

TEST_F(StoreTest, OpeningADirectoryOrANonDatabaseFailsNamingThePathAndChangesNothing) {
    fs::create_directories(root / "dir.sqlite");
    fs::permissions(root / "dir.sqlite", fs::perms(0755), fs::perm_options::replace);
    const std::string junk = (root / "junk.sqlite").string();
    // 4096 bytes of x do not begin with the SQLite file header, so the file exists and can be read
    // but is not a database.
    std::ofstream(junk) << std::string(4096, 'x');
    fs::permissions(junk, fs::perms(0644), fs::perm_options::replace);

    for (const std::string& path : {(root / "dir.sqlite").string(), junk}) {
        try {
            ThreadStore store(path);
            // Reached only if the constructor returns. ADD_FAILURE records the failure without
            // throwing, so the second path is still tried.
            ADD_FAILURE() << "opened " << path;
        } catch (const DatabaseError& e) {
            // The path must be followed by a colon and a space, which leaves room for the
            // underlying reason after it.
            EXPECT_NE(std::string(e.what()).find("Could not open index database " + path + ": "),
                      std::string::npos)
                << e.what();
        }
    }
    EXPECT_EQ(mode_of(root / "dir.sqlite"), 0755u);
    EXPECT_TRUE(fs::is_empty(root / "dir.sqlite"));
    EXPECT_EQ(mode_of(junk), 0644u);
    // A failed opening must leave no journal, WAL or other side file behind. Directory iteration
    // has no fixed order, hence the sort.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(root)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"dir.sqlite", "junk.sqlite"}));
}

TEST_F(StoreTest, SameDocKeyReplacesWithNewIdAndCountsBoth) {
    ThreadStore store(db_path);
    auto first = message("codex", "t1", "m1", "2024-01-01", "old text");
    auto other_line = message("codex", "t1", "m1", "2024-01-01", "other line", 2);
    auto later = message("codex", "t1", "m1", "2024-01-02", "new text");
    EXPECT_EQ(store.add_messages({first, other_line, later}), 3);
    EXPECT_EQ(column(store, "SELECT text FROM messages ORDER BY line"),
              (std::vector<std::string>{"new text", "other line"}));

    const auto id_before = scalar(store, "SELECT id FROM messages WHERE line = 1");
    store.delete_file("codex", "/t/a.jsonl");
    store.add_messages({later});
    // A missing row would give -1 and also differ from the old id, so the count on the next line
    // is what proves the row came back.
    EXPECT_NE(scalar(store, "SELECT id FROM messages WHERE line = 1"), id_before);
    EXPECT_EQ(store.message_count(), 1);
    expect_fts_intact(store);
}

TEST_F(StoreTest, DeferredTransactions) {
    ThreadStore store(db_path);
    // Reads never open a transaction.
    store.message_count();
    store.source_freshness({"codex"});
    store.file_is_current("codex", "/p", 1, 1);
    EXPECT_FALSE(store.conn().in_transaction());

    // An empty batch touches nothing, whatever the flags: an open transaction stays open.
    store.mark_file_indexed("codex", "/p", 1, 2, 0);
    EXPECT_TRUE(store.conn().in_transaction());
    EXPECT_EQ(store.add_messages({}, Rebuild::Yes, Commit::Yes), 0);
    EXPECT_TRUE(store.conn().in_transaction());

    // A committing operation makes the caller's open work durable with its own.
    store.mark_sources_checked({}, "stamp");
    EXPECT_FALSE(store.conn().in_transaction());
    EXPECT_TRUE(store.file_is_current("codex", "/p", 1, 2));

    // Work left open is discarded when the store closes.
    store.add_messages({message("codex", "t", "m", "1")}, Rebuild::No, Commit::No);
    store.mark_file_indexed("codex", "/q", 1, 2, 1);
    EXPECT_TRUE(store.conn().in_transaction());
    // Closed by hand because the variable stays in scope while the same file is opened again
    // below.
    store.close();
    ThreadStore reopened(db_path);
    EXPECT_EQ(reopened.message_count(), 0);
    EXPECT_FALSE(reopened.file_is_current("codex", "/q", 1, 2));
}

TEST_F(StoreTest, SavepointRollbackInsideTheRunTransaction) {
    ThreadStore store(db_path);
    store.add_messages({message("codex", "t", "old", "1")});
    store.mark_file_indexed("codex", "/t/a.jsonl", 5, 6, 1);
    store.commit();

    // The savepoint must sit inside a transaction. Without one, SAVEPOINT would start its own and
    // RELEASE would commit it, leaving nothing open for the steps that follow.
    store.begin();
    store.conn().exec("SAVEPOINT refresh_file");
    store.delete_file("codex", "/t/a.jsonl");
    store.add_messages({message("codex", "t", "new", "2")}, Rebuild::No, Commit::No);
    // ROLLBACK TO undoes the work but keeps the savepoint on the stack, so RELEASE is still needed
    // to drop it. The outer transaction stays open through both.
    store.conn().exec("ROLLBACK TO refresh_file");
    store.conn().exec("RELEASE refresh_file");
    EXPECT_TRUE(store.conn().in_transaction());
    // The add inside the savepoint skipped the rebuild, so the index is rebuilt once from the rows
    // that survived, before the commit.
    store.rebuild_fts();
    store.commit();

    EXPECT_EQ(column(store, "SELECT message_id FROM messages"), std::vector<std::string>{"old"});
    // delete_file drops the file's record along with its messages, so the rollback has to bring
    // back both.
    EXPECT_TRUE(store.file_is_current("codex", "/t/a.jsonl", 5, 6));
    expect_fts_intact(store);
}

TEST_F(StoreTest, FileBookkeeping) {
    ThreadStore store(db_path);
    store.mark_file_indexed("codex", "/p", 100, 10, 3);
    store.mark_file_indexed("codex", "/p", 200, 10, 4);  // replaces
    struct Case {
        const char* source;
        const char* path;
        std::int64_t mtime_ns, size;
        bool current;
    };
    // A file is current only when all four values match exactly. An older time such as 100 against
    // the stored 200 counts as changed too, and paths are compared as text, so a trailing or
    // missing slash makes another file.
    const Case cases[] = {
        {"codex", "/p", 200, 10, true},   {"codex", "/p", 100, 10, false},  {"codex", "/p", 200, 11, false},
        {"claude", "/p", 200, 10, false}, {"codex", "/p/", 200, 10, false}, {"codex", "p", 200, 10, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(store.file_is_current(c.source, c.path, c.mtime_ns, c.size), c.current)
            << c.source << c.path;
    }
    EXPECT_EQ(scalar(store, "SELECT message_count FROM indexed_files"), 4);
    // GLOB has to match the whole value, so the time is 19 characters, such as 2024-05-01
    // 10:00:00, with no fraction or zone.
    EXPECT_EQ(scalar(store,
                     "SELECT count(*) FROM indexed_files WHERE indexed_at GLOB "
                     "'[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9]'"),
              1);

    // Message b shares only the source with a, and c only the path. Deleting by codex and /p must
    // therefore take a alone.
    store.add_messages({message("codex", "t", "a", "1", "x", 1, "/p"),
                        message("codex", "t", "b", "1", "x", 1, "/q"),
                        message("claude", "t", "c", "1", "x", 1, "/p")});
    store.delete_file("codex", "/p");
    store.commit();
    EXPECT_EQ(column(store, "SELECT message_id FROM messages ORDER BY message_id"),
              (std::vector<std::string>{"b", "c"}));
    EXPECT_FALSE(store.file_is_current("codex", "/p", 200, 10));
}

TEST_F(StoreTest, ResetAndDeleteSourcesKeepRefreshStampsAndRebuild) {
    ThreadStore store(db_path);
    store.add_messages(
        {message("codex", "t", "a", "1", "needle"), message("claude", "t", "b", "1", "needle")});
    store.mark_file_indexed("codex", "/t/a.jsonl", 1, 1, 1);
    store.mark_sources_checked({"codex", "claude"}, "2024-05-01T00:00:00+00:00");

    // An empty list means no sources, not all of them: both messages stay and no transaction is
    // left open.
    store.delete_sources({});
    EXPECT_FALSE(store.conn().in_transaction());
    EXPECT_EQ(store.message_count(), 2);

    store.delete_sources({"claude"});
    EXPECT_FALSE(store.conn().in_transaction());
    EXPECT_EQ(store.indexed_sources(), std::vector<std::string>{"codex"});
    // The deletion also brings the full-text index up to date, so no separate rebuild is needed
    // before searching.
    EXPECT_EQ(scalar(store, "SELECT count(*) FROM messages_fts WHERE messages_fts MATCH 'needle'"), 1);

    store.reset();
    EXPECT_FALSE(store.conn().in_transaction());
    EXPECT_EQ(store.message_count(), 0);
    EXPECT_EQ(scalar(store, "SELECT count(*) FROM indexed_files"), 0);
    EXPECT_EQ(scalar(store, "SELECT count(*) FROM messages_fts WHERE messages_fts MATCH 'needle'"), 0);
    // Refresh stamps outlive both the deletion of a source and the reset, so claude still has its
    // stamp although its messages went first.
    const auto freshness = store.source_freshness({"codex", "claude"});
    EXPECT_TRUE(freshness.known);
    EXPECT_EQ(freshness.oldest_checked_at, "2024-05-01T00:00:00+00:00");
    expect_fts_intact(store);
}

TEST_F(StoreTest, FullTextIndexChangesOnlyAtRebuild) {
    ThreadStore store(db_path);
    // The row is stored but not indexed, so the search below finds nothing until rebuild_fts runs.
    store.add_messages({message("codex", "t", "a", "1", "alpha")}, Rebuild::No, Commit::No);
    EXPECT_EQ(scalar(store, "SELECT count(*) FROM messages_fts WHERE messages_fts MATCH 'alpha'"), 0);
    store.rebuild_fts();
    store.commit();
    EXPECT_EQ(scalar(store, "SELECT count(*) FROM messages_fts WHERE messages_fts MATCH 'alpha'"), 1);
    // unicode61: case and diacritics folded, underscore separates.
    store.add_messages({message("codex", "t", "b", "1", "Caf\xC3\xA9 snake_case")});
    EXPECT_EQ(scalar(store, "SELECT count(*) FROM messages_fts WHERE messages_fts MATCH 'cafe AND case'"), 1);
    expect_fts_intact(store);
}

TEST_F(StoreTest, SourceFreshness) {
    ThreadStore store(db_path);
    store.mark_sources_checked({"codex", "claude", "empty"}, "2024-02-01T00:00:00+00:00");
    // A later mark overwrites the earlier one even when its stamp is older: claude moves back from
    // February to January.
    store.mark_sources_checked({"claude"}, "2024-01-01T00:00:00+00:00");
    store.mark_sources_checked({"empty"}, "");
    using Per = std::vector<std::pair<std::string, std::optional<std::string>>>;
    struct Case {
        std::vector<std::string> request;
        bool known;
        std::optional<std::string> oldest;
        Per per_source;
    };
    // Repeated sources are answered once, in order of first request. The answer is known only when
    // the request is not empty and every source in it has a stamp. The oldest stamp is taken from
    // those that exist, so never with codex gives February but is not known.
    const std::vector<Case> cases = {
        {{}, false, std::nullopt, {}},
        {{"codex"}, true, "2024-02-01T00:00:00+00:00", {{"codex", "2024-02-01T00:00:00+00:00"}}},
        {{"codex", "claude", "codex"},
         true,
         "2024-01-01T00:00:00+00:00",
         {{"codex", "2024-02-01T00:00:00+00:00"}, {"claude", "2024-01-01T00:00:00+00:00"}}},
        {{"never", "codex"},
         false,
         "2024-02-01T00:00:00+00:00",
         {{"never", std::nullopt}, {"codex", "2024-02-01T00:00:00+00:00"}}},
        // An empty stamp is a stamp, but never the oldest one.
        {{"empty"}, true, std::nullopt, {{"empty", ""}}},
        {{"empty", "codex"},
         true,
         "2024-02-01T00:00:00+00:00",
         {{"empty", ""}, {"codex", "2024-02-01T00:00:00+00:00"}}},
    };
    for (const auto& c : cases) {
        const auto result = store.source_freshness(c.request);
        EXPECT_EQ(result.known, c.known) << ::testing::PrintToString(c.request);
        EXPECT_EQ(result.oldest_checked_at, c.oldest) << ::testing::PrintToString(c.request);
        EXPECT_EQ(result.per_source, c.per_source) << ::testing::PrintToString(c.request);
    }

    // Without the table the query must not throw. It answers as if no source had been checked, and
    // still drops the repeated codex.
    store.conn().exec("DROP TABLE source_refresh_state");
    const auto missing = store.source_freshness({"codex", "codex", "claude"});
    EXPECT_FALSE(missing.known);
    EXPECT_FALSE(missing.oldest_checked_at);
    EXPECT_EQ(missing.per_source, (Per{{"codex", std::nullopt}, {"claude", std::nullopt}}));
}

TEST_F(StoreTest, CountsAndSources) {
    ThreadStore store(db_path);
    EXPECT_TRUE(store.stats().empty());
    EXPECT_TRUE(store.indexed_sources().empty());
    // codex has three messages in two threads because a and b share t1. The t1 under amp belongs
    // to another source and is counted there.
    store.add_messages({message("codex", "t1", "a", "1"), message("codex", "t1", "b", "1", "x", 2),
                        message("codex", "t2", "c", "1"), message("amp", "t1", "d", "1"),
                        message("Zed", "t9", "e", "1")});
    const auto rows = store.stats();
    // Stops the test on a wrong size, since the lines below index into the rows.
    ASSERT_EQ(rows.size(), 3u);
    // Binary order: upper case before lower case.
    EXPECT_EQ(rows[0].source, "Zed");
    EXPECT_EQ(rows[1].source, "amp");
    EXPECT_EQ(rows[2].source, "codex");
    EXPECT_EQ(rows[2].messages, 3);
    EXPECT_EQ(rows[2].threads, 2);
    EXPECT_EQ(store.indexed_sources(), (std::vector<std::string>{"Zed", "amp", "codex"}));
    EXPECT_EQ(store.message_count(), 5);
    // An empty source means no filter, so it counts the same as no argument.
    EXPECT_EQ(store.message_count(""), 5);
    EXPECT_EQ(store.message_count("codex"), 3);
    EXPECT_EQ(store.message_count("nosuch"), 0);
}

TEST_F(StoreTest, SessionsInTimeOrderAndSummaries) {
    ThreadStore store(db_path);
    // The earliest message is stored last and has the highest line, so neither storing order nor
    // line order alone would put it first.
    auto early = message("claude", "s1", "m3", "2024-01-01T00:00:00Z", "third stored", 3);
    early.cwd = "/b";
    early.title = "A title";
    auto tie_first = message("claude", "s1", "m1", "2024-01-02T00:00:00Z", "first stored", 1);
    tie_first.cwd = "/a";
    tie_first.title = "Z title";
    auto tie_second = message("claude", "s1", "m2", "2024-01-02T00:00:00Z", "second stored", 2);
    store.add_messages({tie_first, tie_second, early, message("codex", "s1", "x", "2024-03-01T00:00:00Z"),
                        message("codex", "other", "y", "2025")});

    // m3 comes first by time. m1 and m2 have equal timestamps and keep the order in which they
    // were stored, which is also their line order.
    const auto rows = store.get_session("claude", "s1");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].message_id, "m3");
    EXPECT_EQ(rows[1].message_id, "m1");
    EXPECT_EQ(rows[2].message_id, "m2");
    // The key joins source, path, message id and line with colons.
    EXPECT_EQ(rows[1].doc_key, "claude:/t/a.jsonl:m1:1");
    EXPECT_EQ(rows[1].metadata_json, "{}");
    EXPECT_TRUE(store.get_session("claude", "nope").empty());

    const auto both = store.find_sessions("s1");
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[0].source, "codex");  // its latest message is later
    EXPECT_EQ(both[1].source, "claude");
    EXPECT_EQ(both[1].last_timestamp, "2024-01-02T00:00:00Z");
    // The second tied message keeps the helper's defaults. As text, /work is greater than /b and
    // /a, and the lower-case title is greater than Z title and A title.
    EXPECT_EQ(both[1].cwd, "/work");  // greatest text, not the latest message's
    EXPECT_EQ(both[1].title, "title");
    EXPECT_EQ(both[1].messages, 3);
    EXPECT_EQ(store.find_sessions("s1", "").size(), 2u);
    const auto one = store.find_sessions("s1", "claude");
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].source, "claude");
    EXPECT_TRUE(store.find_sessions("s1", "amp").empty());
    EXPECT_TRUE(store.find_sessions("missing").empty());
}

TEST_F(StoreTest, MetadataIsSortedAsciiJson) {
    ThreadStore store(db_path);
    auto m = message("codex", "t", "a", "1");
    // The keys are set in reverse order to show that the output is sorted. Characters outside
    // ASCII are escaped, and the emoji, U+1F600, lies beyond four hex digits, so it becomes the
    // pair d83d and de00.
    m.metadata.set("zeta", Json::integer(1));
    m.metadata.set("alpha", Json::string("caf\xC3\xA9 \xF0\x9F\x98\x80"));
    store.add_messages({m});
    EXPECT_EQ(column(store, "SELECT metadata_json FROM messages"),
              std::vector<std::string>{R"({"alpha": "caf\u00e9 \ud83d\ude00", "zeta": 1})"});
}

TEST_F(StoreTest, ReaderSeesLastCommitWhileAWriteTransactionIsOpen) {
    ThreadStore writer(db_path);
    writer.add_messages({message("codex", "t", "a", "1")});
    writer.begin();
    std::vector<ThreadMessage> many;
    for (int i = 0; i < 5000; ++i) {
        // The ids and lines differ from those of the committed message, so all 5000 become new
        // rows.
        many.push_back(message("codex", "t", "m" + std::to_string(i), "1", std::string(400, 'x'), i + 10));
    }
    // Enough uncommitted pages to spill the writer's cache to disk.
    writer.add_messages(many, Rebuild::Yes, Commit::No);
    // The second pass repeats the same keys, so it replaces rows instead of adding any, and the
    // final count is 5000 plus the first message.
    writer.add_messages(many, Rebuild::Yes, Commit::No);

    // Opening a second store must also succeed while the writer holds its transaction, and it sees
    // only the one committed row.
    ThreadStore reader(db_path);
    EXPECT_EQ(reader.message_count(), 1);
    Database read_only(read_only_uri(db_path), OpenMode::ReadOnlyUri);
    Statement count(read_only, "SELECT count(*) FROM messages");
    ASSERT_TRUE(count.step());
    EXPECT_EQ(count.integer(0), 1);
    // Ends the statement's read, so this connection no longer holds its view of the database when
    // the writer commits.
    count.reset();

    writer.commit();
    // The same reader sees the new rows without reopening, because each call reads afresh.
    EXPECT_EQ(reader.message_count(), 5001);
}

// Whether there are messages, asked without counting them, answers as the
// count does: for the whole index and for each source, before and after rows
// come and go.
TEST_F(StoreTest, HasMessagesAnswersAsTheCountDoes) {
    ThreadStore store(db_path);
    const std::vector<std::string> sources = {"", "codex", "claude", "nosuch"};
    // Compares the two methods with each other rather than with fixed values, for the whole index
    // (the empty name), two real sources and one that never has rows.
    auto check = [&](const char* when) {
        for (const std::string& source : sources)
            EXPECT_EQ(store.has_messages(source), store.message_count(source) > 0) << when << " " << source;
    };
    check("empty");
    store.add_messages({message("codex", "t1", "m1", "2024")});
    check("one codex row");
    store.add_messages({message("claude", "t2", "m2", "2024")});
    check("and a claude row");
    // Deletes by plain SQL, past the store's own methods, so the answer has to follow the rows
    // themselves: codex turns false while the whole index stays true through claude.
    store.conn().exec("DELETE FROM messages WHERE source = 'codex'");
    check("codex gone");
}

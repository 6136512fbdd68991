// `wendlow stats`: per-source counts, and the index it creates on first use.

#include <gtest/gtest.h>

#include <filesystem>

#include "harness.hpp"
#include "json/json.hpp"

namespace {

namespace fs = std::filesystem;
using namespace wendlow::testing;

// Keeps the first cell of each row. An empty result gives an empty vector, and at() throws on a
// row without cells, so a malformed result fails the test instead of reading out of bounds.
std::vector<std::string> column(const std::vector<std::vector<std::string>>& rows) {
    std::vector<std::string> out;
    for (const auto& row : rows) out.push_back(row.at(0));
    return out;
}

TEST(StatsCommand, NewPathGetsAPrivateEmptyIndex) {
    Sandbox box;
    // Neither "fresh" nor "nested" exists yet, so the command has to create both levels before it
    // can open the database.
    const std::string db = box.path("fresh/nested/index.sqlite");
    auto r = box.run({"--db", db, "stats"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "No indexed messages.\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(permission_bits(box.path("fresh/nested")), 0700u);
    EXPECT_EQ(permission_bits(db), 0600u);
    // An unescaped underscore in LIKE matches any character, hence the ESCAPE clause. The pattern
    // needs an underscore after "fts", so it drops the full-text table's own helper tables but
    // keeps messages_fts itself.
    EXPECT_EQ(
        column(sql_rows(db,
                        "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE "
                        "'messages\\_fts\\_%' ESCAPE '\\' ORDER BY name")),
        (std::vector<std::string>{"indexed_files", "messages", "messages_fts", "source_refresh_state"}));
    // The idx prefix leaves out the sqlite_autoindex_ entries that SQLite makes by itself for
    // unique and primary key constraints.
    EXPECT_EQ(column(sql_rows(db,
                              "SELECT name FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx%' "
                              "ORDER BY name")),
              (std::vector<std::string>{"idx_messages_source_path", "idx_messages_source_thread",
                                        "idx_messages_source_thread_message"}));
}

TEST(StatsCommand, DefaultIndexLivesInTheDataFolderAndIgnoresABrokenProfileFile) {
    Sandbox box;
    // The JSON breaks off inside its array, so a run that had to parse it could not succeed.
    box.write_file("config/wendlow/sources.json", "{\"sources\": [");
    auto r = box.run({"stats"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "No indexed messages.\n");
    EXPECT_TRUE(fs::is_regular_file(box.default_db()));
    EXPECT_EQ(permission_bits(box.data_home() + "/wendlow"), 0700u);
}

TEST(StatsCommand, CountsMessagesAndThreadsPerSourceInNameOrder) {
    Sandbox box;
    const std::string db = box.path("index.sqlite");
    // This run only creates the schema; the insert below needs the messages table to exist.
    ASSERT_EQ(box.run({"--db", db, "stats"}).status, 0);
    // Thread t1 occurs under both sources and m1 in several threads, so counts keyed on a bare id
    // come out wrong. The codex rows go in first, so insertion order differs from name order.
    sql_exec(db,
             "INSERT INTO messages (doc_key, source, thread_id, message_id, path, line, timestamp, role, "
             "cwd, title, "
             "text, metadata_json) VALUES "
             "('k1', 'codex', 't1', 'm1', 'p', 1, '', 'user', '', '', 'a', '{}'),"
             "('k2', 'codex', 't1', 'm2', 'p', 2, '', 'assistant', '', '', 'b', '{}'),"
             "('k3', 'claude', 't1', 'm1', 'q', 1, '', 'user', '', '', 'c', '{}'),"
             "('k4', 'claude', 't2', 'm1', 'r', 1, '', 'user', '', '', 'd', '{}'),"
             "('k5', 'claude', 't3', 'm1', 's', 1, '', 'user', '', '', 'e', '{}');");
    auto r = box.run({"--db", db, "stats"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "claude: 3 message(s), 3 session(s)\ncodex: 2 message(s), 1 session(s)\n");
    // The same counts as one JSON document, sessions named as everywhere else.
    auto json = box.run({"--db", db, "stats", "--json"});
    EXPECT_EQ(json.status, 0) << json.err;
    // Parsed values are compared, so spacing does not matter. The total of 4 sessions is 3 + 1: t1
    // counts once for each source, where distinct thread ids alone would give 3.
    EXPECT_EQ(wendlow::json::parse_json(json.out),
              wendlow::json::parse_json(R"({"sources": [{"source": "claude", "messages": 3, "sessions": 3}, )"
                                        R"({"source": "codex", "messages": 2, "sessions": 1}], )"
                                        R"("messages": 5, "sessions": 4})"));
    auto empty = box.run({"--db", box.path("db/empty.sqlite"), "stats", "--json"});
    EXPECT_EQ(empty.out, "{\"sources\": [], \"messages\": 0, \"sessions\": 0}\n");
}

TEST(StatsCommand, UnusableDbPathFailsWithOneLineAndChangesNothing) {
    Sandbox box;
    const std::string folder = box.make_dir("a-folder");
    // The text must not be empty, because SQLite accepts a zero-byte file as an empty database.
    const std::string text_file = box.write_file("notes.txt", "these are not the bytes of a database\n");
    // Sets a known mode whatever the umask, and one unlike the 0600 of a new index, so a tightened
    // mode would show in the check after the loop.
    fs::permissions(text_file, fs::perms(0644));

    // A directory, a file that is no database, and a path below a file.
    for (const std::string& db : {folder, text_file, text_file + "/index.sqlite"}) {
        auto r = box.run({"--db", db, "stats"});
        EXPECT_EQ(r.status, 1) << db;
        EXPECT_EQ(r.out, "") << db;
        ASSERT_EQ(lines(r.err).size(), 1u) << r.err;
        EXPECT_NE(r.err.find(db), std::string::npos) << r.err;
    }
    EXPECT_TRUE(fs::is_empty(folder));
    EXPECT_EQ(read_file(text_file), "these are not the bytes of a database\n");
    EXPECT_EQ(permission_bits(text_file), 0644u);
    // SQLite names its side files by adding these suffixes to the database path, so leftovers of a
    // failed open would appear here.
    for (const char* suffix : {"-wal", "-shm", "-journal"})
        EXPECT_FALSE(fs::exists(text_file + suffix)) << suffix;
}

}  // namespace

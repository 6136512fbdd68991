// The full-text index kept in step row by row must end exactly as a rebuild
// from the same rows would leave it: same terms at the same places, same
// statistics, same search results and scores. Each test compares the index
// with a copy of the database whose index was rebuilt from scratch.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <random>
#include <sstream>

#include "../support/temp_dir.hpp"
#include "refresh/pipeline.hpp"
#include "search/session_search.hpp"
#include "store/thread_store.hpp"

namespace fs = std::filesystem;
using namespace wendlow::refresh;
using wendlow::models::ThreadMessage;
using wendlow::sqlite::Database;
using wendlow::sqlite::OpenMode;
using wendlow::sqlite::Statement;
using wendlow::store::FullTextUpkeep;
using wendlow::store::ThreadStore;

namespace {

const std::vector<std::string> WORDS = {"alpha",  "beta",   "gamma", "delta",  "error", "message", "build",
                                        "parser", "socket", "retry", "cache",  "index", "rust",    "python",
                                        "deploy", "zeta",   "omega", "kernel", "flush", "merge"};

const std::vector<std::string> QUERIES = {"alpha",        "error message", "build parser", "retry",
                                          "cache index",  "omega kernel",  "zeta",         "deploy rust",
                                          "python flush", "merge"};

std::vector<std::string> rows_of(Database& db, const std::string& sql) {
    Statement query(db, sql);
    std::vector<std::string> rows;
    while (query.step()) {
        std::string row;
        for (int i = 0; i < query.column_count(); ++i) {
            if (i > 0) row += '|';
            row += query.is_null(i) ? "NULL" : query.text(i);
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

std::string exact(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// Everything about the full-text index that a reader can observe: every
// token instance, the per-row sizes, the global statistics, and the raw
// matches of each query with their bm25 scores and snippets.
std::vector<std::string> index_picture(Database& db) {
    db.exec(
        "CREATE VIRTUAL TABLE IF NOT EXISTS temp.vocab_instance USING fts5vocab(main, messages_fts, "
        "instance)");
    std::vector<std::string> picture =
        rows_of(db, "SELECT term, doc, col, offset FROM temp.vocab_instance ORDER BY term, doc, col, offset");
    for (auto& row : rows_of(db, "SELECT id, hex(sz) FROM messages_fts_docsize ORDER BY id"))
        picture.push_back("size " + row);
    for (auto& row : rows_of(db, "SELECT hex(block) FROM messages_fts_data WHERE id = 1"))
        picture.push_back("averages " + row);
    for (const auto& query : QUERIES) {
        Statement match(db,
                        "SELECT rowid, bm25(messages_fts), snippet(messages_fts, 0, '[', ']', '...', 6) "
                        "FROM messages_fts WHERE messages_fts MATCH ?1 ORDER BY rank, rowid");
        std::string fts_query;
        std::istringstream words(query);
        for (std::string word; words >> word;) fts_query += (fts_query.empty() ? "" : " OR ") + word;
        match.bind(1, fts_query);
        while (match.step())
            picture.push_back(query + ": " + match.text(0) + " " + exact(match.real(1)) + " " +
                              match.text(2));
    }
    return picture;
}

// The full-text index with each row named by its key rather than its id.
std::vector<std::string> keyed_index_picture(Database& db) {
    db.exec(
        "CREATE VIRTUAL TABLE IF NOT EXISTS temp.vocab_instance USING fts5vocab(main, messages_fts, "
        "instance)");
    std::vector<std::string> picture =
        rows_of(db,
                "SELECT v.term, m.doc_key, v.col, v.offset FROM temp.vocab_instance v JOIN messages m ON "
                "m.id = v.doc ORDER BY v.term, m.doc_key, v.col, v.offset");
    for (auto& row : rows_of(db,
                             "SELECT m.doc_key, hex(d.sz) FROM messages_fts_docsize d JOIN messages m ON "
                             "m.id = d.id ORDER BY m.doc_key"))
        picture.push_back("size " + row);
    for (auto& row : rows_of(db, "SELECT hex(block) FROM messages_fts_data WHERE id = 1"))
        picture.push_back("averages " + row);
    return picture;
}

std::vector<std::string> search_picture(ThreadStore& store) {
    std::vector<std::string> picture;
    for (const auto& query : QUERIES) {
        for (const auto& result : wendlow::search::search_sessions(store, query, 50)) {
            std::string line = query + ": " + result.result_id + " " + exact(result.score);
            for (const auto& term : result.matched_terms) line += " " + term;
            for (const auto& snippet : result.best_snippets)
                line += " [" + snippet.message_id + " " + exact(snippet.score) + " " + snippet.snippet + "]";
            picture.push_back(line);
        }
    }
    return picture;
}

void expect_integrity(Database& db) {
    EXPECT_NO_THROW(db.exec("INSERT INTO messages_fts(messages_fts, rank) VALUES('integrity-check', 1)"));
}

class FtsUpkeepTest : public ::testing::Test {
protected:
    void SetUp() override {
        extra = root / "extra";
        fs::create_directories(extra);
        db_path = (root / "index.sqlite").string();
    }

    // Compares the committed index with a copy whose index is rebuilt.
    void expect_same_as_rebuilt(ThreadStore& store, const std::string& context) {
        SCOPED_TRACE(context);
        expect_integrity(store.conn());
        const std::string copy = (root / "rebuilt.sqlite").string();
        fs::remove(copy);
        Statement vacuum(store.conn(), "VACUUM INTO ?1");
        vacuum.bind(1, copy).run();
        {
            ThreadStore rebuilt(copy);
            rebuilt.rebuild_fts();
            rebuilt.commit();
            EXPECT_EQ(index_picture(store.conn()), index_picture(rebuilt.conn()));
            EXPECT_EQ(search_picture(store), search_picture(rebuilt));
        }
        fs::remove(copy);
    }

    const wendlow::testing::TempDir dir{"fts-upkeep"};
    const fs::path root = dir.root();
    fs::path extra;
    std::string db_path;
};

std::string random_line(std::mt19937& random, std::int64_t serial) {
    std::string text;
    const int words = 1 + static_cast<int>(random() % 12);
    for (int i = 0; i < words; ++i) text += (i ? " " : "") + WORDS[random() % WORDS.size()];
    std::string line = R"({"text": ")" + text + R"(", "title": ")" + WORDS[random() % WORDS.size()] +
                       R"(", "cwd": "/w/)" + WORDS[random() % 4] + "\"";
    if (random() % 3 == 0) line += R"(, "id": "m)" + std::to_string(serial) + "\"";
    return line + "}\n";
}

}  // namespace

// Appends, rewrites, new, vanished and failing files, forced runs that read
// every file twice (the same doc_key twice in one batch), and files whose
// doc_keys collide across paths; after every run the index must match a
// rebuilt copy. Small runs keep the index in step, large ones rebuild, and
// both kinds must occur. With seed 3 the batch is tiny, so files flush
// inside their savepoints, and a second store that flushes only between
// files must end with the same rows, report and index.
TEST_F(FtsUpkeepTest, RandomRunsLeaveTheIndexAsARebuildWould) {
    const std::string plain_path = (root / "plain.sqlite").string();
    for (const unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        fs::remove_all(extra);
        fs::create_directories(extra);
        for (const auto& leftover : {db_path, db_path + "-wal", db_path + "-shm", plain_path,
                                     plain_path + "-wal", plain_path + "-shm"})
            fs::remove(leftover);
        const bool tiny = seed == 3;
        const BatchLimits limits = tiny ? BatchLimits{3, 3} : BatchLimits{};
        std::optional<ThreadStore> plain;
        if (tiny) plain.emplace(plain_path);
        std::mt19937 random(seed);
        std::int64_t serial = 0;
        std::vector<fs::path> files;
        auto write = [&](const fs::path& path, int lines, std::ios::openmode mode) {
            std::ofstream out(path, mode);
            for (int i = 0; i < lines; ++i) out << random_line(random, ++serial);
        };
        for (int i = 0; i < 30; ++i) {
            files.push_back(extra / ("f" + std::to_string(i) + ".jsonl"));
            write(files.back(), 1 + static_cast<int>(random() % 20), std::ios::trunc);
        }
        int in_step_runs = 0;
        int rebuilt_runs = 0;
        ThreadStore store(db_path);
        for (int run = 0; run < 25; ++run) {
            Force force = Force::No;
            std::vector<std::string> include = {extra.string()};
            const int changes = 1 + static_cast<int>(random() % 3);
            for (int change = 0; change < changes; ++change) {
                const fs::path file = files[random() % files.size()];
                switch (random() % 8) {
                    case 0:
                    case 1:
                        if (fs::is_regular_file(file)) write(file, 1, std::ios::app);
                        break;
                    case 2:
                        fs::remove_all(file);
                        write(file, static_cast<int>(random() % 15), std::ios::trunc);
                        break;
                    case 3:
                        files.push_back(extra / ("n" + std::to_string(++serial) + ".jsonl"));
                        write(files.back(), 1 + static_cast<int>(random() % 100), std::ios::trunc);
                        break;
                    case 4:
                        fs::remove_all(file);  // vanished: its rows stay
                        break;
                    case 5:
                        // A directory in the file's place fails to read after
                        // its old rows were deleted; the file is rolled back.
                        fs::remove_all(file);
                        fs::create_directory(file);
                        break;
                    case 6: {
                        // The same doc_key from two paths: the later row
                        // replaces the earlier one.
                        const std::string id = "k" + std::to_string(++serial);
                        std::ofstream(extra / ("c" + id + ".jsonl:y.jsonl"))
                            << R"({"text": "alpha omega", "id": ")" << id << "\"}\n";
                        std::ofstream(extra / ("c" + id + ".jsonl"))
                            << R"({"text": "beta omega", "id": "y.jsonl:)" << id << "\"}\n";
                        break;
                    }
                    default:
                        force = Force::Yes;
                        include.push_back(extra.string());
                        // A forced run writes only the rows that differ:
                        // half of them also find every file rewritten.
                        if (random() % 2 == 0) {
                            for (const fs::path& each : files) {
                                if (fs::is_regular_file(each))
                                    write(each, 1 + static_cast<int>(random() % 20), std::ios::trunc);
                            }
                        }
                        break;
                }
            }
            const RefreshReport report = refresh_store(store, {}, {}, root.string(), std::nullopt, force,
                                                       std::nullopt, include, nullptr, limits);
            (report.rebuilt_fts ? rebuilt_runs : in_step_runs) += 1;
            expect_same_as_rebuilt(store, "run " + std::to_string(run));
            if (plain) {
                const RefreshReport expected =
                    refresh_store(*plain, {}, {}, root.string(), std::nullopt, force, std::nullopt, include,
                                  nullptr, {3, std::numeric_limits<std::size_t>::max()});
                EXPECT_EQ(report.added, expected.added);
                EXPECT_EQ(report.counts, expected.counts);
                EXPECT_EQ(report.errors, expected.errors);
                EXPECT_EQ(report.rebuilt_fts, expected.rebuilt_fts);
                // Row ids aside: a file read again deletes its unmatched
                // rows once read, before or after its own inserts.
                for (const char* sql :
                     {"SELECT doc_key, source, thread_id, message_id, path, line, timestamp, role, cwd, "
                      "title, "
                      "text, metadata_json FROM messages ORDER BY doc_key",
                      "SELECT source, path, mtime_ns, size, message_count FROM indexed_files ORDER BY path"})
                    EXPECT_EQ(rows_of(store.conn(), sql), rows_of(plain->conn(), sql)) << sql;
                EXPECT_EQ(keyed_index_picture(store.conn()), keyed_index_picture(plain->conn()));
                EXPECT_EQ(search_picture(store), search_picture(*plain));
            }
            if (::testing::Test::HasFailure()) return;
        }
        EXPECT_GT(in_step_runs, 0);
        EXPECT_GT(rebuilt_runs, 1);
    }
}

// Rolling a file back to its savepoint after its rows left the index in
// step returns both the rows and their index entries.
TEST_F(FtsUpkeepTest, SavepointRollbackRestoresRowsAndIndexTogether) {
    ThreadStore store(db_path);
    auto message = [](const std::string& path, const std::string& id, const std::string& text) {
        ThreadMessage m;
        m.source = "codex";
        m.thread_id = "t";
        m.message_id = id;
        m.path = path;
        m.line = 1;
        m.role = "user";
        m.text = text;
        return m;
    };
    store.add_messages({message("/a", "1", "alpha beta"), message("/b", "2", "gamma alpha")});
    store.set_full_text_upkeep(FullTextUpkeep::InStep, 10.0);
    store.begin();
    store.conn().exec("SAVEPOINT refresh_file");
    store.delete_file("codex", "/a");
    store.add_messages({message("/a", "3", "delta")}, wendlow::store::Rebuild::No,
                       wendlow::store::Commit::No);
    EXPECT_FALSE(store.fts_stale());
    store.conn().exec("ROLLBACK TO refresh_file; RELEASE refresh_file");
    store.add_messages({message("/b", "2", "zeta")}, wendlow::store::Rebuild::No, wendlow::store::Commit::No);
    EXPECT_FALSE(store.fts_stale());
    store.commit();
    store.set_full_text_upkeep(FullTextUpkeep::Rebuild);
    expect_same_as_rebuilt(store, "after rollback");
    EXPECT_EQ(rows_of(store.conn(), "SELECT rowid FROM messages_fts WHERE messages_fts MATCH 'alpha'"),
              std::vector<std::string>{"1"});
}

// Past its share of changed rows, and on an empty table, the store stops
// keeping the index in step and asks for a rebuild.
TEST_F(FtsUpkeepTest, LargeChangesAndEmptyTablesFallBackToARebuild) {
    ThreadStore store(db_path);
    auto batch = [](const std::string& path, int count) {
        std::vector<ThreadMessage> messages;
        for (int i = 0; i < count; ++i) {
            ThreadMessage m;
            m.source = "codex";
            m.thread_id = "t";
            m.message_id = std::to_string(i);
            m.path = path;
            m.line = i + 1;
            m.role = "user";
            m.text = "word" + std::to_string(i);
            messages.push_back(std::move(m));
        }
        return messages;
    };
    using wendlow::store::Commit;
    using wendlow::store::Rebuild;
    store.set_full_text_upkeep(FullTextUpkeep::InStep, 0.25);
    store.add_messages(batch("/a", 10), Rebuild::No, Commit::No);
    EXPECT_TRUE(store.fts_stale());  // the table was empty
    store.rebuild_fts();
    store.commit();

    store.add_messages(batch("/b", 2), Rebuild::No, Commit::No);  // 2 of 10: in step
    EXPECT_FALSE(store.fts_stale());
    store.commit();
    store.delete_file("codex", "/a");  // 10 more of 12: past the share
    EXPECT_TRUE(store.fts_stale());
    store.rollback();
    EXPECT_FALSE(store.fts_stale());
    store.set_full_text_upkeep(FullTextUpkeep::Rebuild);
    expect_same_as_rebuilt(store, "after rollback of a large change");
}

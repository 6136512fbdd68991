// A fill of an empty index writes its rows without the triggers of the word
// and term indexes and without the indexes of the messages' times, and
// merges the full-text index only at its end. What it leaves must be what the
// plain way leaves: the same triggers and indexes in the schema, word and
// term indexes equal to building them afresh, later runs kept up to date by
// the triggers again, and FTS5's configuration as before. A run rolled back
// leaves the schema as it was.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../support/index_picture.hpp"
#include "../support/temp_dir.hpp"
#include "refresh/pipeline.hpp"
#include "store/message_words.hpp"
#include "store/term_index.hpp"
#include "store/thread_store.hpp"

namespace fs = std::filesystem;
using namespace wendlow::refresh;
using wendlow::store::ThreadStore;
using wendlow::testing::rows_of;

namespace {

void write_sessions(const fs::path& home, int first, int count, int salt = 0,
                    std::ios::openmode mode = std::ios::app) {
    for (int i = first; i < first + count; ++i) {
        const fs::path file = home / ".claude/projects/p" / ("s" + std::to_string(i) + ".jsonl");
        fs::create_directories(file.parent_path());
        std::ofstream out(file, std::ios::binary | mode);
        for (int line = 0; line < 5; ++line) {
            out << R"({"sessionId":"S)" << i << R"(","cwd":"/w/p)" << i % 3
                << R"(","type":"user","message":{"role":"user","content":"word)" << (i * 7 + line + salt) % 13
                << "x" << salt << " socket parser " << line << R"("},"uuid":"u)" << i << "-" << line
                << R"(","timestamp":"2024-02-0)" << 1 + line << "T00:00:00Z\"}\n";
        }
    }
}

std::vector<std::string> schema(ThreadStore& store) {
    return rows_of(
        store.conn(),
        "SELECT type, name, sql FROM sqlite_master WHERE type IN ('trigger', 'index') AND sql IS NOT NULL "
        "ORDER BY name");
}

// The word and term indexes' tables.
std::vector<std::string> word_and_term_indexes(ThreadStore& store) {
    std::vector<std::string> rows;
    for (const char* sql :
         {"SELECT word, hex(blocks) FROM message_words ORDER BY word",
          "SELECT words FROM message_word_lists ORDER BY chunk", "SELECT count(*) FROM message_words_pending",
          "SELECT name, value FROM message_words_state ORDER BY name",
          "SELECT term, rows FROM term_index_terms ORDER BY term",
          "SELECT term, first_id, last_id, rows, hex(postings) FROM term_index_rows ORDER BY 1, 2",
          "SELECT first_id, hex(lengths) FROM term_index_lengths ORDER BY 1",
          "SELECT count(*) FROM term_index_removed",
          "SELECT name, value FROM term_index_state ORDER BY name"}) {
        for (std::string& row : rows_of(store.conn(), sql)) rows.push_back(sql + (": " + row));
    }
    return rows;
}

// A store whose word and term indexes were made the plain way: their
// schemas run by an update, triggers and indexes and all.
void with_word_and_term_indexes(ThreadStore& store) {
    store.conn().exec("BEGIN");
    wendlow::store::update_message_words(store.conn());
    wendlow::store::update_term_index(store.conn());
    store.conn().exec("COMMIT");
}

std::vector<std::string> rebuilt_afresh(const fs::path& db) {
    ThreadStore copy(db.string());
    copy.conn().exec("BEGIN");
    wendlow::store::rebuild_message_words(copy.conn());
    wendlow::store::rebuild_term_index(copy.conn());
    std::vector<std::string> rows = word_and_term_indexes(copy);
    copy.conn().exec("ROLLBACK");
    return rows;
}

}  // namespace

TEST(FillOfEmptyIndex, LeavesWhatThePlainWayLeaves) {
    const wendlow::testing::TempDir dir("empty-fill");
    const fs::path home = dir.root() / "home";
    write_sessions(home, 0, 40);
    ThreadStore fresh((dir.root() / "fresh.sqlite").string());
    with_word_and_term_indexes(fresh);
    const std::vector<std::string> before = schema(fresh);
    ThreadStore store((dir.root() / "index.sqlite").string());
    const std::vector<std::string> sources = {"claude"};
    auto refresh = [&](Reset reset) {
        return refresh_store(store, sources, {}, home.string(), std::nullopt, Force::No, std::nullopt, {},
                             nullptr, {}, Prune::No, reset);
    };
    for (const Reset reset : {Reset::No, Reset::Yes}) {
        SCOPED_TRACE(reset == Reset::Yes ? "--reset" : "first fill");
        // Other words, so that what the index held before its reset shows.
        if (reset == Reset::Yes) write_sessions(home, 0, 40, 5, std::ios::trunc);
        EXPECT_EQ(refresh(reset).added, 200);
        EXPECT_EQ(schema(store), before);
        EXPECT_EQ(word_and_term_indexes(store), rebuilt_afresh(dir.root() / "index.sqlite"));
        EXPECT_EQ(rows_of(store.conn(), "SELECT k, v FROM messages_fts_config ORDER BY k"),
                  (std::vector<std::string>{"hashsize|33554432", "version|4"}));
        EXPECT_EQ(store.fts_segment_count(), 1);
    }
    // The runs after it are kept up to date by the triggers again: the
    // word index holds what a build afresh gives, and the term index
    // answers as FTS5 does.
    write_sessions(home, 38, 4);
    refresh(Reset::No);
    EXPECT_EQ(store.message_count(), 220);
    const std::string words = "SELECT word, hex(blocks) FROM message_words ORDER BY word";
    std::vector<std::string> expected;
    for (const std::string& row : rebuilt_afresh(dir.root() / "index.sqlite"))
        if (row.rfind(words, 0) == 0) expected.push_back(row.substr(words.size() + 2));
    EXPECT_EQ(rows_of(store.conn(), words), expected);
    wendlow::testing::check_term_index(store);
}

TEST(FillOfEmptyIndex, ARunRolledBackLeavesTheSchemaAsItWas) {
    const wendlow::testing::TempDir dir("empty-fill-rolled-back");
    const fs::path home = dir.root() / "home";
    write_sessions(home, 0, 3);
    ThreadStore store((dir.root() / "index.sqlite").string());
    with_word_and_term_indexes(store);
    const std::vector<std::string> before = schema(store);
    ASSERT_EQ(before.size(), 12u);
    // An unknown source after a read one ends the run, rolled back.
    const RefreshReport report = refresh_store(store, {"claude", "nosuch"}, {}, home.string(), std::nullopt,
                                               Force::No, std::nullopt, {});
    EXPECT_EQ(report.unknown_source, "nosuch");
    EXPECT_EQ(store.message_count(), 0);
    EXPECT_EQ(schema(store), before);
    EXPECT_EQ(
        refresh_store(store, {"claude"}, {}, home.string(), std::nullopt, Force::No, std::nullopt, {}).added,
        15);
    EXPECT_EQ(schema(store), before);
}

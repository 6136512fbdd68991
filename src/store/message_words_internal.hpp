#pragma once
// What the files of the word index share: its constants and tables, the
// stored form of a word's blocks, and the steps one file hands another.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sqlite/connection.hpp"
#include "store/term_index.hpp"
#include "store/varints.hpp"

namespace wendlow::store::message_words_internal {

inline constexpr const char* STATE_TABLE = "message_words_state";

inline constexpr int MAX_SHIFT = 30;

inline constexpr const char* WORDS_SCHEMA_SQL = R"sql(
CREATE TABLE IF NOT EXISTS message_words (
    word TEXT PRIMARY KEY,
    blocks BLOB NOT NULL
) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS message_word_lists (
    chunk INTEGER PRIMARY KEY,
    words TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS message_words_pending (
    id INTEGER PRIMARY KEY
);
CREATE TABLE IF NOT EXISTS message_words_state (
    name TEXT PRIMARY KEY,
    value INTEGER NOT NULL
);
CREATE TRIGGER IF NOT EXISTS message_words_after_insert AFTER INSERT ON messages BEGIN
    INSERT OR IGNORE INTO message_words_pending (id) VALUES (new.id);
END;
CREATE TRIGGER IF NOT EXISTS message_words_after_update AFTER UPDATE OF id, title, cwd, text ON messages BEGIN
    INSERT OR IGNORE INTO message_words_pending (id) VALUES (new.id);
END;
CREATE INDEX IF NOT EXISTS idx_messages_timestamp ON messages (timestamp);
CREATE INDEX IF NOT EXISTS idx_messages_source_timestamp ON messages (source, timestamp);
)sql";

// A word's ascending blocks as message_words stores them: varint deltas.
std::string encode_blocks(const std::vector<std::uint32_t>& blocks);

template <typename Visit>
void decode_blocks(std::string_view bytes, Visit visit) {
    std::uint32_t block = 0;
    for_each_varint(bytes, [&](std::uint64_t delta) {
        block += static_cast<std::uint32_t>(delta);
        visit(block);
    });
}

class WordBlocks;

// Reads rows selected as (id, title, cwd, text) in ascending id order, and
// with `terms` also (source, role) after them.
void read_rows_into(sqlite::Statement& rows, WordBlocks& words, int shift, TermIndexBuilder* terms = nullptr);

// Sorts `new_words` and appends them to message_word_lists.
void store_word_list(sqlite::Database& db, std::vector<std::string_view>& new_words);

// Builds the word index afresh from every row, with blocks of 2^shift ids.
void full_build(sqlite::Database& db, int shift);

// Adds the pending rows' words to the index and clears the pending rows.
void incremental_update(sqlite::Database& db, int shift);

}  // namespace wendlow::store::message_words_internal

#pragma once
// The word index: which words occur in which messages, so that the typo-tolerant
// scan reads only the messages that can match instead of every row.
//
// A message's words are those the scoring sees: the maximal runs of a-z, 0-9
// and "_" in its lower-cased "title cwd text". A query token matches a message
// exactly when it lies inside one of those words or is a typo of one, so the
// rows holding the words that contain a token or pass the typo test are all the
// rows the token can match.
//
// Tables, created by the first update and absent from an index that never had
// one (the search then falls back to reading every row):
// - message_words: each distinct word with the blocks of row ids that hold it
//   (a block is 2^shift consecutive ids), as ascending varint deltas;
// - message_word_lists: every distinct word, newline-separated, in chunks, so
//   the vocabulary reads in a few large pieces;
// - message_words_pending: ids of rows inserted or changed since the last
//   update, kept by triggers, so that rows written by any writer (an older
//   build included) are never missed: the search treats them as candidates;
// - message_words_state: "complete" = 1 once every row was indexed, and the
//   block "shift".
// The index only grows between full builds: a deleted row leaves its blocks in
// place, which only widens the candidates. A full build runs on the first
// update, whenever the pending rows reach half the table, and once on an index
// built with larger blocks than WORD_BLOCK_SHIFT.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sqlite/connection.hpp"

namespace wendlow::store {

// 32 consecutive row ids share one entry: a refresh inserts a file's messages
// together, so neighbouring rows share most words. Larger blocks make the index
// smaller and its build cheaper; smaller ones make the typo scan read fewer
// rows that cannot match. With 256, a path query whose parts each match a
// common word somewhere in most blocks read half of a million-message index.
inline constexpr int WORD_BLOCK_SHIFT = 5;

// Brings the word index up to date with `messages` inside the caller's
// transaction (creating its tables, triggers and the timestamp index when
// missing). Throws DatabaseError.
void update_message_words(sqlite::Database& db);

// Builds the word index afresh from every row, as the first update does, with
// blocks of 2^shift row ids (a default size when not given; later updates keep
// the size). Throws DatabaseError.
void rebuild_message_words(sqlite::Database& db, std::optional<int> shift = std::nullopt);

// The rows that the typo-tolerant scan must read for a list of tokens. Its
// size follows the blocks that hold rows, never the numeric span of the ids.
struct FuzzyRowFilter {
    int shift = 0;
    bool every_block = false;           // every row may match: `blocks` is empty
    std::vector<std::int64_t> blocks;   // blocks whose rows may match enough tokens, ascending
    std::vector<std::int64_t> pending;  // ids not yet in the index (or past its block numbers), ascending
    std::int64_t block_count = 0;       // candidate blocks (when not every block)
    // For each distinct token whose words were few enough to list, the words
    // of the vocabulary it is a typo of without lying inside them. A row the
    // index holds (not pending) matches the token by a typo exactly when one
    // of these is one of its words.
    std::vector<std::pair<std::string, std::vector<std::string>>> typo_words;

    bool contains(std::int64_t id) const;
};

// The candidate rows for `tokens`: every row in which at least half of the
// tokens (repeats counted) may match. nullopt when the index has no complete
// word index. Throws DatabaseError.
std::optional<FuzzyRowFilter> fuzzy_row_filter(sqlite::Database& db, const std::vector<std::string>& tokens);

// True when the index has the timestamp index that yields rows newest first
// without a sort.
bool has_timestamp_index(sqlite::Database& db);

}  // namespace wendlow::store

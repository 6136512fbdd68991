#pragma once
// The term index: for each term that many messages hold, the rows holding it
// and how often, and every row's length as the full-text index counts it.
//
// Ranking by bm25 needs, for every matching row, how often each query term
// occurs in it and how long the row is. FTS5 finds that out by decoding each
// match's positions, about half a microsecond a row, so a word held by most of
// a million messages costs half a second. Here the same counts take two or
// three bytes a row and read in a few milliseconds.
//
// Terms are FTS5's own tokens of the five indexed columns, so the counts are
// those bm25 sees. Only terms held by many rows are listed (see
// TERM_INDEX_SHARE): a rarer term costs little to rank from FTS5 itself.
//
// Tables, created by the first update and absent from an index that never had
// one (the search then ranks from FTS5 alone):
// - term_index_terms: each listed term and how many rows hold it;
// - term_index_rows: each listed term's rows in chunks of ascending ids: the
//   first and last id, how many rows, and per row a varint of 4 x (id minus
//   the previous one, or minus the first for the first row) + the count when
//   it is below 4, else + 0 and a varint of (count - 4): one byte a row for a
//   common word;
// - term_index_lengths: row lengths, TERM_INDEX_LENGTH_CHUNK ids a chunk, as
//   varints of length + 1 (0: no such row);
// - term_index_removed: ids of rows deleted, replaced or changed since the last
//   update, kept by triggers so that no writer can leave stale counts behind;
// - term_index_state: "complete", "indexed_max" (the highest id indexed),
//   "built_rows" (rows at the last full build) and "min_rows" (how many rows a
//   term needed then to be listed).
// Rows added since the last update are those above indexed_max: SQLite gives a
// new row the highest id plus one, and an id freed at the top and given again
// is in term_index_removed. The set of listed terms is chosen at a full build,
// which runs on the first update, when the changes reach half the rows, and
// when the rows have doubled since the last one.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sqlite/connection.hpp"

namespace wendlow::store {

// A term is listed when at least 1/TERM_INDEX_SHARE of the rows hold it (and
// at least TERM_INDEX_MIN_ROWS). At a million messages that is about 2,300
// terms and 86 million rows: 1/128 costs FTS5 at most 4 ms a term to rank.
inline constexpr std::int64_t TERM_INDEX_SHARE = 128;
inline constexpr std::int64_t TERM_INDEX_MIN_ROWS = 32;
inline constexpr std::int64_t TERM_INDEX_LENGTH_CHUNK = 4096;

// Brings the term index up to date with `messages` and the full-text index
// inside the caller's transaction, creating it when missing. The full-text
// index must be current. Throws DatabaseError.
void update_term_index(sqlite::Database& db);

// Builds the term index afresh, listing the terms held by at least `min_rows`
// rows (by default the share above). Throws DatabaseError.
void rebuild_term_index(sqlite::Database& db, std::optional<std::int64_t> min_rows = std::nullopt);

// Whether the next update_term_index builds the index afresh.
bool term_index_needs_full_build(sqlite::Database& db);

// A full build from rows given in ascending id order, for a pass over the
// rows that another index makes anyway (the word index's): the rows and their
// text are read and scanned once for both. The constructor clears the index
// and chooses the terms to list; finish() writes the rest and marks the
// index complete. Throws DatabaseError.
class TermIndexBuilder {
public:
    TermIndexBuilder(sqlite::Database& db, std::optional<std::int64_t> min_rows = std::nullopt);
    ~TermIndexBuilder();
    TermIndexBuilder(const TermIndexBuilder&) = delete;
    TermIndexBuilder& operator=(const TermIndexBuilder&) = delete;

    void begin_row(std::int64_t id);
    // The row's source, working directory and role (see term_index_groups.hpp).
    void set_row_group(std::string_view source, std::string_view cwd, std::string_view role);
    // One indexed column of the row, any text.
    void add_column(std::string_view text);
    // One maximal run of ASCII letters, digits and underscores of an ASCII
    // column, lower-cased; together with add_column, every column once.
    void add_ascii_word(std::string_view word);
    void end_row();
    void finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// True when the term index describes every row of `messages` as it stands.
bool term_index_is_current(sqlite::Database& db);

// How many rows hold `term` when it is listed; nullopt when it is not.
std::optional<std::int64_t> listed_term_rows(sqlite::Database& db, std::string_view term);

struct TermRow {
    std::int64_t id = 0;
    std::uint32_t count = 0;
};

// Walks a listed term's rows in ascending id order, a chunk at a time.
class TermRowCursor {
public:
    TermRowCursor(sqlite::Database& db, std::string_view term);
    // Moves to the next row; false after the last.
    bool next(TermRow& row);
    // The next row without moving past it; false after the last.
    bool peek(TermRow& row);
    // Adds the count of every next row with an id up to `last_id` to
    // counts[id - first_id], skipping any below `first_id`, and stops before
    // the first row past `last_id`. False once every row was taken.
    bool take_counts(std::int64_t first_id, std::int64_t last_id, std::uint32_t* counts);
    // Moves to the first row whose id is `id` or above; ids never go down.
    // A row far beyond the chunk at hand is found by the chunks' first ids in
    // SQL, so the rows between are never decoded.
    void seek(std::int64_t id);

private:
    bool load_chunk();
    std::uint64_t read_varint();

    sqlite::Statement chunks_;
    std::string_view bytes_;
    std::size_t offset_ = 0;
    std::int64_t id_ = 0;
    std::int64_t chunk_first_ = 0;  // the first and last id of the chunk at hand
    std::int64_t chunk_last_ = 0;
    bool finished_ = false;
    // A row read but not yet taken by take_counts.
    std::optional<TermRow> pending_;
};

// Reads row lengths for ids asked in ascending order, a chunk at a time.
class RowLengthCursor {
public:
    explicit RowLengthCursor(sqlite::Database& db);
    // The row's length; nullopt when the index holds none for it. Ids must
    // not go down from one call to the next.
    std::optional<std::uint32_t> length_of(std::int64_t id);
    // Writes length + 1 (0 for no row) of every id from `first_id` to
    // `last_id` to stored[id - first_id]; the same order rule holds.
    void fill(std::int64_t first_id, std::int64_t last_id, std::uint32_t* stored);

private:
    sqlite::Statement chunk_;
    std::int64_t first_id_ = -1;
    std::vector<std::uint32_t> stored_;  // length + 1, 0 for no row
};

}  // namespace wendlow::store

#pragma once
// FTS5's bm25, computed only for the rows that can still be among the best
// `keep` of a query.
//
// Ranking a common word scores every row that holds it, and most of that cost
// is reading each row's length. A row's bm25 score only grows as its length
// shrinks, and each column is at least as long as its last phrase occurrence
// reaches, so the occurrences alone bound the score. Once `keep` rows
// have been scored, a row whose bound is below the lowest of the best `keep`
// scores so far cannot be among the best `keep` at the end: it gets NULL, and
// its length is never read. The lengths that are needed come from a walk of
// FTS5's own table of row sizes in row id order rather than a lookup per row,
// which halved the cost of a word held by most rows. Every value returned is
// computed exactly as FTS5's bm25 computes it (k1 = 1.2, b = 0.75, every
// column of weight 1), so the best `keep` rows, and every row tied with the
// last of them, come out as bm25 would give them.

#include <cstdint>
#include <functional>
#include <queue>
#include <vector>

#include "sqlite/connection.hpp"

struct sqlite3_stmt;

namespace wendlow::search {

class RowFilter;

// The pointer type under which a statement binds its BoundedBm25.
inline constexpr const char* BOUNDED_BM25_STATE = "wendlow_bounded_bm25";

// The working state of one run of `bounded_bm25(messages_fts, ?)`: a fresh one
// per run, bound to the parameter with BOUNDED_BM25_STATE.
struct BoundedBm25 {
    explicit BoundedBm25(std::int64_t keep_rows) : keep(keep_rows) {}

    // How many of the best rows must come out exact; negative: every row.
    std::int64_t keep;
    // When given for every phrase: how many rows hold each, counted exactly
    // or at least up to half the rows (bm25's idf is at its floor from there).
    // Spares counting them again. Only usable when every phrase is non-empty,
    // as plain terms with a letter or digit are.
    const std::vector<std::int64_t>* known_hits = nullptr;
    // When given, rows it does not pass get NULL at once, before their
    // positions are read: they are outside the search's filters.
    RowFilter* filter = nullptr;
    // Set on the first row, as FTS5's bm25 sets them once per query.
    bool ready = false;
    double average_length = 0.0;
    std::vector<double> idf;
    std::vector<double> frequency;
    std::vector<int> column_floor;
    // The best `keep` scores so far (bm25's opposite), the lowest on top.
    std::priority_queue<double, std::vector<double>, std::greater<>> best;
    // Rows scored exactly, for benchmarks.
    std::int64_t scored = 0;

    // Row lengths read in row id order from FTS5's own table of them; see
    // bounded_bm25.cpp.
    sqlite3_stmt* lengths = nullptr;
    std::int64_t lengths_row = -1;  // the row the statement stands on; -1: none
    bool lengths_unavailable = false;

    ~BoundedBm25();
    BoundedBm25(const BoundedBm25&) = delete;
    BoundedBm25& operator=(const BoundedBm25&) = delete;
};

// Makes the FTS5 auxiliary function bounded_bm25(<fts table>, <state>) known
// on the connection, once. Throws DatabaseError.
void register_bounded_bm25(sqlite::Database& db);

}  // namespace wendlow::search

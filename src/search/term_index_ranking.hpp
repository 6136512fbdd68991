#pragma once
// bm25 ranking from the term index, for the queries that the exact and any
// stages send: plain terms joined by AND, or by OR.
//
// FTS5 ranks by decoding every match's positions, which for a word held by
// most of a million rows costs half a second. The term index holds how often
// each common term occurs in each row and every row's length, which is all
// bm25 needs; rare terms, which it does not list, come from FTS5 as before.
// Every value is computed with FTS5's own arithmetic (bm25_score.hpp) from the
// same counts, and the phrase totals and row count come from FTS5 itself, so
// each row's rank is bit for bit the one bm25(messages_fts) gives it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "search/row_filter.hpp"
#include "sqlite/connection.hpp"

namespace wendlow::search {

// A full-text query made of plain terms (lower-case ASCII letters and digits,
// one FTS5 token each) joined by one operator.
struct PlainTermQuery {
    std::vector<std::string> terms;  // the query's phrases, in order, repeats kept
    bool any = false;                // joined by OR; else by AND
};

// The query as plain terms, or nullopt when it is anything else (a prefix, a
// term that FTS5 would cut in two, another operator).
std::optional<PlainTermQuery> parse_plain_term_query(std::string_view fts_query);

struct TermIndexRank {
    std::int64_t id = 0;
    double rank = 0.0;  // bm25(messages_fts)
};

struct TermIndexRanking {
    // The best `keep` rows and every row tied with the last of them, with
    // others perhaps; in no particular order.
    std::vector<TermIndexRank> rows;
    std::int64_t scored = 0;  // rows whose rank was computed
};

// The query's rows over the whole index, or those `filter` passes when
// given, best bm25 first as above, or nullopt when the term index cannot
// answer it exactly (absent, behind the messages, or missing a row's length).
// Time and memory follow the rows of the query's terms, never the span of
// the ids. Throws DatabaseError.
std::optional<TermIndexRanking> rank_from_term_index(sqlite::Database& db, const PlainTermQuery& query,
                                                     std::int64_t keep, RowFilter* filter = nullptr);

}  // namespace wendlow::search

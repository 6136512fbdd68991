#pragma once
// bm25 ranking from the term index, for the queries that the full-text
// stages send: phrases joined by AND, or by OR, each a plain term or a prefix.
//
// FTS5 ranks by decoding every match's positions, which for a word held by
// most of a million rows costs half a second, and for a prefix first merges
// every term that starts with it over the whole index. The term index holds
// how often each common term occurs in each row and every row's length, which
// is all bm25 needs; rare terms, which it does not list, come from FTS5 as
// before (term_index_phrases.hpp). Every value is computed with FTS5's own
// arithmetic (bm25_score.hpp) from the same counts, and the phrase totals and
// row count come from FTS5 itself, so each row's rank is bit for bit the one
// bm25(messages_fts) gives it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "search/row_filter.hpp"
#include "search/term_index_phrases.hpp"
#include "sqlite/connection.hpp"

namespace wendlow::search {

// A full-text query made of phrases joined by one operator: plain terms
// (lower-case ASCII letters and digits, or a word of them with underscores)
// and prefixes ("use*").
struct TermIndexQuery {
    std::vector<QueryPhrase> phrases;  // in order, repeats kept
    bool any = false;                  // joined by OR; else by AND
};

// The query as such phrases, or nullopt when it is anything else (a
// quoted phrase, upper case, another operator, a mix of AND and OR).
std::optional<TermIndexQuery> parse_term_index_query(std::string_view fts_query);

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
// answer it exactly (absent, behind the messages, or missing a row's length)
// or cheaply (a prefix of too many unlisted terms). Time and memory follow
// the rows of the query's terms, and under a filter the rows that pass it;
// never the span of the ids. Throws DatabaseError.
// Registers the FTS5 functions that PhraseRows reads unlisted terms with, when
// the connection lacks them. Throws DatabaseError.
void register_term_index_functions(sqlite::Database& db);

std::optional<TermIndexRanking> rank_from_term_index(sqlite::Database& db, const TermIndexQuery& query,
                                                     std::int64_t keep, RowFilter* filter = nullptr);

}  // namespace wendlow::search

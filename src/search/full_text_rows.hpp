#pragma once
// The rows of one full-text query: the stored messages that match, best bm25
// first, with FTS5's snippet of their text.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "search/message_filter.hpp"
#include "search/row_filter.hpp"
#include "sqlite/connection.hpp"
#include "store/thread_store.hpp"

namespace wendlow::search {

// The thirteen message columns, qualified, in table order.
extern const char* const MESSAGE_COLUMNS;
// Reads them from the start of the current row of a statement that selected
// MESSAGE_COLUMNS first.
store::MessageRow read_message_row(const sqlite::Statement& st);

// The filter conditions on `messages` shared by every search statement:
// " and messages.source = ?N" when one source is given (" in (...)" for
// several, " not in (...)" for those left out), the working-directory test
// " and (messages.cwd = ?N or messages.cwd like ?N+1 escape '\')" when a
// prefix is given, then the role and the time window; parameters are numbered
// from `first_parameter`. A timestamp of digits alone is read as seconds or
// milliseconds since the epoch, any other as ISO text ("Z" or an offset, UTC
// without); a row without a readable one is outside every window.
std::string filter_sql(const MessageFilter& source, std::string_view cwd_prefix, int first_parameter);
void bind_filters(sqlite::Statement& st, const MessageFilter& source, std::string_view cwd_prefix,
                  int first_parameter);
// How many parameters those conditions take.
int filter_parameter_count(const MessageFilter& source, std::string_view cwd_prefix);

// Runs full-text queries on one connection with fixed filters and snippet size,
// keeping its prepared statements for every query it answers.
//
// The result of `rows` is that of the single statement
//   select <message columns>, snippet(messages_fts, 0, '[', ']', '...', N), bm25(messages_fts)
//   from messages_fts join messages on messages.id = messages_fts.rowid
//   where messages_fts match ? <filters> order by rank, messages.timestamp desc limit ?
// but computed in two passes, because that statement reads the messages row of
// every match (a common word matches a large share of the index): first the
// rank of every match, from the full-text index alone when no filter needs the
// messages table, keeping the best `limit` and every row tied with the last of
// them; then timestamps, stored columns and snippets of only the rows kept.
// Rows equal in rank and timestamp come in row id order. A query of plain
// terms or prefixes joined by AND or by OR is ranked from the term index
// (term_index_ranking.hpp) whenever it is current; otherwise the ranks come
// from bounded_bm25, which is bm25 for every row that can still be kept and
// spares the others. Filters are told from the term index's row groups
// whenever it is current (row_filter.hpp), so that a filtered query costs what
// the same query costs without them; otherwise each match's messages row is
// read to test them. Snippets come from a temp full-text table of the kept
// rows alone (see `snippets`).
//
// For a query that is the OR of plain terms, bm25 is a sum of one part per
// term, and a term's part is below 2.2 x its idf whatever the row. When the
// rows holding the rarer terms already give `limit` rows that score above what
// the remaining (common) terms could add up to, no row holding only common
// terms can reach the result, and they are never ranked. This leaves the
// result exactly as it was and spares ranking most of the index for a query
// such as "fix the login page" in its any-term stage.
class FullTextReader {
public:
    FullTextReader(sqlite::Database& db, const MessageFilter& source, std::string_view cwd_prefix,
                   int snippet_tokens);

    struct Row {
        store::MessageRow row;
        std::string snippet;
        double rank = 0.0;
    };

    // At most `limit` rows (a negative limit means no limit). `or_terms`, when
    // given, are the plain terms (in order, repeats kept) whose OR the query
    // is. With Snippets::Later the rows come without snippets, which
    // `snippets` gives afterwards for the few rows that a caller shows.
    // Throws DatabaseError, also for query text that FTS5 rejects.
    enum class Snippets { Now, Later };
    std::vector<Row> rows(const std::string& fts_query, std::int64_t limit,
                          const std::vector<std::string>& or_terms = {}, Snippets snippets = Snippets::Now);

    // FTS5's snippet of each of `ids` (rows that match `fts_query`), as `rows`
    // gives it; empty for a row whose snippet is empty. Throws DatabaseError.
    std::unordered_map<std::int64_t, std::string> snippets(const std::string& fts_query,
                                                           const std::vector<std::int64_t>& ids);

    // How many rows had their bm25 computed in full so far.
    std::int64_t rows_scored() const { return rows_scored_; }
    // How many queries were ranked from the term index so far.
    std::int64_t ranked_from_term_index() const { return ranked_from_term_index_; }

    // The rows matching `fts_query` in the whole index (no filter), counted up
    // to `enough`. Throws DatabaseError.
    std::int64_t count_matches(const std::string& fts_query, std::int64_t enough);

private:
    struct Ranked {
        std::int64_t id;
        double rank;
        std::string timestamp;
    };
    // The rows of a ranking statement (already bound but for its state),
    // sure to hold the best `keep` ranks and every row tied with the last.
    std::vector<Ranked> read_ranks(sqlite::Statement& statement, std::int64_t keep);
    std::vector<Ranked> rank_every_match(const std::string& fts_query, std::int64_t keep);
    std::vector<Ranked> rank_among(const std::string& fts_query, const std::string& ids_json,
                                   std::int64_t keep);
    std::optional<std::vector<Ranked>> rank_from_index(const std::string& fts_query, std::int64_t limit);
    void clear_snippet_rows();
    // Fills phrase_hits_ when the query repeats a term, so that bm25 counts
    // each distinct term's rows once rather than once per repeat.
    void count_repeated_phrases(const std::string& fts_query);
    std::optional<std::vector<Ranked>> rank_pruned(const std::string& fts_query,
                                                   const std::vector<std::string>& or_terms,
                                                   std::int64_t limit);

    sqlite::Database& db_;
    // Tells the rows that pass the filters from the term index; null when it
    // cannot, and then source_ and cwd_prefix_ hold the filters for SQL.
    std::unique_ptr<RowFilter> filter_;
    MessageFilter source_;
    std::string cwd_prefix_;
    bool filtered_;
    sqlite::Statement rank_;
    sqlite::Statement rank_among_;
    std::optional<sqlite::Statement> timestamp_;
    sqlite::Statement fill_snippet_rows_;
    sqlite::Statement fetch_snippets_;
    sqlite::Statement fetch_rows_;
    std::int64_t rows_scored_ = 0;
    std::int64_t ranked_from_term_index_ = 0;
    // The current query's rows per phrase, as far as counted; empty when not.
    std::vector<std::int64_t> phrase_hits_;
};

}  // namespace wendlow::search

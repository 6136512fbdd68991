#pragma once
// The pieces of the staged session search that need no database: the query
// tokenizer, the full-text query texts, and the grouping of matching messages
// into ranked sessions. `search_sessions` on a store runs the stages.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "models/session_result.hpp"
#include "search/message_filter.hpp"
#include "search/scoring.hpp"
#include "sqlite/connection.hpp"
#include "store/thread_store.hpp"

namespace wendlow::search {

// The four ways a message can be found, in the order they are tried.
inline constexpr const char* STAGE_EXACT = "exact";
inline constexpr const char* STAGE_PREFIX = "prefix";
inline constexpr const char* STAGE_ANY = "any";
inline constexpr const char* STAGE_FUZZY = "fuzzy";

inline constexpr double EXACT_BASE_SCORE = 100.0;
inline constexpr double PREFIX_BASE_SCORE = 80.0;
inline constexpr double ANY_BASE_SCORE = 55.0;
inline constexpr double FUZZY_BASE_SCORE = 35.0;
inline constexpr double FUZZY_SHARE_WEIGHT = 20.0;

// One matching message found by one stage.
struct MessageCandidate {
    store::MessageRow row;
    std::optional<double> rank;  // bm25 of a full-text stage; absent for fuzzy
    std::string snippet;
    double score = 0.0;
    std::string stage;
    std::vector<std::string> matched_terms;  // token order, repeats kept
    // The typo stage's only: for each matched term, the word of the message
    // it stands for (found_words.hpp).
    std::vector<std::string> found_words;
};

enum class FtsOperator { And, Or };
enum class PrefixTerms { No, Yes };

// The query's tokens, in order with repeats; runs of one ASCII digit are
// dropped. For ASCII text, every maximal run of a-z, 0-9 and "_" after
// lower-casing (ascii_rule_tokens); for any other text, the words of its fold
// by the index's own tokenizer (text_fold.hpp): the same runs, plus the
// characters of words of every script, case folded, diacritics removed.
std::vector<std::string> tokenize_query(std::string_view query);
// The ASCII rule applied to any text: after full Unicode lower-casing, every
// maximal run of a-z, 0-9 and "_".
std::vector<std::string> ascii_rule_tokens(std::string_view query);

// The tokens that can stand in a full-text query as plain barewords (ASCII
// letters, digits and underscores, and non-ASCII characters), in order with
// repeats.
std::vector<std::string> fts_terms(const std::vector<std::string>& tokens);

// The full-text query of one stage: the tokens joined by " AND " or " OR ", each
// token of two or more characters followed by "*" in prefix mode. Tokens that
// are not plain barewords are skipped.
std::string make_fts_query_from_tokens(const std::vector<std::string>& tokens, FtsOperator op,
                                       PrefixTerms prefix);
// The older message-level search's query text: the exact stage's text.
std::string make_fts_query(std::string_view query);

// The multiple of 0.0001 nearest to the exact binary value, ties to even.
double round_score(double score);

// Sessions in the order they first occur among the candidates. Only the first
// occurrence of a message (source, thread, message id) counts.
// A session's result as its first matching row names it: ids, folder, title,
// time and transcript place, with no score, terms or snippets yet.
models::SessionResult session_result_from_row(const store::MessageRow& row);

std::vector<models::SessionResult> group_candidate_sessions(const std::vector<MessageCandidate>& candidates);
// Grouped, then stably ordered by coverage, then score, both descending.
std::vector<models::SessionResult> sorted_sessions(const std::vector<MessageCandidate>& candidates,
                                                   const std::vector<std::string>& tokens);
// True when the next stage must run: fewer than `limit` sessions, or none of
// the first `limit` covers every distinct token.
bool sessions_need_fallback(const std::vector<models::SessionResult>& sessions,
                            const std::vector<std::string>& tokens, std::int64_t limit);

// The order of the sessions of `candidates` as sorted_sessions gives it,
// worked out without making a SessionResult of any session, and, for the
// first `limit`, the candidates that give their best snippets: what a search
// needs to stop or go on, to make only the snippets it shows, and to make
// only the sessions it returns. Holds indexes into `candidates`, whose rows,
// scores, stages and terms must not change while it is in use (snippets may).
struct SessionRanking {
    struct Session {
        std::size_t first = 0;  // the candidate that opened it
        std::size_t cwd = 0;    // the candidates giving its cwd, title and last timestamp
        std::size_t title = 0;
        std::size_t last = 0;
        std::int64_t messages = 0;
        double best_score = 0.0;
        double score = 0.0;                   // rounded, as in the result
        std::vector<std::string_view> terms;  // distinct, ascending
        // Up to three candidates, best snippet first (rounded score, then
        // first occurrence), with their rounded scores.
        std::vector<std::pair<std::size_t, double>> snippets;
    };
    std::vector<Session> sessions;   // in order of first occurrence
    std::vector<std::size_t> order;  // the first `limit` of them, in result order
    std::size_t total = 0;           // how many sessions there are in all
};
SessionRanking rank_sessions(const std::vector<MessageCandidate>& candidates, std::int64_t limit);
// sessions_need_fallback of the ranked sessions.
bool ranking_needs_fallback(const SessionRanking& ranking, const std::vector<std::string>& tokens,
                            std::int64_t limit);
// The candidates whose snippets the ranked sessions show.
std::vector<std::size_t> shown_snippet_candidates(const SessionRanking& ranking);
// The first `limit` sessions of sorted_sessions(candidates, ...), made from a
// ranking of them.
std::vector<models::SessionResult> ranked_sessions(const SessionRanking& ranking,
                                                   const std::vector<MessageCandidate>& candidates);
// The same in one step.
std::vector<models::SessionResult> first_sorted_sessions(const std::vector<MessageCandidate>& candidates,
                                                         std::int64_t limit);
// The number of distinct matched terms of a session.
std::size_t token_coverage(const models::SessionResult& result);

// Sessions of the typo stage, once ranked by the tokens they match: each
// session's matched terms become the words its messages hold, ascending by
// code point, so that a typo is shown as the word it found.
void name_found_words(std::vector<models::SessionResult>& sessions,
                      const std::vector<MessageCandidate>& candidates);

// The two values of the cwd filter "(cwd = ? or cwd like ? escape '\')": the
// prefix itself, and the prefix without trailing "/" and with its LIKE
// wildcards escaped, followed by "/%".
std::pair<std::string, std::string> cwd_filter_values(std::string_view cwd_prefix);

// The longest query searched; a longer one is refused before any work is
// done. The search's own steps cost in proportion to the query's length, but
// the full-text engine's snippets grow with the square of a word's repeats,
// and each word of a long query of ordinary words costs a lookup of every
// word it begins: 256 words already take seconds on a million messages.
inline constexpr std::size_t MAX_QUERY_BYTES = 65536;
// The most sessions a search is asked for on the command line (`--limit`)
// and through the tool server (`limit`): more is refused there as a usage
// error. A page of results, not an export; search_sessions itself takes any
// limit.
inline constexpr std::int64_t MAX_SEARCH_LIMIT = 1000;
inline constexpr std::size_t MAX_QUERY_TOKENS = 256;

// Thrown for a query past those limits; the message says which and what to do.
struct QueryTooLong : std::invalid_argument {
    using std::invalid_argument::invalid_argument;
};

// nullopt for a query within the limits, else the message of QueryTooLong.
std::optional<std::string> query_size_problem(std::string_view query);

// The search itself, on an open index connection, with an explicit clock for
// the recency boost. The store form below passes the system clock.
// Database errors are thrown as DatabaseError, a query past the limits above
// as QueryTooLong.
std::vector<models::SessionResult> search_sessions(sqlite::Database& db, std::string_view query,
                                                   std::int64_t limit, const MessageFilter& source,
                                                   std::string_view cwd_prefix, const RecencyClock& clock);

// The boosts every stage adds to a message's base score: recency, project
// and ordered span. `matching` is the message's matching text.
double message_boosts(const std::vector<std::string>& tokens, const store::MessageRow& row,
                      const std::string& matching, const RecencyClock& clock,
                      TextRules rules = TextRules::Ascii);

// One full-text stage: at most `row_limit` messages matching `fts_query`, best
// bm25 first, each scored with `base_score` and the boosts.
std::vector<MessageCandidate> search_message_candidates(sqlite::Database& db, const std::string& fts_query,
                                                        const std::vector<std::string>& tokens,
                                                        const MessageFilter& source,
                                                        std::string_view cwd_prefix, const char* stage,
                                                        double base_score, std::int64_t row_limit,
                                                        const RecencyClock& clock);

// The typo-tolerant scan of the messages table, newest first, keeping messages
// that match at least half of the tokens; stops after `row_limit` candidates.
// Reads only the rows the word index names when the index has one.
std::vector<MessageCandidate> fuzzy_message_candidates(sqlite::Database& db,
                                                       const std::vector<std::string>& tokens,
                                                       const MessageFilter& source,
                                                       std::string_view cwd_prefix, std::int64_t row_limit,
                                                       const RecencyClock& clock);

// How the indexed scan puts its candidate rows newest first: sorting them,
// walking the timestamp index and skipping the rows that cannot match, or,
// under a source filter, walking the index of that source's rows by timestamp.
enum class FuzzyRowOrder { Auto, Sorted, TimestampIndex, SourceTimestampIndex };

// The typo-tolerant stage of a query under TextRules::Unicode: the same test
// on folded text, with typo distances in code points, over the rows that hold
// a word of the full-text index's vocabulary that some token is a typo of or
// begins (the word index knows only the words of the ASCII rules). Newest
// first, at most `row_limit`. `order`: Sorted reads each candidate's time and
// sorts; TimestampIndex walks the index of every row's time (Sorted when the
// index has none; SourceTimestampIndex is taken as Auto); Auto takes the one
// that costs less. Every order keeps the same rows.
std::vector<MessageCandidate> folded_fuzzy_message_candidates(
    sqlite::Database& db, const std::vector<std::string>& tokens, const MessageFilter& source,
    std::string_view cwd_prefix, std::int64_t row_limit, const RecencyClock& clock,
    FuzzyRowOrder order = FuzzyRowOrder::Auto);

// The same scan reading every row: the reference the indexed scan must equal.
std::vector<MessageCandidate> plain_fuzzy_message_candidates(
    sqlite::Database& db, const std::vector<std::string>& tokens, const MessageFilter& source,
    std::string_view cwd_prefix, std::int64_t row_limit, const RecencyClock& clock);

// The scan over the rows the word index names; nullopt when the index has no
// complete word index (or not the index that the order asked for walks, or,
// for SourceTimestampIndex, no source filter that the term index can tell),
// unless the term index tells that so few rows pass the filters (or none) that
// the scan reads them all.
// `budget`: how many rows it judges newest first before it may judge the
// rest in id order, when few of them pass (the rows kept are the same).
inline constexpr std::int64_t FUZZY_NEWEST_FIRST_BUDGET = 1024;
std::optional<std::vector<MessageCandidate>> indexed_fuzzy_message_candidates(
    sqlite::Database& db, const std::vector<std::string>& tokens, const MessageFilter& source,
    std::string_view cwd_prefix, std::int64_t row_limit, const RecencyClock& clock, FuzzyRowOrder order,
    std::int64_t budget = FUZZY_NEWEST_FIRST_BUDGET);

// The staged session search on the index, with the system clock.
std::vector<models::SessionResult> search_sessions(store::ThreadStore& store, const std::string& query,
                                                   std::int64_t limit = 10, const MessageFilter& source = {},
                                                   const std::string& cwd_prefix = "");

enum class RawFts { No, Yes };

// The older message-level search (no command calls it): the messages that
// match the exact-stage query of `query`, or `query` itself as FTS5 syntax
// with RawFts::Yes, best bm25 first, at most `limit`, unscored and ungrouped.
// Throws DatabaseError (also for raw FTS5 syntax that FTS5 rejects).
std::vector<store::MessageHit> search_messages(store::ThreadStore& store, const std::string& query,
                                               std::int64_t limit = 10, const MessageFilter& source = {},
                                               RawFts raw_fts = RawFts::No);

}  // namespace wendlow::search

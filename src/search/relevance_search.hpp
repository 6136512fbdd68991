#pragma once
// The relevance ranking: sessions for a question ("when did we fix the flaky
// login test?") rather than for keywords.
//
// Stop words do not rank (unless the question holds nothing else); every
// other word is looked for in each of its forms (word_forms.hpp). The index
// gives the best RELEVANCE_ROWS messages by bm25 over the OR of all those
// forms, whatever the limit, and each session is scored as a whole from its
// messages (session_relevance). Equal scores are ordered
// by that coverage, then by the newest message, then by whether the words
// name the session's folder or title. Only when the index holds none of the
// words does the typo-tolerant scan run, as in the staged search.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "models/session_result.hpp"
#include "search/message_filter.hpp"
#include "search/scoring.hpp"
#include "search/word_forms.hpp"
#include "sqlite/connection.hpp"

namespace wendlow::search {

inline constexpr const char* STAGE_RELEVANCE = "relevance";

// The messages ranked for every limit up to RELEVANCE_ROWS / 30 (as many as
// the staged search ranks per stage at the default limit); a larger
// limit ranks more, and only adds sessions after the first ones.
inline constexpr std::int64_t RELEVANCE_ROWS = 300;

// The score of a session: the best bm25 of its messages, for the words that
// meet in one message, plus, for each ranking word, the best bm25 part that
// word has in any of its messages, so that a session holding every word
// between its messages ranks above one that holds a few of them often,
// however long it is; all of it weighed by the share of the ranking words
// the session holds (0 to 1), from a half for none to the whole for all.
double session_relevance(const std::vector<double>& message_scores, const std::vector<double>& best_parts,
                         double coverage);

// The FTS5 text of one form: a bareword as it stands, anything else quoted.
std::string fts_phrase(std::string_view form);

// Throws DatabaseError, and QueryTooLong for a query past the limits.
std::vector<models::SessionResult> relevance_search_sessions(sqlite::Database& db, std::string_view query,
                                                             std::int64_t limit, const MessageFilter& source,
                                                             std::string_view cwd_prefix,
                                                             const RecencyClock& clock);

}  // namespace wendlow::search

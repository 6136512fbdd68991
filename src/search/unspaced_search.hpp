#pragma once
// Substring matches for query words of scripts written without spaces
// (store/unspaced_scripts.hpp), found in messages_unspaced: such a word
// inside a longer run of those characters is a word of the row all the same.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "search/message_filter.hpp"
#include "search/scoring.hpp"
#include "search/session_search.hpp"
#include "search/text_fold.hpp"
#include "sqlite/connection.hpp"

namespace wendlow::search {

// How the rows that may match are found: Plain tests every needle in SQL
// (the trigram index's LIKE, or instr); Auto, without a filter, asks the
// trigram index only for the rows that hold the needles of three characters
// or more, or reads every row, and counts the needles in each row read; under
// a filter each row that holds them is then looked up in `messages`. Both
// keep the same rows.
enum class UnspacedScan { Auto, Plain };

// The rows whose text holds every run of such characters of the query (as
// typed; the rows are not folded) as a substring, and that pass the filters: at most `row_limit`, best first.
// Each is scored as a full-text match: the exact stage's base when the row
// holds every token (the others as words), the any stage's otherwise, a
// bm25 relevance of the substring counts, and the usual boosts; its snippet
// marks each occurrence. Empty when no token has such characters or the
// index has no messages_unspaced yet. Throws DatabaseError.
std::vector<MessageCandidate> unspaced_candidates(sqlite::Database& db, std::string_view query,
                                                  const std::vector<std::string>& tokens,
                                                  const MessageFilter& filter, std::string_view cwd_prefix,
                                                  std::int64_t row_limit, const RecencyClock& clock,
                                                  TextRules rules, UnspacedScan scan = UnspacedScan::Auto);

// The maximal runs of such characters in the query text, as typed, each
// once, in order.
std::vector<std::string> unspaced_runs(std::string_view query);

// Up to `width` code points of `text` around the first occurrence of any of
// `needles`, each occurrence in it marked "[...]", with "..." where the text
// was cut; empty when none occurs.
std::string substring_snippet(std::string_view text, const std::vector<std::string>& needles,
                              std::size_t width);

}  // namespace wendlow::search

#pragma once
// How one stored message is judged against the query tokens: which tokens it
// contains (exactly or with a typo), how much its age, its title and directory
// and the order of the tokens in its text add to its score, and a plain snippet
// for when the full-text engine gives none. Pure functions; only the default
// clock of `recency_boost` reads the system.
//
// Tokens are the query tokens (tokenize_query), in query order with repeats,
// and `rules` the text rules of the query they came from: a text is
// lower-cased (Ascii) or folded (Unicode) before it is searched for them. Every function takes the list as it
// is, so a repeated token is checked and counted again. Lengths, positions and
// slices count code points.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dates/calendar.hpp"
#include "search/text_fold.hpp"
#include "unicode/words.hpp"

namespace wendlow::search {

enum class FuzzyMatch { Off, On };

// The tokens that `text` contains, in token order, a repeated token listed as
// often as it matched. A token matches when it occurs anywhere in the lower-cased
// text; with `fuzzy` on, also when `fuzzy_contains` accepts it.
std::vector<std::string> match_terms(const std::vector<std::string>& tokens, std::string_view text,
                                     FuzzyMatch fuzzy, TextRules rules = TextRules::Ascii);

// Where `recency_boost` gets "now" and how it turns a wall-clock reading into
// seconds since the epoch; tests replace both.
struct RecencyClock {
    double now_seconds = 0.0;
    // nullopt when the time cannot be represented.
    std::optional<double> (*to_epoch)(const dates::CivilTime&) = nullptr;
};

// The machine's clock and time zone (daylight-saving rules included), the
// zone read when the clock is made.
RecencyClock system_recency_clock();

// 8.0 for a message of now or the future, falling by one point per 14 days of
// age to 0.0. The timestamp is read as local wall-clock time; whatever follows
// its 19th character (fractions, "Z", an offset) is ignored. An unreadable or
// unconvertible timestamp gives 0.0.
double recency_boost(std::string_view timestamp, const RecencyClock& clock);
double recency_boost(std::string_view timestamp);

// 4.0 for every token (repeats counted) found in the lower-cased "title cwd",
// at most 12.0.
double project_boost(const std::vector<std::string>& tokens, std::string_view title, std::string_view cwd,
                     TextRules rules = TextRules::Ascii);

// 18, 12, 6 or 0 points by how tightly the tokens follow one another, in query
// order, as word starts of the text; 0.0 with fewer than two tokens or when a
// token finds no word after the previous one.
double ordered_span_boost(const std::vector<std::string>& tokens, std::string_view text,
                          TextRules rules = TextRules::Ascii);

// A snippet of the whitespace-collapsed text: `radius` characters on each side
// of the earliest token found, with "..." where text was cut off; without a
// token found, the first 2 x `radius` characters and no marker.
std::string make_plain_snippet(std::string_view text, const std::vector<std::string>& tokens,
                               std::size_t radius = 90, TextRules rules = TextRules::Ascii);

}  // namespace wendlow::search

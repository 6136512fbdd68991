#pragma once
// The typo scan's test of a row, made for the tens of thousands of rows one
// query may read. The query's tokens are sorted out once: each distinct
// token, how often it occurs, its typo test, the tokens a word's first letter
// can be a typo of, and an automaton that finds every token, and every
// vocabulary word a token is a typo of, in one pass over a row. For a row
// whose words the word index holds, a token not found that way is ruled
// out; otherwise the row's words are walked once for the tokens still open.
// A row that cannot reach half of the tokens is turned down before that
// walk, and buffers kept from row to row spare every allocation.
//
// The answers are exactly those of match_terms(tokens, text, FuzzyMatch::On)
// on unicode::matching_text(title, cwd, text).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "search/word_automaton.hpp"
#include "unicode/words.hpp"

namespace wendlow::search {

struct PreparedTokens {
    std::vector<std::string> tokens;                     // the query's tokens, in order, repeats kept
    std::vector<std::string> distinct;                   // each token once
    std::vector<int> occurrences;                        // by distinct token
    std::vector<std::size_t> distinct_of;                // by token: its distinct token
    std::vector<std::optional<unicode::TypoTest>> typo;  // by distinct token
    // By a word's first byte: the distinct tokens it may be a typo of.
    std::array<std::vector<std::uint32_t>, 256> typo_by_first;
    // By distinct token, when known: every word of the word index's
    // vocabulary that the token is a typo of without lying inside it.
    std::vector<std::optional<std::vector<std::string>>> typo_words;
    std::vector<bool> listed;  // by distinct token: its typo words are known and few enough to look for
    // One pass finds every token and listed typo word in a text: pattern k
    // stands for distinct token pattern_token[k], as the token itself or as a
    // typo word (which must then be a whole word). Absent when the patterns do
    // not fit in its table.
    std::optional<WordAutomaton> automaton;
    std::vector<std::uint32_t> pattern_token;
    std::vector<bool> pattern_is_word;
};

PreparedTokens prepare_tokens(const std::vector<std::string>& tokens);

// Gives tokens the vocabulary's words they are a typo of, as (token, words)
// pairs (see above): for a row whose words are all in the vocabulary,
// looking for those few words is the same test as trying every word of it.
void set_typo_words(PreparedTokens& prepared,
                    const std::vector<std::pair<std::string, std::vector<std::string>>>& typo_words);

// Kept from one row to the next so that a row costs no allocation.
struct MatchBuffers {
    std::string lowered;
    std::vector<std::string_view> parts;
    std::vector<std::uint8_t> found;  // by distinct token: 0 open, 1 found, 2 ruled out
};

// Whether every word of the row is in the word index's vocabulary: the typo
// words given to the tokens decide only then.
enum class RowWords { InVocabulary, Unknown };

// The tokens (in order, a repeat listed as often as it matched) that the row
// matches with typos allowed, when at least half of them (repeats counted)
// match; else nullopt.
std::optional<std::vector<std::string>> match_half_of_tokens(const PreparedTokens& prepared,
                                                             std::string_view title, std::string_view cwd,
                                                             std::string_view text, RowWords row_words,
                                                             MatchBuffers& buffers);

// Every token the text matches with typos allowed, as match_terms gives them.
std::vector<std::string> match_prepared_tokens(const PreparedTokens& prepared, std::string_view text,
                                               MatchBuffers& buffers);

}  // namespace wendlow::search

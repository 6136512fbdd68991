#pragma once
// The words of a text as search and the word index both see them: lower-casing,
// the runs of a-z, 0-9 and "_", and the typo test that matches a query token to
// a word. Lengths and distances count code points.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wendlow::unicode {

// The text lower-cased with full Unicode lower-casing (an ASCII-only text takes
// a fast path with the same result).
std::string lower_text(std::string_view text);

// Whether a byte belongs to a word: a-z, 0-9 or "_".
inline bool is_word_byte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// The words of an already lower-cased text: its maximal runs of a-z, 0-9 and
// "_", in text order. The views point into `lowered`.
std::vector<std::string_view> text_words(std::string_view lowered);

// The text a message is matched against: title, cwd and text joined by single
// spaces.
std::string matching_text(std::string_view title, std::string_view cwd, std::string_view text);

// True when some word starts with the token's first character, differs in
// length by at most the bound and lies within the bound by edit distance
// (bound 1 for tokens of 3-4 characters, 2 from 5 on; shorter tokens never match).
bool fuzzy_contains(std::string_view token, const std::vector<std::string_view>& words);
// The test `fuzzy_contains` applies to each word: true when this one word
// qualifies.
bool fuzzy_word_match(std::string_view token, std::string_view word);

// The same test with the token's length, bound and first character worked
// out once, for a token tried against many words.
struct TypoTest {
    std::string token;
    std::size_t length = 0;  // code points
    std::size_t bound = 0;
    std::size_t first_bytes = 0;  // the bytes of its first code point
};
// nullopt for a token too short to have typos.
std::optional<TypoTest> typo_test(std::string_view token);
bool within_typo(const TypoTest& test, std::string_view word);

// Optimal string alignment distance between two UTF-8 texts, comparing code
// points. Exact up to `max_distance`; once a whole row of the table exceeds the
// bound it stops and answers `max_distance + 1`.
int bounded_levenshtein(std::string_view left, std::string_view right, int max_distance);
int bounded_levenshtein(std::u32string_view left, std::u32string_view right, int max_distance);

}  // namespace wendlow::unicode

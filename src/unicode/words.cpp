/*
 * Splits lower-cased text into words and decides whether a token matches a word despite small
 * typos. A token is condensed once into a TypoTest; each word then has to pass two cheap gates,
 * first character and length difference, before the edit distance is computed. The distance
 * compares bytes when both texts are ASCII and code points otherwise, so its counts mean the same
 * either way.
 */
#include "unicode/words.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include "unicode/unicode.hpp"

namespace wendlow::unicode {

namespace {

// The three rows of the table live in one buffer: on the stack for the short
// words the typo scan compares by the million, on the heap past that.
template <typename Text>
int osa_distance_in(const Text& left, const Text& right, int max_distance, int* table) {
    const std::size_t m = right.size();
    // Each row has m + 1 cells, so the table needs 3 * (m + 1) ints. They may start uninitialized:
    // the loop below fills two rows, and the third is written before it is read.
    int* before_previous = table;
    int* previous = table + (m + 1);
    int* current = table + 2 * (m + 1);
    for (std::size_t j = 0; j <= m; ++j) {
        before_previous[j] = 0;
        previous[j] = static_cast<int>(j);
    }
    for (std::size_t i = 1; i <= left.size(); ++i) {
        current[0] = static_cast<int>(i);
        int row_min = current[0];
        for (std::size_t j = 1; j <= m; ++j) {
            const int cost = left[i - 1] == right[j - 1] ? 0 : 1;
            int cell = std::min({current[j - 1] + 1, previous[j] + 1, previous[j - 1] + cost});
            // Two swapped neighbours cost one edit: for "ab" and "ba", cell (2, 2) would be 2 by
            // substitution, but before_previous[0] + 1 gives 1.
            if (i >= 2 && j >= 2 && left[i - 1] == right[j - 2] && left[i - 2] == right[j - 1]) {
                cell = std::min(cell, before_previous[j - 2] + 1);
            }
            current[j] = cell;
            row_min = std::min(row_min, cell);
        }
        // Stopping here is exact even though a swap reaches back two rows: a cell is at most one
        // above the cell over it, so the older row holds no value below max_distance, and the swap
        // adds one.
        if (row_min > max_distance) return max_distance + 1;
        int* const oldest = before_previous;
        before_previous = previous;
        previous = current;
        current = oldest;
    }
    // The rotation left the last finished row in previous. With an empty left text this is still
    // row 0, so the answer is m whatever the bound.
    return previous[m];
}

template <typename Text>
int osa_distance(const Text& left, const Text& right, int max_distance) {
    constexpr std::size_t STACK_COLUMNS = 64;
    if (right.size() < STACK_COLUMNS) {
        std::array<int, 3 * STACK_COLUMNS> table;
        return osa_distance_in(left, right, max_distance, table.data());
    }
    std::vector<int> table(3 * (right.size() + 1));
    return osa_distance_in(left, right, max_distance, table.data());
}

}  // namespace

std::string lower_text(std::string_view text) {
    if (!is_ascii(text)) return unicode_lower(text);
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::vector<std::string_view> text_words(std::string_view lowered) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < lowered.size()) {
        // Bytes of non-ASCII characters are separators here, so "café1" yields "caf" and "1".
        if (!is_word_byte(static_cast<unsigned char>(lowered[i]))) {
            ++i;
            continue;
        }
        const std::size_t start = i;
        while (i < lowered.size() && is_word_byte(static_cast<unsigned char>(lowered[i]))) ++i;
        words.push_back(lowered.substr(start, i - start));
    }
    return words;
}

std::string matching_text(std::string_view title, std::string_view cwd, std::string_view text) {
    std::string joined;
    joined.reserve(title.size() + cwd.size() + text.size() + 2);
    joined.append(title).append(" ").append(cwd).append(" ").append(text);
    return joined;
}

std::optional<TypoTest> typo_test(std::string_view token) {
    const std::size_t length = codepoint_length(token);
    if (length < 3) return std::nullopt;
    return TypoTest{std::string(token), length, length <= 4 ? 1u : 2u, codepoint_prefix(token, 1).size()};
}

bool within_typo(const TypoTest& test, std::string_view word) {
    if (!word.starts_with(std::string_view(test.token).substr(0, test.first_bytes))) return false;
    const std::size_t word_length = codepoint_length(word);
    const std::size_t difference =
        word_length > test.length ? word_length - test.length : test.length - word_length;
    // Each edit changes the length by at most one, so this gate drops no word the distance would
    // accept.
    if (difference > test.bound) return false;
    return bounded_levenshtein(test.token, word, static_cast<int>(test.bound)) <=
           static_cast<int>(test.bound);
}

bool fuzzy_contains(std::string_view token, const std::vector<std::string_view>& words) {
    const auto typo = typo_test(token);
    if (!typo) return false;
    for (std::string_view word : words) {
        if (within_typo(*typo, word)) return true;
    }
    return false;
}

bool fuzzy_word_match(std::string_view token, std::string_view word) {
    const auto typo = typo_test(token);
    return typo && within_typo(*typo, word);
}

int bounded_levenshtein(std::u32string_view left, std::u32string_view right, int max_distance) {
    return osa_distance(left, right, max_distance);
}

int bounded_levenshtein(std::string_view left, std::string_view right, int max_distance) {
    // One non-ASCII side is enough to convert both, since the two must be compared in the same
    // unit.
    if (is_ascii(left) && is_ascii(right)) return osa_distance(left, right, max_distance);
    const std::u32string l = to_u32(left);
    const std::u32string r = to_u32(right);
    return osa_distance(std::u32string_view(l), std::u32string_view(r), max_distance);
}

}  // namespace wendlow::unicode

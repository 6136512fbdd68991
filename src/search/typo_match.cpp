// The typo scan's row test; see the header for why it is made this way.

#include "search/typo_match.hpp"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "unicode/unicode.hpp"

namespace wendlow::search {

namespace {

// Up to this many typo words of a token are looked for in a row; a token
// with more has the row's words tried against it instead.
constexpr std::size_t MOST_TYPO_WORDS_SOUGHT = 64;

// Appends the text lower-cased; false, with nothing appended, when it is not
// ASCII (full Unicode lower-casing is left to the caller).
bool append_ascii_lowered(std::string& out, std::string_view text) {
    const std::size_t start = out.size();
    out.resize(start + text.size());
    char* to = out.data() + start;
    // Eight bytes at a time: in each byte of a word, the top bit marks the
    // bytes from 'A' to 'Z' (only for ASCII bytes; any other makes the text
    // not ASCII), and a quarter of it is the 0x20 that lower-cases them.
    constexpr std::uint64_t ONES = 0x0101010101010101ULL;
    constexpr std::uint64_t TOP = 0x8080808080808080ULL;
    std::uint64_t high = 0;
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t bytes;
        std::memcpy(&bytes, text.data() + i, 8);
        high |= bytes;
        const std::uint64_t low_bits = bytes & ~TOP;
        const std::uint64_t from_a = low_bits + (0x80 - 'A') * ONES;
        const std::uint64_t past_z = low_bits + (0x80 - 'Z' - 1) * ONES;
        const std::uint64_t upper = from_a & ~past_z & ~bytes & TOP;
        bytes |= upper >> 2;
        std::memcpy(to + i, &bytes, 8);
    }
    for (; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        high |= c;
        to[i] = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    if ((high & TOP) == 0) return true;
    out.resize(start);
    return false;
}

constexpr std::uint8_t OPEN = 0;
constexpr std::uint8_t FOUND = 1;
constexpr std::uint8_t RULED_OUT = 2;

// Whether `word` (word bytes only) is one of the words of the lower-cased text.
bool holds_word(std::string_view lowered, std::string_view word) {
    for (std::size_t at = lowered.find(word); at != std::string_view::npos; at = lowered.find(word, at + 1)) {
        const std::size_t end = at + word.size();
        if ((at == 0 || !unicode::is_word_byte(static_cast<unsigned char>(lowered[at - 1]))) &&
            (end == lowered.size() || !unicode::is_word_byte(static_cast<unsigned char>(lowered[end])))) {
            return true;
        }
    }
    return false;
}

// Whether a part's bytes around [start, end) are not word bytes (letters of
// either case count as word bytes).
bool stands_alone(std::string_view part, std::size_t start, std::size_t end) {
    return (start == 0 || WORD_SYMBOLS[static_cast<unsigned char>(part[start - 1])] == 0) &&
           (end == part.size() || WORD_SYMBOLS[static_cast<unsigned char>(part[end])] == 0);
}

// Marks FOUND the tokens that the text holds exactly or by one of their
// listed typo words. `parts` are the text's parts, ASCII or lower-cased;
// `lowered` is the whole text lower-cased when the automaton is absent.
void find_exact_and_listed(const PreparedTokens& prepared, const std::vector<std::string_view>& parts,
                           RowWords row_words, std::vector<std::uint8_t>& found) {
    const std::size_t count = prepared.distinct.size();
    if (prepared.automaton) {
        std::size_t left = count;
        for (std::string_view part : parts) {
            if (left == 0) break;
            find_patterns(*prepared.automaton, part, [&](std::uint32_t pattern, std::size_t end) {
                const std::uint32_t d = prepared.pattern_token[pattern];
                if (found[d] == FOUND) return true;
                if (prepared.pattern_is_word[pattern] &&
                    !stands_alone(part, end - prepared.automaton->lengths[pattern], end)) {
                    return true;
                }
                found[d] = FOUND;
                return --left > 0;
            });
        }
        return;
    }
    const std::string_view lowered = parts.front();
    for (std::size_t d = 0; d < count; ++d) {
        if (lowered.find(prepared.distinct[d]) != std::string_view::npos) {
            found[d] = FOUND;
        } else if (row_words == RowWords::InVocabulary && prepared.listed[d]) {
            const auto& typos = *prepared.typo_words[d];
            if (std::any_of(typos.begin(), typos.end(),
                            [&](const std::string& word) { return holds_word(lowered, word); }))
                found[d] = FOUND;
        }
    }
}

// Marks the distinct tokens the row matches. With `half`, false as soon as
// fewer than half of the tokens (repeats counted) can match, before its
// words are walked.
bool find_tokens(const PreparedTokens& prepared, const std::vector<std::string_view>& originals,
                 RowWords row_words, MatchBuffers& buffers, bool half) {
    std::vector<std::uint8_t>& found = buffers.found;
    std::string& lowered = buffers.lowered;
    const std::size_t count = prepared.distinct.size();
    found.assign(count, OPEN);
    // ASCII parts are read as they are, lower-cased by the automaton; other
    // text is lower-cased first (a non-ASCII letter may become an ASCII one).
    bool have_lowered = false;
    const auto lower_whole = [&]() {
        lowered.clear();
        bool ascii = true;
        for (std::size_t p = 0; p < originals.size() && ascii; ++p) {
            if (p > 0) lowered += ' ';
            ascii = append_ascii_lowered(lowered, originals[p]);
        }
        if (!ascii) {
            std::string joined;
            for (std::size_t p = 0; p < originals.size(); ++p)
                joined.append(p > 0 ? " " : "").append(originals[p]);
            lowered = unicode::lower_text(joined);
        }
        have_lowered = true;
    };
    const bool as_they_are =
        prepared.automaton && std::all_of(originals.begin(), originals.end(), unicode::is_ascii);
    if (!as_they_are) lower_whole();
    find_exact_and_listed(prepared, as_they_are ? originals : std::vector<std::string_view>{lowered},
                          row_words, found);

    int matched = 0;
    int may_match = 0;
    std::size_t open = 0;
    for (std::size_t d = 0; d < count; ++d) {
        if (found[d] == FOUND) {
            matched += prepared.occurrences[d];
        } else if (!prepared.typo[d] || (row_words == RowWords::InVocabulary && prepared.listed[d])) {
            // No typo to look for, or none of the listed ones is a word of
            // a row whose every word is listed somewhere.
            found[d] = RULED_OUT;
        } else {
            may_match += prepared.occurrences[d];
            ++open;
        }
    }
    const auto token_count = static_cast<int>(std::max<std::size_t>(prepared.tokens.size(), 1));
    if (half && 2 * (matched + may_match) < token_count) return false;
    if (open == 0) return true;
    // One walk over the words for every token still open: a word is tried
    // only against the tokens that start with its first letter.
    if (!have_lowered) lower_whole();
    std::size_t i = 0;
    while (open > 0 && i < lowered.size()) {
        if (!unicode::is_word_byte(static_cast<unsigned char>(lowered[i]))) {
            ++i;
            continue;
        }
        const std::size_t start = i;
        while (i < lowered.size() && unicode::is_word_byte(static_cast<unsigned char>(lowered[i]))) ++i;
        const std::string_view word = std::string_view(lowered).substr(start, i - start);
        for (const std::uint32_t d : prepared.typo_by_first[static_cast<unsigned char>(word[0])]) {
            if (found[d] == OPEN && unicode::within_typo(*prepared.typo[d], word)) {
                found[d] = FOUND;
                --open;
            }
        }
    }
    return true;
}

// The automaton of the tokens and of every listed typo word.
void build_search(PreparedTokens& prepared) {
    std::vector<std::string> patterns;
    prepared.pattern_token.clear();
    prepared.pattern_is_word.clear();
    for (std::size_t d = 0; d < prepared.distinct.size(); ++d) {
        patterns.push_back(prepared.distinct[d]);
        prepared.pattern_token.push_back(static_cast<std::uint32_t>(d));
        prepared.pattern_is_word.push_back(false);
        if (!prepared.listed[d]) continue;
        for (const std::string& word : *prepared.typo_words[d]) {
            patterns.push_back(word);
            prepared.pattern_token.push_back(static_cast<std::uint32_t>(d));
            prepared.pattern_is_word.push_back(true);
        }
    }
    prepared.automaton = build_word_automaton(patterns);
}

std::vector<std::string> matched_in_order(const PreparedTokens& prepared,
                                          const std::vector<std::uint8_t>& found) {
    std::vector<std::string> matched;
    for (std::size_t t = 0; t < prepared.tokens.size(); ++t) {
        if (found[prepared.distinct_of[t]] == FOUND) matched.push_back(prepared.tokens[t]);
    }
    return matched;
}

}  // namespace

PreparedTokens prepare_tokens(const std::vector<std::string>& tokens) {
    PreparedTokens prepared;
    prepared.tokens = tokens;
    // A map, not a search of the list per token: a long query has many.
    std::unordered_map<std::string_view, std::size_t> distinct_at;
    for (const std::string& token : tokens) {
        const auto [it, fresh] = distinct_at.try_emplace(token, prepared.distinct.size());
        if (fresh) {
            prepared.distinct.push_back(token);
            prepared.occurrences.push_back(0);
        }
        ++prepared.occurrences[it->second];
        prepared.distinct_of.push_back(it->second);
    }
    for (std::size_t d = 0; d < prepared.distinct.size(); ++d) {
        prepared.typo.push_back(unicode::typo_test(prepared.distinct[d]));
        if (prepared.typo.back()) {
            const auto first = static_cast<unsigned char>(prepared.distinct[d][0]);
            prepared.typo_by_first[first].push_back(static_cast<std::uint32_t>(d));
        }
    }
    prepared.typo_words.resize(prepared.distinct.size());
    prepared.listed.assign(prepared.distinct.size(), false);
    build_search(prepared);
    return prepared;
}

void set_typo_words(PreparedTokens& prepared,
                    const std::vector<std::pair<std::string, std::vector<std::string>>>& typo_words) {
    std::unordered_map<std::string_view, std::size_t> distinct_at;
    for (std::size_t d = 0; d < prepared.distinct.size(); ++d) distinct_at.emplace(prepared.distinct[d], d);
    for (const auto& [token, words] : typo_words) {
        const auto at = distinct_at.find(token);
        if (at == distinct_at.end()) continue;
        prepared.typo_words[at->second] = words;
        prepared.listed[at->second] = words.size() <= MOST_TYPO_WORDS_SOUGHT;
    }
    build_search(prepared);
}

std::optional<std::vector<std::string>> match_half_of_tokens(const PreparedTokens& prepared,
                                                             std::string_view title, std::string_view cwd,
                                                             std::string_view text, RowWords row_words,
                                                             MatchBuffers& buffers) {
    buffers.parts.assign({title, cwd, text});
    if (!find_tokens(prepared, buffers.parts, row_words, buffers, true)) return std::nullopt;
    std::vector<std::string> matched = matched_in_order(prepared, buffers.found);
    if (matched.empty() || 2 * matched.size() < std::max<std::size_t>(prepared.tokens.size(), 1))
        return std::nullopt;
    return matched;
}

std::vector<std::string> match_prepared_tokens(const PreparedTokens& prepared, std::string_view text,
                                               MatchBuffers& buffers) {
    buffers.parts.assign({text});
    find_tokens(prepared, buffers.parts, RowWords::Unknown, buffers, false);
    return matched_in_order(prepared, buffers.found);
}

}  // namespace wendlow::search

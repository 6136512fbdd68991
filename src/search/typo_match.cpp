// The typo scan's row test; see the header for why it is made this way.

#include "search/typo_match.hpp"

#include <algorithm>
#include <unordered_map>

#include "unicode/unicode.hpp"

namespace wendlow::search {

namespace {

// Appends the text lower-cased; false, with nothing appended, when it is not
// ASCII (full Unicode lower-casing is left to the caller).
bool append_ascii_lowered(std::string& out, std::string_view text) {
    const std::size_t start = out.size();
    out.resize(start + text.size());
    char* to = out.data() + start;
    unsigned char high = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        high |= c;
        to[i] = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    if ((high & 0x80) == 0) return true;
    out.resize(start);
    return false;
}

// Marks the distinct tokens the lower-cased text matches. With `half`, false
// as soon as fewer than half of the tokens (repeats counted) can match,
// before its words are walked.
bool find_tokens(const PreparedTokens& prepared, std::string_view lowered, std::vector<std::uint8_t>& found,
                 bool half) {
    const std::size_t count = prepared.distinct.size();
    found.assign(count, 0);
    int matched = 0;
    int may_match = 0;
    std::size_t open = 0;
    for (std::size_t d = 0; d < count; ++d) {
        if (lowered.find(prepared.distinct[d]) != std::string_view::npos) {
            found[d] = 1;
            matched += prepared.occurrences[d];
        } else if (prepared.typo[d]) {
            may_match += prepared.occurrences[d];
            ++open;
        }
    }
    const auto token_count = static_cast<int>(std::max<std::size_t>(prepared.tokens.size(), 1));
    if (half && 2 * (matched + may_match) < token_count) return false;
    // One walk over the words for every token still open: a word is tried
    // only against the tokens that start with its first letter.
    std::size_t i = 0;
    while (open > 0 && i < lowered.size()) {
        if (!unicode::is_word_byte(static_cast<unsigned char>(lowered[i]))) {
            ++i;
            continue;
        }
        const std::size_t start = i;
        while (i < lowered.size() && unicode::is_word_byte(static_cast<unsigned char>(lowered[i]))) ++i;
        const std::string_view word = lowered.substr(start, i - start);
        for (const std::uint32_t d : prepared.typo_by_first[static_cast<unsigned char>(word[0])]) {
            if (found[d] == 0 && unicode::within_typo(*prepared.typo[d], word)) {
                found[d] = 1;
                --open;
            }
        }
    }
    return true;
}

std::vector<std::string> matched_in_order(const PreparedTokens& prepared,
                                          const std::vector<std::uint8_t>& found) {
    std::vector<std::string> matched;
    for (std::size_t t = 0; t < prepared.tokens.size(); ++t) {
        if (found[prepared.distinct_of[t]] != 0) matched.push_back(prepared.tokens[t]);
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
    return prepared;
}

std::optional<std::vector<std::string>> match_half_of_tokens(const PreparedTokens& prepared,
                                                             std::string_view title, std::string_view cwd,
                                                             std::string_view text, MatchBuffers& buffers) {
    std::string& lowered = buffers.lowered;
    lowered.clear();
    bool ascii = append_ascii_lowered(lowered, title);
    if (ascii) {
        lowered += ' ';
        ascii = append_ascii_lowered(lowered, cwd);
    }
    if (ascii) {
        lowered += ' ';
        ascii = append_ascii_lowered(lowered, text);
    }
    if (!ascii) lowered = unicode::lower_text(unicode::matching_text(title, cwd, text));
    if (!find_tokens(prepared, lowered, buffers.found, true)) return std::nullopt;
    std::vector<std::string> matched = matched_in_order(prepared, buffers.found);
    if (matched.empty() || 2 * matched.size() < std::max<std::size_t>(prepared.tokens.size(), 1))
        return std::nullopt;
    return matched;
}

std::vector<std::string> match_prepared_tokens(const PreparedTokens& prepared, std::string_view text,
                                               MatchBuffers& buffers) {
    buffers.lowered.clear();
    if (!append_ascii_lowered(buffers.lowered, text)) buffers.lowered = unicode::lower_text(text);
    find_tokens(prepared, buffers.lowered, buffers.found, false);
    return matched_in_order(prepared, buffers.found);
}

}  // namespace wendlow::search

// Query text for the staged search: the tokenizer, the full-text query of each
// stage and the values of the working-directory filter.

#include <algorithm>

#include "search/scoring.hpp"
#include "search/session_search.hpp"
#include "search/text_fold.hpp"
#include "unicode/unicode.hpp"

namespace wendlow::search {

namespace {

bool is_token_byte(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; }

// ASCII letters, digits and underscores, and any byte of a non-ASCII
// character: a plain FTS5 bareword that needs no quoting. The folded tokens of
// a non-ASCII query hold only the characters of words, which FTS5 cuts into
// the same tokens.
bool is_bareword(std::string_view token) {
    if (token.empty()) return false;
    return std::all_of(token.begin(), token.end(), [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return is_token_byte(c) || (c >= 'A' && c <= 'Z') || c >= 0x80;
    });
}

bool is_lone_digit(std::string_view run) { return run.size() == 1 && run[0] >= '0' && run[0] <= '9'; }

}  // namespace

std::vector<std::string> ascii_rule_tokens(std::string_view query) {
    const std::string lowered = unicode::lower_text(query);
    std::vector<std::string> tokens;
    std::size_t i = 0;
    while (i < lowered.size()) {
        if (!is_token_byte(static_cast<unsigned char>(lowered[i]))) {
            ++i;
            continue;
        }
        const std::size_t start = i;
        while (i < lowered.size() && is_token_byte(static_cast<unsigned char>(lowered[i]))) ++i;
        const std::string_view run = std::string_view(lowered).substr(start, i - start);
        // A lone digit ("step 2") says nothing about which session is meant.
        if (is_lone_digit(run)) continue;
        tokens.emplace_back(run);
    }
    return tokens;
}

std::vector<std::string> tokenize_query(std::string_view query) {
    const TextRules rules = query_text_rules(query);
    if (rules == TextRules::Ascii) return ascii_rule_tokens(query);
    const std::string folded = fold_text(query, rules);
    std::vector<std::string> tokens;
    for (std::string_view word : folded_words(folded, rules)) {
        if (!is_lone_digit(word)) tokens.emplace_back(word);
    }
    return tokens;
}

std::optional<std::string> query_size_problem(std::string_view query) {
    if (query.size() > MAX_QUERY_BYTES) {
        return "The query is too long: " + std::to_string(query.size()) + " bytes, and at most " +
               std::to_string(MAX_QUERY_BYTES) + " are searched. Search for a few distinctive words of it.";
    }
    const std::size_t tokens = tokenize_query(query).size();
    if (tokens > MAX_QUERY_TOKENS) {
        return "The query is too long: " + std::to_string(tokens) + " words, and at most " +
               std::to_string(MAX_QUERY_TOKENS) + " are searched. Search for a few distinctive words of it.";
    }
    return std::nullopt;
}

std::vector<std::string> fts_terms(const std::vector<std::string>& tokens) {
    std::vector<std::string> terms;
    for (const std::string& token : tokens) {
        if (is_bareword(token)) terms.push_back(token);
    }
    return terms;
}

std::string make_fts_query_from_tokens(const std::vector<std::string>& tokens, FtsOperator op,
                                       PrefixTerms prefix) {
    const char* joiner = op == FtsOperator::And ? " AND " : " OR ";
    std::string query;
    for (const std::string& token : fts_terms(tokens)) {
        if (!query.empty()) query += joiner;
        query += token;
        // One-letter prefixes would match most of the index and say little.
        if (prefix == PrefixTerms::Yes && unicode::codepoint_length(token) >= 2) query += '*';
    }
    return query;
}

std::string make_fts_query(std::string_view query) {
    return make_fts_query_from_tokens(tokenize_query(query), FtsOperator::And, PrefixTerms::No);
}

std::pair<std::string, std::string> cwd_filter_values(std::string_view cwd_prefix) {
    std::string_view folder = cwd_prefix;
    while (!folder.empty() && folder.back() == '/') folder.remove_suffix(1);
    // The prefix is a directory name, not a pattern: "%" and "_" in it must
    // match only themselves.
    std::string pattern;
    pattern.reserve(folder.size() + 4);
    for (char c : folder) {
        if (c == '%' || c == '_' || c == '\\') pattern += '\\';
        pattern += c;
    }
    pattern += "/%";
    return {std::string(cwd_prefix), pattern};
}

}  // namespace wendlow::search

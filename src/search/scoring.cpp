// Match scoring: term matching, typo tolerance and the score boosts of one
// message. Everything here counts code points; the tokens are ASCII, so finding
// a token in lower-cased UTF-8 is a plain byte search (ASCII bytes never occur
// inside a multi-byte sequence).

#include "search/scoring.hpp"

#include <algorithm>
#include <chrono>
#include <unordered_map>
#include <unordered_set>

#include "dates/local_zone.hpp"
#include "unicode/unicode.hpp"

namespace wendlow::search {

namespace {

// The number of code points in the first `bytes` bytes of valid UTF-8.
std::size_t codepoints_before(std::string_view text, std::size_t bytes) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < bytes && i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++count;
    }
    return count;
}

// Whether each distinct token occurs in a text, asked once per token: a
// query that repeats a word thousands of times would otherwise scan the text
// once per repeat, and its cost would grow with the square of its length.
class TokenVerdicts {
public:
    explicit TokenVerdicts(std::size_t tokens) { verdicts_.reserve(std::min<std::size_t>(tokens, 64)); }

    template <typename Test>
    bool found(const std::string& token, const Test& test) {
        const auto [it, fresh] = verdicts_.try_emplace(token, false);
        if (fresh) it->second = test(token);
        return it->second;
    }

private:
    std::unordered_map<std::string_view, bool> verdicts_;
};

}  // namespace

std::vector<std::string> match_terms(const std::vector<std::string>& tokens, std::string_view text,
                                     FuzzyMatch fuzzy, TextRules rules) {
    const std::string lowered = fold_text(text, rules);
    std::vector<std::string> matched;
    std::optional<std::vector<std::string_view>> words;  // collected only when a typo test needs them
    TokenVerdicts verdicts(tokens.size());
    const auto contains = [&](const std::string& token) {
        if (lowered.find(token) != std::string::npos) return true;
        if (fuzzy == FuzzyMatch::Off) return false;
        if (!words) words = folded_words(lowered, rules);
        return unicode::fuzzy_contains(token, *words);
    };
    for (const std::string& token : tokens) {
        if (verdicts.found(token, contains)) matched.push_back(token);
    }
    return matched;
}

RecencyClock system_recency_clock() {
    // The zone is read once here, not by every scored row's conversion.
    dates::load_local_zone();
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return {std::chrono::duration<double>(now).count(), &dates::local_time_to_epoch_loaded};
}

double recency_boost(std::string_view timestamp, const RecencyClock& clock) {
    if (timestamp.empty()) return 0.0;
    const auto civil = dates::parse_civil_time(timestamp);
    if (!civil) return 0.0;
    const auto point = clock.to_epoch(*civil);
    if (!point) return 0.0;
    const double age_days = std::max(0.0, (clock.now_seconds - *point) / 86400.0);
    return std::max(0.0, 8.0 - age_days / 14.0);
}

double recency_boost(std::string_view timestamp) { return recency_boost(timestamp, system_recency_clock()); }

double project_boost(const std::vector<std::string>& tokens, std::string_view title, std::string_view cwd,
                     TextRules rules) {
    std::string haystack;
    haystack.reserve(title.size() + cwd.size() + 1);
    haystack.append(title).append(" ").append(cwd);
    haystack = fold_text(haystack, rules);
    TokenVerdicts verdicts(tokens.size());
    const auto contains = [&haystack](const std::string& token) {
        return haystack.find(token) != std::string::npos;
    };
    int found = 0;
    for (const std::string& token : tokens) {
        if (verdicts.found(token, contains)) ++found;
    }
    return std::min(12.0, 4.0 * found);
}

double ordered_span_boost(const std::vector<std::string>& tokens, std::string_view text, TextRules rules) {
    if (tokens.size() < 2) return 0.0;
    const std::string lowered = fold_text(text, rules);
    const std::vector<std::string_view> words = folded_words(lowered, rules);
    if (words.empty()) return 0.0;
    std::size_t search_from = 0;
    std::size_t first = 0;
    std::size_t last = 0;
    for (std::size_t t = 0; t < tokens.size(); ++t) {
        std::size_t i = search_from;
        while (i < words.size() && !words[i].starts_with(tokens[t])) ++i;
        if (i == words.size()) return 0.0;
        if (t == 0) first = i;
        last = i;
        search_from = i + 1;
    }
    const std::size_t slack = (last - first + 1) - tokens.size();
    if (slack <= 2) return 18.0;
    if (slack <= 6) return 12.0;
    if (slack <= 12) return 6.0;
    return 0.0;
}

std::string make_plain_snippet(std::string_view text, const std::vector<std::string>& tokens,
                               std::size_t radius, TextRules rules) {
    const std::string compact = unicode::collapse_unicode_whitespace(text);
    if (compact.empty()) return {};
    // Folding may drop a mark, so its positions are mapped back one by one.
    const bool folded = rules == TextRules::Unicode && !unicode::is_ascii(compact);
    FoldedText mapped;
    if (folded) mapped = fold_text_mapped(compact);
    const std::string lowered = folded ? std::move(mapped.text) : unicode::lower_text(compact);
    std::optional<std::size_t> earliest;
    std::unordered_set<std::string_view> looked_for;  // a repeated token finds the same place
    for (const std::string& token : tokens) {
        if (!looked_for.insert(token).second) continue;
        const std::size_t at = lowered.find(token);
        if (at == std::string::npos) continue;
        // A position in the lower-cased text stands for the same position in the
        // compact text, even where lower-casing changed the length before it.
        const std::size_t position = folded ? mapped.source_code_point[at] : codepoints_before(lowered, at);
        if (!earliest || position < *earliest) earliest = position;
    }
    if (!earliest) return std::string(unicode::codepoint_prefix(compact, 2 * radius));
    const std::size_t length = unicode::codepoint_length(compact);
    const std::size_t p = *earliest;
    const std::size_t start = p > radius ? p - radius : 0;
    const std::size_t end = std::min(length, p + radius);
    std::string snippet;
    if (start > 0) snippet += "...";
    if (end > start) snippet += unicode::codepoint_slice(compact, start, end - start);
    if (end < length) snippet += "...";
    return snippet;
}

}  // namespace wendlow::search

// Match scoring: term matching, typo tolerance and the score boosts of one
// message. Everything here counts code points; the tokens are ASCII, so finding
// a token in lower-cased UTF-8 is a plain byte search (ASCII bytes never occur
// inside a multi-byte sequence).

#include "search/scoring.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>

#include "unicode/unicode.hpp"

namespace wendlow::search {

namespace {

bool is_word_byte(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; }

bool is_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The number of code points in the first `bytes` bytes of valid UTF-8.
std::size_t codepoints_before(std::string_view text, std::size_t bytes) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < bytes && i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++count;
    }
    return count;
}

template <typename Text>
int osa_distance(const Text& left, const Text& right, int max_distance) {
    const std::size_t m = right.size();
    std::vector<int> before_previous(m + 1, 0);
    std::vector<int> previous(m + 1);
    std::vector<int> current(m + 1);
    for (std::size_t j = 0; j <= m; ++j) previous[j] = static_cast<int>(j);
    for (std::size_t i = 1; i <= left.size(); ++i) {
        current[0] = static_cast<int>(i);
        int row_min = current[0];
        for (std::size_t j = 1; j <= m; ++j) {
            const int cost = left[i - 1] == right[j - 1] ? 0 : 1;
            int cell = std::min({current[j - 1] + 1, previous[j] + 1, previous[j - 1] + cost});
            if (i >= 2 && j >= 2 && left[i - 1] == right[j - 2] && left[i - 2] == right[j - 1]) {
                cell = std::min(cell, before_previous[j - 2] + 1);
            }
            current[j] = cell;
            row_min = std::min(row_min, cell);
        }
        if (row_min > max_distance) return max_distance + 1;
        std::swap(before_previous, previous);
        std::swap(previous, current);
    }
    return previous[m];
}

// Reads one or two ASCII digits at `pos`; advances past them.
std::optional<int> read_digits(std::string_view text, std::size_t& pos, std::size_t min_count,
                               std::size_t max_count) {
    std::size_t count = 0;
    int value = 0;
    while (count < max_count && pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        value = value * 10 + (text[pos] - '0');
        ++pos;
        ++count;
    }
    if (count < min_count) return std::nullopt;
    return value;
}

bool read_char(std::string_view text, std::size_t& pos, char expected) {
    if (pos >= text.size() || text[pos] != expected) return false;
    ++pos;
    return true;
}

int days_in_month(int year, int month) {
    static constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : DAYS[month - 1];
}

}  // namespace

std::string lower_text(std::string_view text) {
    if (!is_ascii(text)) return unicode::unicode_lower(text);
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

std::vector<std::string> match_terms(const std::vector<std::string>& tokens, std::string_view text,
                                     FuzzyMatch fuzzy) {
    const std::string lowered = lower_text(text);
    std::vector<std::string> matched;
    std::optional<std::vector<std::string_view>> words;  // collected only when a typo test needs them
    for (const std::string& token : tokens) {
        if (lowered.find(token) != std::string::npos) {
            matched.push_back(token);
            continue;
        }
        if (fuzzy == FuzzyMatch::On) {
            if (!words) words = text_words(lowered);
            if (fuzzy_contains(token, *words)) matched.push_back(token);
        }
    }
    return matched;
}

namespace {

// The token's code-point length, typo bound and first character.
struct TypoBound {
    std::size_t length;
    std::size_t bound;
    std::string_view first;
};

std::optional<TypoBound> typo_bound(std::string_view token) {
    const std::size_t length = unicode::codepoint_length(token);
    if (length < 3) return std::nullopt;
    return TypoBound{length, length <= 4 ? 1u : 2u, unicode::codepoint_prefix(token, 1)};
}

bool word_within_typo(std::string_view token, const TypoBound& typo, std::string_view word) {
    if (!word.starts_with(typo.first)) return false;
    const std::size_t word_length = unicode::codepoint_length(word);
    const std::size_t difference =
        word_length > typo.length ? word_length - typo.length : typo.length - word_length;
    if (difference > typo.bound) return false;
    return bounded_levenshtein(token, word, static_cast<int>(typo.bound)) <= static_cast<int>(typo.bound);
}

}  // namespace

bool fuzzy_contains(std::string_view token, const std::vector<std::string_view>& words) {
    const auto typo = typo_bound(token);
    if (!typo) return false;
    for (std::string_view word : words) {
        if (word_within_typo(token, *typo, word)) return true;
    }
    return false;
}

bool fuzzy_word_match(std::string_view token, std::string_view word) {
    const auto typo = typo_bound(token);
    return typo && word_within_typo(token, *typo, word);
}

int bounded_levenshtein(std::u32string_view left, std::u32string_view right, int max_distance) {
    return osa_distance(left, right, max_distance);
}

int bounded_levenshtein(std::string_view left, std::string_view right, int max_distance) {
    if (is_ascii(left) && is_ascii(right)) return osa_distance(left, right, max_distance);
    const std::u32string l = unicode::to_u32(left);
    const std::u32string r = unicode::to_u32(right);
    return osa_distance(std::u32string_view(l), std::u32string_view(r), max_distance);
}

std::optional<CivilTime> parse_civil_time(std::string_view timestamp) {
    const std::string_view text = unicode::codepoint_prefix(timestamp, 19);
    std::size_t pos = 0;
    CivilTime t;
    auto year = read_digits(text, pos, 4, 4);
    if (!year || !read_char(text, pos, '-')) return std::nullopt;
    auto month = read_digits(text, pos, 1, 2);
    if (!month || !read_char(text, pos, '-')) return std::nullopt;
    auto day = read_digits(text, pos, 1, 2);
    if (!day) return std::nullopt;
    if (!read_char(text, pos, 'T') && !read_char(text, pos, 't')) return std::nullopt;
    auto hour = read_digits(text, pos, 1, 2);
    if (!hour || !read_char(text, pos, ':')) return std::nullopt;
    auto minute = read_digits(text, pos, 1, 2);
    if (!minute || !read_char(text, pos, ':')) return std::nullopt;
    auto second = read_digits(text, pos, 1, 2);
    if (!second || pos != text.size()) return std::nullopt;
    t = {*year, *month, *day, *hour, *minute, *second};
    if (t.year < 1 || t.month < 1 || t.month > 12 || t.hour > 23 || t.minute > 59 || t.second > 61) {
        return std::nullopt;
    }
    if (t.day < 1 || t.day > days_in_month(t.year, t.month)) return std::nullopt;
    return t;
}

std::optional<double> local_time_to_epoch(const CivilTime& time) {
    std::tm tm{};
    tm.tm_year = time.year - 1900;
    tm.tm_mon = time.month - 1;
    tm.tm_mday = time.day;
    tm.tm_hour = time.hour;
    tm.tm_min = time.minute;
    tm.tm_sec = time.second;
    tm.tm_isdst = -1;  // let the zone's rules decide daylight saving
    tm.tm_wday = -1;   // mktime sets it on success; -1 is also a valid result
    const std::time_t seconds = std::mktime(&tm);
    if (seconds == static_cast<std::time_t>(-1) && tm.tm_wday == -1) return std::nullopt;
    return static_cast<double>(seconds);
}

RecencyClock system_recency_clock() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return {std::chrono::duration<double>(now).count(), &local_time_to_epoch};
}

double recency_boost(std::string_view timestamp, const RecencyClock& clock) {
    if (timestamp.empty()) return 0.0;
    const auto civil = parse_civil_time(timestamp);
    if (!civil) return 0.0;
    const auto point = clock.to_epoch(*civil);
    if (!point) return 0.0;
    const double age_days = std::max(0.0, (clock.now_seconds - *point) / 86400.0);
    return std::max(0.0, 8.0 - age_days / 14.0);
}

double recency_boost(std::string_view timestamp) { return recency_boost(timestamp, system_recency_clock()); }

double project_boost(const std::vector<std::string>& tokens, std::string_view title, std::string_view cwd) {
    std::string haystack;
    haystack.reserve(title.size() + cwd.size() + 1);
    haystack.append(title).append(" ").append(cwd);
    haystack = lower_text(haystack);
    int found = 0;
    for (const std::string& token : tokens) {
        if (haystack.find(token) != std::string::npos) ++found;
    }
    return std::min(12.0, 4.0 * found);
}

double ordered_span_boost(const std::vector<std::string>& tokens, std::string_view text) {
    if (tokens.size() < 2) return 0.0;
    const std::string lowered = lower_text(text);
    const std::vector<std::string_view> words = text_words(lowered);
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
                               std::size_t radius) {
    const std::string compact = unicode::collapse_unicode_whitespace(text);
    if (compact.empty()) return {};
    const std::string lowered = lower_text(compact);
    std::optional<std::size_t> earliest;
    for (const std::string& token : tokens) {
        const std::size_t at = lowered.find(token);
        if (at == std::string::npos) continue;
        // A position in the lower-cased text stands for the same position in the
        // compact text, even where lower-casing changed the length before it.
        const std::size_t position = codepoints_before(lowered, at);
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

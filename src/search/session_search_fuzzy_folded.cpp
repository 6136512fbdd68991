// The typo-tolerant stage of a query of non-ASCII text. The word index holds
// the words of the ASCII rules only, so the rows that may pass come from the
// full-text index's own vocabulary instead: every term that starts with a
// token's first character and that the token begins or is a typo of. A
// vocabulary term is a folded word, and the row test (match_terms on folded
// text) needs every token it accepts to begin a word or be a typo of one,
// save for a token found inside a word, which this stage leaves to the
// full-text stages' prefixes.

#include <algorithm>
#include <set>

#include "search/found_words.hpp"
#include "search/full_text_rows.hpp"
#include "search/session_search.hpp"
#include "search/text_fold.hpp"
#include "unicode/unicode.hpp"
#include "unicode/words.hpp"

namespace wendlow::search {

namespace {

// Past this many vocabulary terms for one token the candidates would be most
// of the index; the terms kept are the ones nearest in order to the token.
constexpr std::size_t MAX_TERMS_PER_TOKEN = 512;

// The first string after every string that starts with `prefix` (prefix
// non-empty, valid UTF-8): its last byte raised, or dropped when 0xFF.
std::string after_prefix(std::string prefix) {
    while (!prefix.empty()) {
        auto last = static_cast<unsigned char>(prefix.back());
        if (last < 0xFF) {
            prefix.back() = static_cast<char>(last + 1);
            return prefix;
        }
        prefix.pop_back();
    }
    return prefix;
}

std::vector<std::string> vocabulary_terms(sqlite::Database& db, const std::string& token) {
    const std::string first(unicode::codepoint_prefix(token, 1));
    const std::optional<unicode::TypoTest> typo = unicode::typo_test(token);
    sqlite::Statement terms(db, "select term from temp.wendlow_folded_vocab where term >= ?1 and term < ?2");
    terms.bind(1, std::string_view(first));
    const std::string end = after_prefix(first);
    terms.bind(2, std::string_view(end));
    std::vector<std::string> found;
    while (terms.step() && found.size() < MAX_TERMS_PER_TOKEN) {
        const std::string_view term = terms.text_view(0);
        if (term.starts_with(token) || (typo && unicode::within_typo(*typo, term))) found.emplace_back(term);
    }
    return found;
}

std::string quoted_or(const std::vector<std::string>& terms) {
    std::string query;
    for (const std::string& term : terms) {
        if (!query.empty()) query += " OR ";
        query += '"';
        for (char c : term) query += c == '"' ? std::string("\"\"") : std::string(1, c);
        query += '"';
    }
    return query;
}

}  // namespace

std::vector<MessageCandidate> folded_fuzzy_message_candidates(
    sqlite::Database& db, const std::vector<std::string>& tokens, const MessageFilter& source,
    std::string_view cwd_prefix, std::int64_t row_limit, const RecencyClock& clock) {
    std::vector<MessageCandidate> candidates;
    if (tokens.empty() || row_limit <= 0) return candidates;
    db.exec(
        "CREATE VIRTUAL TABLE IF NOT EXISTS temp.wendlow_folded_vocab USING fts5vocab(main, messages_fts, "
        "row);");
    std::set<std::string> terms;
    for (const std::string& token : std::set<std::string>(tokens.begin(), tokens.end())) {
        for (std::string& term : vocabulary_terms(db, token)) terms.insert(std::move(term));
    }
    if (terms.empty()) return candidates;

    std::set<std::int64_t> ids;
    sqlite::Statement rows(db, "select rowid from messages_fts where messages_fts match ?1");
    const std::vector<std::string> all(terms.begin(), terms.end());
    constexpr std::size_t TERMS_PER_QUERY = 64;
    for (std::size_t at = 0; at < all.size(); at += TERMS_PER_QUERY) {
        const std::vector<std::string> part(
            all.begin() + static_cast<std::ptrdiff_t>(at),
            all.begin() + static_cast<std::ptrdiff_t>(std::min(all.size(), at + TERMS_PER_QUERY)));
        rows.reset();
        rows.bind(1, quoted_or(part));
        while (rows.step()) ids.insert(rows.integer(0));
    }

    std::string id_list = "[";
    for (std::int64_t id : ids) {
        if (id_list.size() > 1) id_list += ',';
        id_list += std::to_string(id);
    }
    id_list += ']';
    // Times first, then whole rows newest first only until enough pass: a
    // common word's typo may name tens of thousands of rows.
    sqlite::Statement times(db,
                            "select messages.id, messages.timestamp from messages where messages.id in "
                            "(select value from json_each(?1))" +
                                filter_sql(source, cwd_prefix, 2));
    times.bind(1, std::string_view(id_list));
    bind_filters(times, source, cwd_prefix, 2);
    std::vector<std::pair<std::string, std::int64_t>> order;
    while (times.step()) order.emplace_back(times.text(1), times.integer(0));
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    sqlite::Statement fetch(
        db, std::string("select ") + MESSAGE_COLUMNS + " from messages where messages.id = ?1");
    const double token_count = static_cast<double>(tokens.size());
    for (const auto& [timestamp, id] : order) {
        if (static_cast<std::int64_t>(candidates.size()) >= row_limit) break;
        fetch.reset();
        fetch.bind(1, id);
        if (!fetch.step()) continue;
        store::MessageRow row = read_message_row(fetch);
        const std::string matching = unicode::matching_text(row.title, row.cwd, row.text);
        std::vector<std::string> matched = match_terms(tokens, matching, FuzzyMatch::On, TextRules::Unicode);
        if (2 * matched.size() < tokens.size()) continue;
        MessageCandidate candidate;
        candidate.score = FUZZY_BASE_SCORE +
                          FUZZY_SHARE_WEIGHT * (static_cast<double>(matched.size()) / token_count) +
                          message_boosts(tokens, row, matching, clock, TextRules::Unicode);
        candidate.found_words = found_words(matched, matching, row.text, TextRules::Unicode);
        candidate.snippet = make_marked_snippet(row.text, candidate.found_words, 90, TextRules::Unicode);
        candidate.stage = STAGE_FUZZY;
        candidate.matched_terms = std::move(matched);
        candidate.row = std::move(row);
        candidates.push_back(std::move(candidate));
    }
    return candidates;
}

}  // namespace wendlow::search

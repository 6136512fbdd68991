// The typo-tolerant stage of a query of non-ASCII text. The word index holds
// the words of the ASCII rules only, so the rows that may pass come from the
// full-text index's own vocabulary instead: every term that starts with a
// token's first character and that the token begins or is a typo of. A
// vocabulary term is a folded word, and the row test (match_terms on folded
// text) needs every token it accepts to begin a word or be a typo of one,
// save for a token found inside a word, which this stage leaves to the
// full-text stages' prefixes.
//
// The candidates go newest first, as the plain typo scan reads its rows:
// few are sorted by their times, read by id; many are taken in the order of
// the timestamp index, skipping the other rows, which stops early because
// candidates are then dense (a common word's typo names tens of thousands).

#include <algorithm>
#include <set>

#include "search/found_words.hpp"
#include "search/full_text_rows.hpp"
#include "search/fuzzy_row_order.hpp"
#include "search/session_search.hpp"
#include "search/text_fold.hpp"
#include "store/index_tables.hpp"
#include "store/message_words.hpp"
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

// The rows that hold one of `terms`, ascending.
std::vector<std::int64_t> rows_holding(sqlite::Database& db, const std::set<std::string>& terms) {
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
    return {ids.begin(), ids.end()};
}

// Reads a candidate row under the search's filters, tests it on folded text
// and keeps it when at least half of the tokens match.
class FoldedRowJudge {
public:
    FoldedRowJudge(sqlite::Database& db, const std::vector<std::string>& tokens, const MessageFilter& source,
                   std::string_view cwd_prefix, const RecencyClock& clock)
        : tokens_(tokens),
          clock_(clock),
          fetch_(db, std::string("select ") + MESSAGE_COLUMNS + " from messages where messages.id = ?1" +
                         filter_sql(source, cwd_prefix, 2)) {
        bind_filters(fetch_, source, cwd_prefix, 2);
    }

    // Appends the row's candidate when it passes; false once `limit` are collected.
    bool judge(std::int64_t id, std::vector<MessageCandidate>& out, std::int64_t limit) {
        if (static_cast<std::int64_t>(out.size()) >= limit) return false;
        fetch_.rewind();
        fetch_.bind(1, id);
        if (fetch_.step()) {
            store::MessageRow row = read_message_row(fetch_);
            fetch_.rewind();
            const std::string matching = unicode::matching_text(row.title, row.cwd, row.text);
            std::vector<std::string> matched =
                match_terms(tokens_, matching, FuzzyMatch::On, TextRules::Unicode);
            if (2 * matched.size() >= tokens_.size()) {
                const double token_count = static_cast<double>(tokens_.size());
                MessageCandidate candidate;
                candidate.score = FUZZY_BASE_SCORE +
                                  FUZZY_SHARE_WEIGHT * (static_cast<double>(matched.size()) / token_count) +
                                  message_boosts(tokens_, row, matching, clock_, TextRules::Unicode);
                candidate.found_words = found_words(matched, matching, row.text, TextRules::Unicode);
                candidate.snippet =
                    make_marked_snippet(row.text, candidate.found_words, 90, TextRules::Unicode);
                candidate.stage = STAGE_FUZZY;
                candidate.matched_terms = std::move(matched);
                candidate.row = std::move(row);
                out.push_back(std::move(candidate));
            }
        }
        fetch_.rewind();
        return static_cast<std::int64_t>(out.size()) < limit;
    }

private:
    const std::vector<std::string>& tokens_;
    const RecencyClock& clock_;
    sqlite::Statement fetch_;
};

// The candidates' times read by id, then sorted: a read per candidate.
void visit_by_times(sqlite::Database& db, const std::vector<std::int64_t>& ids, const MessageFilter& source,
                    std::string_view cwd_prefix, const RowVisitor& visit) {
    std::string id_list = "[";
    for (std::int64_t id : ids) {
        if (id_list.size() > 1) id_list += ',';
        id_list += std::to_string(id);
    }
    id_list += ']';
    sqlite::Statement times(db,
                            "select messages.id, messages.timestamp from messages where messages.id in "
                            "(select value from json_each(?1))" +
                                filter_sql(source, cwd_prefix, 2));
    times.bind(1, std::string_view(id_list));
    bind_filters(times, source, cwd_prefix, 2);
    std::vector<Dated> order;
    while (times.step()) order.push_back({times.integer(0), times.text(1)});
    times.reset();
    std::sort(order.begin(), order.end(), newer_first);
    for (const Dated& row : order) {
        if (!visit(row.id)) return;
    }
}

// Whether walking the timestamp index costs less than reading each
// candidate's time: a step of the walk costs about a thirtieth of a read by
// id, and the walk stops once `row_limit` rows passed, which, rows passing
// evenly, comes after table × row_limit ÷ candidates steps.
bool walk_costs_less(std::int64_t candidates, std::int64_t table, std::int64_t row_limit) {
    constexpr double STEPS_PER_READ = 30;
    const auto n = static_cast<double>(candidates);
    const auto steps =
        std::min(static_cast<double>(table),
                 static_cast<double>(table) * static_cast<double>(row_limit) / std::max(n, 1.0));
    return steps < STEPS_PER_READ * n;
}

}  // namespace

std::vector<MessageCandidate> folded_fuzzy_message_candidates(
    sqlite::Database& db, const std::vector<std::string>& tokens, const MessageFilter& source,
    std::string_view cwd_prefix, std::int64_t row_limit, const RecencyClock& clock, FuzzyRowOrder order) {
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
    const std::vector<std::int64_t> ids = rows_holding(db, terms);

    if (order == FuzzyRowOrder::SourceTimestampIndex) order = FuzzyRowOrder::Auto;
    if (order != FuzzyRowOrder::Sorted && !store::has_timestamp_index(db)) order = FuzzyRowOrder::Sorted;
    if (order == FuzzyRowOrder::Auto) {
        // Under a filter the walk would read rows the filter then refuses.
        const bool walk = source.empty() && cwd_prefix.empty() &&
                          walk_costs_less(static_cast<std::int64_t>(ids.size()),
                                          store::message_id_span(db).high + 1, row_limit);
        order = walk ? FuzzyRowOrder::TimestampIndex : FuzzyRowOrder::Sorted;
    }
    FoldedRowJudge judge(db, tokens, source, cwd_prefix, clock);
    if (order != FuzzyRowOrder::TimestampIndex) {
        // Times first, then whole rows newest first only until enough pass: a
        // common word's typo may name tens of thousands of rows.
        visit_by_times(db, ids, source, cwd_prefix,
                       [&](std::int64_t id) { return judge.judge(id, candidates, row_limit); });
        return candidates;
    }
    // The same order from the index of every row's time, skipping the rows
    // that are not candidates, until enough passed or none is left.
    std::size_t visited = 0;
    sqlite::Statement walk = timestamp_walk(db);
    visit_walked(
        walk, [&ids](std::int64_t id) { return std::binary_search(ids.begin(), ids.end(), id); },
        [&](std::int64_t id) { return judge.judge(id, candidates, row_limit) && ++visited < ids.size(); });
    return candidates;
}

}  // namespace wendlow::search

// bm25 ranking from the term index; see the header for why.

#include "search/term_index_ranking.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <queue>
#include <string>

#include "search/bm25_score.hpp"
#include "sqlite/fts5_api.hpp"
#include "store/term_index.hpp"

namespace wendlow::search {

namespace {

// term_index_count(messages_fts): how often the query's one phrase occurs in
// the row, as bm25 counts it.
void term_count(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* context, int, sqlite3_value**) {
    int count = 0;
    const int rc = api->xInstCount(fts, &count);
    if (rc != SQLITE_OK) {
        sqlite3_result_error_code(context, rc);
        return;
    }
    sqlite3_result_int(context, count);
}

// term_index_totals(messages_fts): "<rows> <tokens>", the row count and the
// total of all row lengths that bm25 divides into its average length.
void index_totals(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* context, int,
                  sqlite3_value**) {
    sqlite3_int64 rows = 0;
    sqlite3_int64 tokens = 0;
    int rc = api->xRowCount(fts, &rows);
    if (rc == SQLITE_OK) rc = api->xColumnTotalSize(fts, -1, &tokens);
    if (rc != SQLITE_OK) {
        sqlite3_result_error_code(context, rc);
        return;
    }
    const std::string text = std::to_string(rows) + " " + std::to_string(tokens);
    sqlite3_result_text(context, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

void register_functions(sqlite::Database& db) {
    sqlite3_stmt* probe = nullptr;
    const int known = sqlite3_prepare_v2(
        db.handle(), "select term_index_totals(messages_fts) from messages_fts where 0", -1, &probe, nullptr);
    sqlite3_finalize(probe);
    if (known == SQLITE_OK) return;
    fts5_api* api = sqlite::fts5_api_of(db);
    int rc = api->xCreateFunction(api, "term_index_count", nullptr, term_count, nullptr);
    if (rc == SQLITE_OK) rc = api->xCreateFunction(api, "term_index_totals", nullptr, index_totals, nullptr);
    if (rc != SQLITE_OK) throw sqlite::DatabaseError(rc, "could not register the term index functions");
}

bool is_plain_term(std::string_view word) {
    return !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    });
}

// One distinct term's rows in ascending id order: from the term index when it
// lists the term, else read from FTS5 at once (a rare term holds few rows).
struct TermRows {
    std::optional<store::TermRowCursor> cursor;
    std::vector<store::TermRow> read;
    std::size_t next_read = 0;
    std::int64_t hits = 0;
    store::TermRow current;
    bool valid = false;

    void advance() {
        if (cursor) {
            valid = cursor->next(current);
        } else {
            valid = next_read < read.size();
            if (valid) current = read[next_read++];
        }
    }
};

}  // namespace

std::optional<PlainTermQuery> parse_plain_term_query(std::string_view fts_query) {
    PlainTermQuery query;
    std::string_view rest = fts_query;
    std::optional<bool> any;
    while (true) {
        const std::size_t space = rest.find(' ');
        const std::string_view word = rest.substr(0, space);
        if (!is_plain_term(word)) return std::nullopt;
        query.terms.emplace_back(word);
        if (space == std::string_view::npos) break;
        rest.remove_prefix(space + 1);
        const std::size_t next = rest.find(' ');
        if (next == std::string_view::npos) return std::nullopt;
        const std::string_view op = rest.substr(0, next);
        const bool is_or = op == "OR";
        if (!is_or && op != "AND") return std::nullopt;
        if (any && *any != is_or) return std::nullopt;
        any = is_or;
        rest.remove_prefix(next + 1);
    }
    query.any = any.value_or(false);
    return query;
}

std::optional<TermIndexRanking> rank_from_term_index(sqlite::Database& db, const PlainTermQuery& query,
                                                     std::int64_t keep) {
    if (query.terms.empty() || keep <= 0 || !store::term_index_is_current(db)) return std::nullopt;
    register_functions(db);

    // The distinct terms, and for each phrase which of them it is.
    std::vector<std::string> distinct;
    std::vector<std::size_t> phrase_term;
    for (const std::string& term : query.terms) {
        auto it = std::find(distinct.begin(), distinct.end(), term);
        if (it == distinct.end()) it = distinct.insert(distinct.end(), term);
        phrase_term.push_back(static_cast<std::size_t>(it - distinct.begin()));
    }
    std::vector<TermRows> terms(distinct.size());
    std::optional<std::string> counted_term;
    for (std::size_t t = 0; t < distinct.size(); ++t) {
        if (const std::optional<std::int64_t> listed = store::listed_term_rows(db, distinct[t])) {
            terms[t].cursor.emplace(db, distinct[t]);
            terms[t].hits = *listed;
        } else {
            sqlite::Statement rows(
                db, "select rowid, term_index_count(messages_fts) from messages_fts where messages_fts match ?1");
            rows.bind(1, std::string_view(distinct[t]));
            while (rows.step())
                terms[t].read.push_back({rows.integer(0), static_cast<std::uint32_t>(rows.integer(1))});
            terms[t].hits = static_cast<std::int64_t>(terms[t].read.size());
        }
        if (terms[t].hits > 0 && !counted_term) counted_term = distinct[t];
    }
    TermIndexRanking ranking;
    const bool some_missing =
        std::any_of(terms.begin(), terms.end(), [](const TermRows& t) { return t.hits == 0; });
    if (!counted_term || (!query.any && some_missing)) return ranking;

    // bm25's row count and average length, from FTS5 itself.
    std::int64_t rows = 0;
    std::int64_t tokens = 0;
    {
        sqlite::Statement totals(
            db, "select term_index_totals(messages_fts) from messages_fts where messages_fts match ?1 limit 1");
        totals.bind(1, std::string_view(*counted_term));
        if (!totals.step()) return std::nullopt;
        const std::string text = totals.text(0);
        const std::size_t space = text.find(' ');
        if (space == std::string::npos) return std::nullopt;
        rows = std::stoll(text.substr(0, space));
        tokens = std::stoll(text.substr(space + 1));
    }
    if (rows <= 0) return std::nullopt;
    const double average_length = static_cast<double>(tokens) / static_cast<double>(rows);
    std::vector<double> idf;
    for (std::size_t term : phrase_term)
        idf.push_back(bm25_idf(static_cast<double>(rows), static_cast<double>(terms[term].hits)));

    const store::RowLengths lengths = store::read_row_lengths(db);
    std::vector<double> frequency(phrase_term.size(), 0.0);
    std::vector<std::uint32_t> counts(terms.size(), 0);
    std::priority_queue<double, std::vector<double>, std::greater<>> best;
    const auto keep_size = static_cast<std::size_t>(keep);
    std::size_t compact_at = std::max<std::size_t>(256, 4 * keep_size);
    // Scores one row and keeps it while it can be among the best `keep`;
    // false when the row has no stored length.
    const auto score_row = [&](std::int64_t id) {
        const std::optional<std::uint32_t> length = lengths.of(id);
        if (!length) return false;
        for (std::size_t i = 0; i < phrase_term.size(); ++i)
            frequency[i] = static_cast<double>(counts[phrase_term[i]]);
        const double score = bm25_sum(idf, frequency, static_cast<double>(*length), average_length);
        ranking.scored += 1;
        if (best.size() < keep_size) {
            best.push(score);
        } else if (score > best.top()) {
            best.pop();
            best.push(score);
        } else if (score < best.top()) {
            return true;
        }
        ranking.rows.push_back({id, -1.0 * score});
        if (ranking.rows.size() >= compact_at && best.size() >= keep_size) {
            // Rows scored before the best `keep` rose past them are dropped
            // now and then, so that about `keep` rows are held, not all.
            const double lowest_kept = best.top();
            std::erase_if(ranking.rows, [lowest_kept](const TermIndexRank& r) { return -r.rank < lowest_kept; });
            compact_at = std::max(compact_at, 2 * ranking.rows.size());
        }
        return true;
    };
    for (TermRows& t : terms) t.advance();
    while (true) {
        // The next id held by any term.
        std::int64_t id = INT64_MAX;
        for (const TermRows& t : terms) {
            if (t.valid) id = std::min(id, t.current.id);
        }
        if (id == INT64_MAX) break;
        bool all = true;
        for (std::size_t k = 0; k < terms.size(); ++k) {
            TermRows& t = terms[k];
            if (t.valid && t.current.id == id) {
                counts[k] = t.current.count;
                t.advance();
            } else {
                counts[k] = 0;
                all = false;
            }
        }
        if ((query.any || all) && !score_row(id)) return std::nullopt;
        // Under AND, a term that has run out ends every match.
        if (!query.any && std::any_of(terms.begin(), terms.end(), [](const TermRows& t) { return !t.valid; }))
            break;
    }
    return ranking;
}

}  // namespace wendlow::search

// Full-text query rows in two passes; see FullTextReader in the header for why.

#include "search/full_text_rows.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "search/bounded_bm25.hpp"
#include "search/row_filter.hpp"
#include "search/session_search.hpp"
#include "search/term_index_ranking.hpp"

namespace wendlow::search {

const char* const MESSAGE_COLUMNS =
    "messages.id, messages.doc_key, messages.source, messages.thread_id, messages.message_id, messages.path, "
    "messages.line, messages.timestamp, messages.role, messages.cwd, messages.title, messages.text, "
    "messages.metadata_json";

namespace {

// The ranking statements bind their BoundedBm25 here, clear of the filters.
constexpr int BM25_STATE_PARAMETER = 20;

// With filters in SQL (when the term index cannot tell which rows pass them),
// the messages row of each match is read to test them. CROSS JOIN keeps the
// full-text index as the outer loop: given a plain join, SQLite walked the
// rows of the source from its index and ran the whole full-text query again
// for each of them, tens of seconds for a few thousand rows.
std::string rank_sql(const MessageFilter& source, std::string_view cwd_prefix) {
    const std::string rank = "bounded_bm25(messages_fts, ?" + std::to_string(BM25_STATE_PARAMETER) + ")";
    if (source.empty() && cwd_prefix.empty()) {
        return "select messages_fts.rowid, " + rank + " from messages_fts where messages_fts match ?1";
    }
    return "select messages_fts.rowid, " + rank +
           ", messages.timestamp from messages_fts "
           "cross join messages on messages.id = messages_fts.rowid where messages_fts match ?1" +
           filter_sql(source, cwd_prefix, 2);
}

// The same ranking, restricted to the row ids of a JSON array (?N after the
// filters). The "+" keeps the test a filter, so bm25 runs for those rows only.
std::string rank_among_sql(const MessageFilter& source, std::string_view cwd_prefix) {
    const int ids_parameter = 2 + filter_parameter_count(source, cwd_prefix);
    return rank_sql(source, cwd_prefix) + " and +messages_fts.rowid in (select value from json_each(?" +
           std::to_string(ids_parameter) + "))";
}

std::string ids_json(const std::vector<std::int64_t>& ids) {
    std::string json = "[";
    for (std::int64_t id : ids) {
        if (json.size() > 1) json += ',';
        json += std::to_string(id);
    }
    return json + "]";
}

// FTS5's bm25 (k1 = 1.2, b = 0.75) gives each phrase idf x tf(k1 + 1) / (tf +
// k1(1 - b + b D / avgdl)), which stays below idf x 2.2; idf = ln((N - n + 0.5)
// / (n + 0.5)), at least 1e-6, for N rows of which n hold the phrase. `rows`
// may exceed N (a larger N only raises the bound). A small margin covers
// floating-point rounding.
double phrase_score_bound(double rows, double hits) {
    if (hits <= 0.0) return 0.0;
    const double idf = std::max(std::log((rows - hits + 0.5) / (hits + 0.5)), 1e-6);
    return idf * 2.2 * (1.0 + 1e-9);
}

// An upper bound of the index's row count: the largest row id there is.
std::int64_t largest_row_id(sqlite::Database& db) {
    sqlite::Statement rows_bound(db,
                                 "select max(coalesce((select max(id) from messages), 0), "
                                 "coalesce((select max(id) from messages_fts_docsize), 0))");
    return rows_bound.step() ? rows_bound.integer(0) : 0;
}

// The ranking statements call bounded_bm25, which must be known before they
// are prepared.
sqlite::Database& with_bounded_bm25(sqlite::Database& db) {
    register_bounded_bm25(db);
    return db;
}

// The kept rows' snippets come from a small full-text table of those rows
// alone, in the connection's private temp schema. FTS5's snippet of a row
// depends only on the query's phrases and on the row's own text and tokens
// (both tables use FTS5's default tokenizer), so it is the same there as in
// the index; reaching those rows in the index
// instead means walking every match of the query (most of a second for a
// common word at a million rows) or setting the query up again for each row.
// The table's content is a plain temp table, so clearing it costs nothing.
sqlite::Database& with_snippet_tables(sqlite::Database& db) {
    db.exec(
        "CREATE TEMP TABLE IF NOT EXISTS wendlow_snippet_source (id INTEGER PRIMARY KEY, text, title, cwd, "
        "source, role);"
        "CREATE VIRTUAL TABLE IF NOT EXISTS temp.wendlow_snippet_rows USING fts5(text, title, cwd, source, "
        "role, "
        "content='wendlow_snippet_source', content_rowid='id');");
    return db;
}

std::string snippets_sql(int snippet_tokens) {
    return "select rowid, snippet(wendlow_snippet_rows, 0, '[', ']', '...', " +
           std::to_string(snippet_tokens) +
           ") from temp.wendlow_snippet_rows where wendlow_snippet_rows match ?1";
}

}  // namespace

store::MessageRow read_message_row(const sqlite::Statement& st) {
    store::MessageRow row;
    row.id = st.integer(0);
    row.doc_key = st.text(1);
    row.source = st.text(2);
    row.thread_id = st.text(3);
    row.message_id = st.text(4);
    row.path = st.text(5);
    row.line = st.integer(6);
    row.timestamp = st.text(7);
    row.role = st.text(8);
    row.cwd = st.text(9);
    row.title = st.text(10);
    row.text = st.text(11);
    row.metadata_json = st.text(12);
    return row;
}

namespace {

std::string parameter_list(int& parameter, std::size_t count) {
    std::string list = "(";
    for (std::size_t i = 0; i < count; ++i) list += (i ? ", ?" : "?") + std::to_string(parameter++);
    return list + ")";
}

// A stored timestamp in whole seconds since the epoch against one edge of the
// window: ISO text through SQLite's own reading of it (offsets included), or
// when that fails, of the same text with its fields zero-padded
// ("2024-1-5T9:05Z"); digits alone as seconds or, past eleven of them,
// milliseconds. Anything else is NULL, so no window holds it. Text with a
// dash after its year is asked first: it holds a non-digit, so it takes the
// same branch, and the pattern that tells the other texts costs more than
// reading the time.
std::string window_sql(const char* comparison, int& parameter) {
    const std::string iso =
        "coalesce(unixepoch(messages.timestamp), unixepoch(padded_time(messages.timestamp)))";
    return " and (case when substr(messages.timestamp, 5, 1) = '-' then " + iso +
           " when messages.timestamp glob '*[^0-9]*' then " + iso +
           " when messages.timestamp <> '' then cast(messages.timestamp as integer) / (case when "
           "length(messages.timestamp) > 11 then 1000 else 1 end) end) " +
           comparison + " ?" + std::to_string(parameter++);
}

}  // namespace

std::string filter_sql(const MessageFilter& source, std::string_view cwd_prefix, int first_parameter) {
    std::string sql;
    int parameter = first_parameter;
    if (source.sources.size() == 1) sql += " and messages.source = ?" + std::to_string(parameter++);
    if (source.sources.size() > 1)
        sql += " and messages.source in " + parameter_list(parameter, source.sources.size());
    if (!source.not_sources.empty())
        sql += " and messages.source not in " + parameter_list(parameter, source.not_sources.size());
    if (!cwd_prefix.empty()) {
        sql += " and (messages.cwd = ?" + std::to_string(parameter) + " or messages.cwd like ?" +
               std::to_string(parameter + 1) + " escape '\\')";
        parameter += 2;
    }
    if (!source.role.empty()) sql += " and messages.role = ?" + std::to_string(parameter++);
    if (source.since) sql += window_sql(">=", parameter);
    if (source.until) sql += window_sql("<", parameter);
    return sql;
}

int filter_parameter_count(const MessageFilter& source, std::string_view cwd_prefix) {
    return static_cast<int>(source.sources.size() + source.not_sources.size()) +
           (cwd_prefix.empty() ? 0 : 2) + (source.role.empty() ? 0 : 1) + (source.since ? 1 : 0) +
           (source.until ? 1 : 0);
}

void bind_filters(sqlite::Statement& st, const MessageFilter& source, std::string_view cwd_prefix,
                  int first_parameter) {
    int parameter = first_parameter;
    for (const std::string& name : source.sources) st.bind(parameter++, std::string_view(name));
    for (const std::string& name : source.not_sources) st.bind(parameter++, std::string_view(name));
    if (!cwd_prefix.empty()) {
        const auto [exact, pattern] = cwd_filter_values(cwd_prefix);
        st.bind(parameter, std::string_view(exact));
        st.bind(parameter + 1, std::string_view(pattern));
        parameter += 2;
    }
    if (!source.role.empty()) st.bind(parameter++, std::string_view(source.role));
    for (const std::optional<std::int64_t>& edge : {source.since, source.until}) {
        if (edge) st.bind(parameter++, *edge);
    }
}

FullTextReader::FullTextReader(sqlite::Database& db, const MessageFilter& source, std::string_view cwd_prefix,
                               int snippet_tokens)
    : db_(with_bounded_bm25(db)),
      filter_(source.empty() && cwd_prefix.empty() ? nullptr
                                                   : RowFilter::from_term_index(db, source, cwd_prefix)),
      // Filters the row groups cannot answer are tested in SQL.
      source_(filter_ ? MessageFilter() : source),
      cwd_prefix_(filter_ ? std::string_view() : cwd_prefix),
      filtered_(!source_.empty() || !cwd_prefix_.empty()),
      rank_(db, rank_sql(source_, cwd_prefix_)),
      rank_among_(db, rank_among_sql(source_, cwd_prefix_)),
      fill_snippet_rows_(with_snippet_tables(db),
                         "INSERT INTO temp.wendlow_snippet_source (id, text, title, cwd, source, role) "
                         "SELECT id, text, title, cwd, source, role FROM messages "
                         "WHERE id IN (SELECT value FROM json_each(?1))"),
      fetch_snippets_(db, snippets_sql(snippet_tokens)),
      fetch_rows_(db, std::string("select ") + MESSAGE_COLUMNS +
                          " from messages where messages.id in (select value from json_each(?1))") {
    if (!filtered_) timestamp_.emplace(db_, "select timestamp from messages where id = ?1");
}

std::vector<FullTextReader::Ranked> FullTextReader::read_ranks(sqlite::Statement& statement,
                                                               std::int64_t keep) {
    BoundedBm25 bm25(keep);
    bm25.known_hits = &phrase_hits_;
    bm25.filter = filter_.get();
    statement.bind_pointer(BM25_STATE_PARAMETER, &bm25, BOUNDED_BM25_STATE);
    std::vector<Ranked> ranked;
    // Rows scored before the best `keep` rose past them are dropped now and
    // then, so a common word holds about `keep` rows here, not all it matches.
    std::size_t compact_at = static_cast<std::size_t>(std::max<std::int64_t>(256, 4 * keep));
    while (statement.step()) {
        // NULL: a row that cannot be among the best `keep`.
        if (statement.is_null(1)) continue;
        ranked.push_back(
            {statement.integer(0), statement.real(1), filtered_ ? statement.text(2) : std::string()});
        if (ranked.size() >= compact_at && keep > 0 && static_cast<std::int64_t>(bm25.best.size()) >= keep) {
            // bm25 is the opposite of the score; a row scoring below the
            // lowest of the best `keep` so far can never be kept.
            const double lowest_kept = bm25.best.top();
            std::erase_if(ranked, [lowest_kept](const Ranked& r) { return -r.rank < lowest_kept; });
            compact_at = std::max(compact_at, 2 * ranked.size());
        }
    }
    statement.reset();
    rows_scored_ += bm25.scored;
    return ranked;
}

std::vector<FullTextReader::Ranked> FullTextReader::rank_every_match(const std::string& fts_query,
                                                                     std::int64_t keep) {
    rank_.reset();
    rank_.bind(1, std::string_view(fts_query));
    bind_filters(rank_, source_, cwd_prefix_, 2);
    return read_ranks(rank_, keep);
}

std::vector<FullTextReader::Ranked> FullTextReader::rank_among(const std::string& fts_query,
                                                               const std::string& ids, std::int64_t keep) {
    rank_among_.reset();
    rank_among_.bind(1, std::string_view(fts_query));
    bind_filters(rank_among_, source_, cwd_prefix_, 2);
    rank_among_.bind(2 + filter_parameter_count(source_, cwd_prefix_), std::string_view(ids));
    return read_ranks(rank_among_, keep);
}

std::int64_t FullTextReader::count_matches(const std::string& fts_query, std::int64_t enough) {
    // Whether a single prefix is found at all, from the terms themselves: FTS5
    // would first merge the rows of every term with the prefix (a word in most
    // rows' role column costs tens of milliseconds). A prefix with an
    // underscore is a phrase of several tokens to FTS5, left to it.
    if (enough == 1) {
        const std::optional<TermIndexQuery> parsed = parse_term_index_query(fts_query);
        if (parsed && parsed->phrases.size() == 1 && parsed->phrases[0].prefix &&
            parsed->phrases[0].text.find('_') == std::string::npos)
            return prefix_found(db_, parsed->phrases[0].text) ? 1 : 0;
    }
    sqlite::Statement count(
        db_, "select count(*) from (select 1 from messages_fts where messages_fts match ?1 limit ?2)");
    count.bind(1, std::string_view(fts_query));
    count.bind(2, enough);
    return count.step() ? count.integer(0) : 0;
}

std::optional<std::vector<FullTextReader::Ranked>> FullTextReader::rank_pruned(
    const std::string& fts_query, const std::vector<std::string>& or_terms, std::int64_t limit) {
    if (limit <= 0) return std::nullopt;
    struct Term {
        std::string text;
        std::int64_t hits = 0;
        double bound = 0.0;  // for all its occurrences in the query
        int occurrences = 0;
    };
    std::vector<Term> terms;
    std::unordered_map<std::string_view, std::size_t> term_at;
    for (const std::string& text : or_terms) {
        const auto [it, fresh] = term_at.try_emplace(text, terms.size());
        if (fresh) terms.push_back({text});
        terms[it->second].occurrences += 1;
    }
    if (terms.size() < 2) return std::nullopt;

    const std::int64_t row_ids = largest_row_id(db_);
    const double rows = static_cast<double>(row_ids);
    // A term held by half the rows or more has bm25's lowest idf, whatever
    // its exact count, so counting stops there (for the bound as for bm25).
    const std::int64_t half_the_rows = std::max<std::int64_t>(1, (row_ids + 1) / 2);
    std::int64_t total_hits = 0;
    for (Term& t : terms) {
        t.hits = count_matches(t.text, half_the_rows);
        t.bound = t.occurrences * phrase_score_bound(rows, static_cast<double>(t.hits));
        total_hits += t.hits;
    }
    // The query's phrases are its terms in order, so bm25 need not count them
    // again; a term of underscores alone would make no phrase and shift them.
    const bool one_phrase_each = std::all_of(or_terms.begin(), or_terms.end(), [](const std::string& text) {
        return text.find_first_not_of('_') != std::string::npos;
    });
    phrase_hits_.clear();
    for (const std::string& text : one_phrase_each ? or_terms : std::vector<std::string>{})
        phrase_hits_.push_back(terms[term_at.at(text)].hits);
    std::sort(terms.begin(), terms.end(), [](const Term& a, const Term& b) { return a.hits < b.hits; });

    // The rarest terms first; each attempt ranks the rows that hold any of
    // them and checks that the rest cannot compete. An attempt still walks
    // every match of the query to pick those rows out, so once the rarer terms
    // hold more than an eighth of all the terms' rows, ranking that many on top
    // costs more than ranking every match at once (measured on common words at
    // a million rows: a limit of a half made such queries twice as slow).
    std::int64_t rare_hits = 0;
    int attempts = 0;
    for (std::size_t split = 1; split < terms.size() && attempts < 2; ++split) {
        rare_hits += terms[split - 1].hits;
        if (rare_hits < limit) continue;
        if (rare_hits * 8 > total_hits) break;
        ++attempts;
        double common_bound = 0.0;
        for (std::size_t j = split; j < terms.size(); ++j) common_bound += terms[j].bound;

        std::string rare_query;
        for (std::size_t j = 0; j < split; ++j) rare_query += (j ? " OR " : "") + terms[j].text;
        sqlite::Statement rare_rows(db_, "select rowid from messages_fts where messages_fts match ?1");
        rare_rows.bind(1, std::string_view(rare_query));
        std::vector<std::int64_t> ids;
        while (rare_rows.step()) ids.push_back(rare_rows.integer(0));

        std::vector<Ranked> ranked = rank_among(fts_query, ids_json(ids), limit);
        if (static_cast<std::int64_t>(ranked.size()) < limit) continue;
        const auto nth = ranked.begin() + (limit - 1);
        std::nth_element(ranked.begin(), nth, ranked.end(),
                         [](const Ranked& a, const Ranked& b) { return a.rank < b.rank; });
        // bm25 is negative: the score is its opposite.
        if (-nth->rank > common_bound) return ranked;
    }
    return std::nullopt;
}

void FullTextReader::count_repeated_phrases(const std::string& fts_query) {
    // Only the stage queries' own form: terms (with "*" or not) joined by one
    // operator; each term must make exactly one phrase, or the phrases would be
    // numbered differently from the terms.
    std::vector<std::string_view> terms;
    std::string_view rest = fts_query;
    for (std::size_t word = 0; !rest.empty(); ++word) {
        const std::size_t space = rest.find(' ');
        const std::string_view piece = rest.substr(0, space);
        rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
        if (word % 2 == 1) {
            if (piece != "AND" && piece != "OR") return;
            continue;
        }
        const std::string_view bare = piece.ends_with('*') ? piece.substr(0, piece.size() - 1) : piece;
        const auto letter_or_digit = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
        if (!std::all_of(bare.begin(), bare.end(), [&](char c) { return letter_or_digit(c) || c == '_'; }) ||
            !std::any_of(bare.begin(), bare.end(), letter_or_digit))
            return;
        terms.push_back(piece);
    }
    std::unordered_map<std::string_view, std::int64_t> hits;
    for (std::string_view term : terms) hits.try_emplace(term, -1);
    if (hits.size() == terms.size()) return;  // no repeats: bm25 counts them as before

    // bm25 counts each phrase's rows up to half the index, where its idf
    // reaches the floor.
    const std::int64_t row_ids = largest_row_id(db_);
    const std::int64_t half_the_rows = std::max<std::int64_t>(1, (row_ids + 1) / 2);
    for (auto& [term, count] : hits) count = count_matches(std::string(term), half_the_rows);
    for (std::string_view term : terms) phrase_hits_.push_back(hits.at(term));
}

std::optional<std::vector<FullTextReader::Ranked>> FullTextReader::rank_from_index(
    const std::string& fts_query, std::int64_t limit) {
    const std::optional<TermIndexQuery> parsed = parse_term_index_query(fts_query);
    if (!parsed) return std::nullopt;
    std::optional<TermIndexRanking> ranking = rank_from_term_index(db_, *parsed, limit, filter_.get());
    if (!ranking) return std::nullopt;
    rows_scored_ += ranking->scored;
    ranked_from_term_index_ += 1;
    std::vector<Ranked> ranked;
    ranked.reserve(ranking->rows.size());
    for (const TermIndexRank& r : ranking->rows) ranked.push_back({r.id, r.rank, std::string()});
    return ranked;
}

void FullTextReader::clear_snippet_rows() {
    db_.exec(
        "INSERT INTO temp.wendlow_snippet_rows (wendlow_snippet_rows) VALUES ('delete-all'); "
        "DELETE FROM temp.wendlow_snippet_source;");
}

std::unordered_map<std::int64_t, std::string> FullTextReader::snippets(const std::string& fts_query,
                                                                       const std::vector<std::int64_t>& ids) {
    std::unordered_map<std::int64_t, std::string> found;
    if (ids.empty()) return found;
    found.reserve(ids.size());
    clear_snippet_rows();
    fill_snippet_rows_.bind(1, std::string_view(ids_json(ids))).run();
    fill_snippet_rows_.reset();
    db_.exec("INSERT INTO temp.wendlow_snippet_rows (wendlow_snippet_rows) VALUES ('rebuild')");
    fetch_snippets_.reset();
    fetch_snippets_.bind(1, std::string_view(fts_query));
    while (fetch_snippets_.step()) {
        found.emplace(fetch_snippets_.integer(0),
                      fetch_snippets_.is_null(1) ? std::string() : fetch_snippets_.text(1));
    }
    fetch_snippets_.reset();
    clear_snippet_rows();
    return found;
}

std::vector<FullTextReader::Row> FullTextReader::rows(const std::string& fts_query, std::int64_t limit,
                                                      const std::vector<std::string>& or_terms,
                                                      Snippets snippets_when) {
    std::optional<std::vector<Ranked>> shortcut;
    phrase_hits_.clear();
    if (filter_ && filter_->passes_none()) return {};
    if (!filtered_ && limit > 0) shortcut = rank_from_index(fts_query, limit);
    if (!shortcut && or_terms.size() >= 2) shortcut = rank_pruned(fts_query, or_terms, limit);
    if (!shortcut && phrase_hits_.empty()) count_repeated_phrases(fts_query);
    std::vector<Ranked> ranked = shortcut ? std::move(*shortcut) : rank_every_match(fts_query, limit);

    if (limit >= 0 && static_cast<std::int64_t>(ranked.size()) > limit) {
        if (limit == 0) return {};
        // Keep the best `limit` ranks and every row tied with the last of them:
        // the timestamp decides among those.
        const auto nth = ranked.begin() + (limit - 1);
        std::nth_element(ranked.begin(), nth, ranked.end(),
                         [](const Ranked& a, const Ranked& b) { return a.rank < b.rank; });
        const double cut = nth->rank;
        ranked.erase(std::partition(nth + 1, ranked.end(), [cut](const Ranked& r) { return r.rank == cut; }),
                     ranked.end());
    }
    if (timestamp_) {
        // The timestamp orders only rows of equal rank: those alone are
        // looked up (a row ranked alone is placed by its rank whatever its
        // timestamp).
        std::sort(ranked.begin(), ranked.end(),
                  [](const Ranked& a, const Ranked& b) { return a.rank < b.rank; });
        for (std::size_t i = 0; i < ranked.size(); ++i) {
            const bool tied = (i > 0 && !(ranked[i - 1].rank < ranked[i].rank)) ||
                              (i + 1 < ranked.size() && !(ranked[i].rank < ranked[i + 1].rank));
            if (!tied) continue;
            timestamp_->reset();
            timestamp_->bind(1, ranked[i].id);
            if (timestamp_->step()) ranked[i].timestamp = timestamp_->text(0);
        }
        timestamp_->reset();
    }
    std::sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
        if (a.rank != b.rank) return a.rank < b.rank;
        if (a.timestamp != b.timestamp) return a.timestamp > b.timestamp;
        return a.id < b.id;
    });
    if (limit >= 0 && static_cast<std::int64_t>(ranked.size()) > limit)
        ranked.resize(static_cast<std::size_t>(limit));

    std::vector<std::int64_t> kept;
    kept.reserve(ranked.size());
    for (const Ranked& r : ranked) kept.push_back(r.id);
    std::unordered_map<std::int64_t, Row> fetched;
    fetched.reserve(ranked.size());
    fetch_rows_.reset();
    fetch_rows_.bind(1, std::string_view(ids_json(kept)));
    while (fetch_rows_.step()) {
        Row row;
        row.row = read_message_row(fetch_rows_);
        const std::int64_t id = row.row.id;
        fetched.emplace(id, std::move(row));
    }
    fetch_rows_.reset();
    if (snippets_when == Snippets::Now) {
        std::unordered_map<std::int64_t, std::string> found = snippets(fts_query, kept);
        // A row that no longer matches (never so in an index kept in step)
        // is left out, as the single statement would leave it out.
        std::erase_if(fetched, [&found](const auto& entry) { return !found.contains(entry.first); });
        for (auto& [id, row] : fetched) row.snippet = std::move(found[id]);
    }
    std::vector<Row> rows;
    rows.reserve(ranked.size());
    for (const Ranked& r : ranked) {
        auto it = fetched.find(r.id);
        if (it == fetched.end()) continue;
        it->second.rank = r.rank;
        rows.push_back(std::move(it->second));
    }
    return rows;
}

}  // namespace wendlow::search

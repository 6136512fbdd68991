// bm25 ranking from the term index; see the header for why.

#include "search/term_index_ranking.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <queue>
#include <string>
#include <type_traits>
#include <unordered_map>

#include "search/bm25_score.hpp"
#include "search/term_index_phrases.hpp"
#include "sqlite/fts5_api.hpp"
#include "store/index_tables.hpp"
#include "store/term_index.hpp"

namespace wendlow::search {

namespace {

// term_index_count(messages_fts): how often the query's one phrase occurs in
// the row, as bm25 counts it.
void term_count(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* context, int,
                sqlite3_value**) {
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

bool is_letter_or_digit(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// A word the tokenizer gives: letters, digits and underscores, with at least
// one letter or digit (underscores alone make no phrase in FTS5, which would
// number the query's phrases differently).
bool is_query_word(std::string_view word) {
    return std::all_of(word.begin(), word.end(), [](char c) { return is_letter_or_digit(c) || c == '_'; }) &&
           std::any_of(word.begin(), word.end(), is_letter_or_digit);
}

// Rows are ranked a window of ids at a time: every term's counts for the
// window sit side by side in small arrays, which keeps the pass over a million
// rows in the cache and its memory small however many terms there are.
constexpr std::int64_t WINDOW_IDS = 16384;

std::int64_t window_end(std::int64_t first) {
    return first > std::numeric_limits<std::int64_t>::max() - (WINDOW_IDS - 1)
               ? std::numeric_limits<std::int64_t>::max()
               : first + WINDOW_IDS - 1;
}

}  // namespace

std::optional<TermIndexQuery> parse_term_index_query(std::string_view fts_query) {
    TermIndexQuery query;
    std::string_view rest = fts_query;
    std::optional<bool> any;
    while (true) {
        const std::size_t space = rest.find(' ');
        std::string_view word = rest.substr(0, space);
        const bool prefix = word.ends_with('*');
        if (prefix) word.remove_suffix(1);
        if (!is_query_word(word)) return std::nullopt;
        query.phrases.push_back({std::string(word), prefix});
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

void register_term_index_functions(sqlite::Database& db) { register_functions(db); }

std::optional<TermIndexRanking> rank_from_term_index(sqlite::Database& db, const TermIndexQuery& query,
                                                     std::int64_t keep, RowFilter* filter) {
    if (query.phrases.empty() || keep <= 0 || !store::term_index_is_current(db)) return std::nullopt;
    register_functions(db);

    // The distinct phrases, and for each of the query's which of them it is.
    std::vector<std::size_t> phrase_term;
    // A map, not a search of the list per phrase: a long query has many.
    std::unordered_map<std::string, std::size_t> term_at;
    std::vector<PhraseRows> terms;
    for (const QueryPhrase& phrase : query.phrases) {
        const auto [it, fresh] = term_at.try_emplace(phrase.text + (phrase.prefix ? "*" : ""), terms.size());
        if (fresh) {
            std::optional<PhraseRows> rows = PhraseRows::open(db, phrase);
            if (!rows) return std::nullopt;
            terms.push_back(std::move(*rows));
        }
        phrase_term.push_back(it->second);
    }
    TermIndexRanking ranking;
    const auto first_found =
        std::find_if(terms.begin(), terms.end(), [](const PhraseRows& t) { return !t.empty(); });
    const bool some_missing =
        std::any_of(terms.begin(), terms.end(), [](const PhraseRows& t) { return t.empty(); });
    if (first_found == terms.end() || (!query.any && some_missing)) return ranking;

    // bm25's row count and average length, from FTS5 itself.
    std::int64_t rows = 0;
    std::int64_t tokens = 0;
    {
        sqlite::Statement totals(
            db,
            "select term_index_totals(messages_fts) from messages_fts where messages_fts match ?1 limit 1");
        totals.bind(1, std::string_view(first_found->some_term()));
        if (!totals.step()) return std::nullopt;
        const std::string text = totals.text(0);
        const std::size_t space = text.find(' ');
        if (space == std::string::npos) return std::nullopt;
        rows = std::stoll(text.substr(0, space));
        tokens = std::stoll(text.substr(space + 1));
    }
    if (rows <= 0) return std::nullopt;
    const double average_length = static_cast<double>(tokens) / static_cast<double>(rows);
    std::vector<std::int64_t> hits;
    for (PhraseRows& t : terms) hits.push_back(t.hits(rows));
    std::vector<double> idf;
    for (std::size_t term : phrase_term)
        idf.push_back(bm25_idf(static_cast<double>(rows), static_cast<double>(hits[term])));

    // A phrase's part of the score only grows as its count rises and as the
    // row gets shorter. So a table of each part's value for the count and
    // for the shortest length of the row's power-of-two length class bounds
    // the row's score; most rows of a common word are passed over on that
    // bound before their score is computed. The margin covers rounding.
    constexpr std::uint32_t BOUNDED_COUNTS = 16;
    constexpr int LENGTH_CLASSES = 33;
    const std::size_t phrases = phrase_term.size();
    const auto bound_at = [&](std::size_t phrase, std::uint32_t count, int length_class) {
        return (phrase * (BOUNDED_COUNTS + 1) + count) * LENGTH_CLASSES +
               static_cast<std::size_t>(length_class);
    };
    std::vector<double> part_bound(phrases * (BOUNDED_COUNTS + 1) * LENGTH_CLASSES);
    for (std::size_t i = 0; i < phrases; ++i) {
        for (std::uint32_t c = 0; c <= BOUNDED_COUNTS; ++c) {
            for (int k = 0; k < LENGTH_CLASSES; ++k) {
                const double shortest = k == 0 ? 0.0 : std::ldexp(1.0, k - 1);
                const double denominator = BM25_K1 * (1 - BM25_B + BM25_B * shortest / average_length);
                const double f = static_cast<double>(c);
                // Counts from BOUNDED_COUNTS on are bounded by the limit of
                // the part as the count grows.
                const double part = c == BOUNDED_COUNTS
                                        ? idf[i] * (BM25_K1 + 1.0)
                                        : idf[i] * ((f * (BM25_K1 + 1.0)) / (f + denominator));
                part_bound[bound_at(i, c, k)] = part * (1.0 + 1e-9);
            }
        }
    }

    store::RowLengthCursor lengths(db);
    std::vector<double> frequency(phrases, 0.0);
    const auto window = static_cast<std::size_t>(WINDOW_IDS);
    std::vector<std::uint32_t> counts(terms.size() * window, 0);
    std::vector<std::uint32_t> stored_lengths(window, 0);
    std::vector<std::uint8_t> passing(window, 1);
    std::vector<std::uint32_t> row_counts(terms.size(), 0);
    // The bound table summed per distinct term over the phrases that are it,
    // so that a row's bound takes one lookup a term.
    constexpr std::size_t CLASS_STRIDE = LENGTH_CLASSES;
    constexpr std::size_t TERM_STRIDE = (BOUNDED_COUNTS + 1) * CLASS_STRIDE;
    std::vector<double> term_bound(terms.size() * TERM_STRIDE, 0.0);
    for (std::size_t i = 0; i < phrases; ++i) {
        for (std::uint32_t c = 0; c <= BOUNDED_COUNTS; ++c) {
            for (int k = 0; k < LENGTH_CLASSES; ++k)
                term_bound[phrase_term[i] * TERM_STRIDE + c * CLASS_STRIDE + static_cast<std::size_t>(k)] +=
                    part_bound[bound_at(i, c, k)];
        }
    }
    std::priority_queue<double, std::vector<double>, std::greater<>> best;
    const auto keep_size = static_cast<std::size_t>(keep);
    std::size_t compact_at = std::max<std::size_t>(256, 4 * keep_size);
    // Whether `keep` scores are kept, and the lowest of them then.
    bool full = false;
    double lowest_kept = 0.0;
    // Under a filter, the rows that pass it, as runs of ids.
    std::vector<IdRun> runs;
    std::size_t run_at = 0;
    if (filter != nullptr) {
        runs = filter->passing_rows().runs;
        if (runs.empty()) return ranking;
    }
    // Windows start at the next row that can match: the lowest next row of
    // any term for OR, the highest of every term's next row for AND, and
    // under a filter the next row that passes it from there. Terms behind
    // the start skip to it, by their chunks' first ids where it lies past the
    // chunk at hand. So ids with no row of the terms, or none that passes,
    // are never visited, however far apart rows lie.
    const auto next_window = [&]() -> std::optional<std::int64_t> {
        while (true) {
            std::optional<std::int64_t> start;
            for (PhraseRows& t : terms) {
                std::int64_t id = 0;
                if (!t.peek_id(id)) {
                    if (query.any) continue;
                    return std::nullopt;
                }
                if (!start || (query.any ? id < *start : id > *start)) start = id;
            }
            if (!start) return std::nullopt;
            if (filter != nullptr) {
                while (run_at < runs.size() && runs[run_at].last < *start) ++run_at;
                if (run_at == runs.size()) return std::nullopt;
                start = std::max(*start, runs[run_at].first);
            }
            bool moved = false;
            for (PhraseRows& t : terms) {
                std::int64_t id = 0;
                if (t.peek_id(id) && id < *start) {
                    t.seek(*start);
                    moved = true;
                }
            }
            if (!moved) return start;
        }
    };
    for (std::optional<std::int64_t> start = next_window(); start; start = next_window()) {
        const std::int64_t first = *start;
        std::int64_t last = window_end(first);
        if (filter != nullptr) {
            // The window ends at the last row that passes within it; the runs
            // that meet it mark the rows that pass.
            std::size_t run = run_at;
            while (run + 1 < runs.size() && runs[run + 1].first <= last) ++run;
            last = std::min(last, runs[run].last);
            const auto at = [&](std::int64_t id) {
                return passing.begin() + static_cast<std::ptrdiff_t>(id - first);
            };
            std::fill(at(first), at(last) + 1, std::uint8_t{0});
            for (std::size_t r = run_at; r <= run; ++r)
                std::fill(at(std::max(first, runs[r].first)), at(std::min(last, runs[r].last)) + 1,
                          std::uint8_t{1});
        }
        const auto width = static_cast<std::size_t>(last - first) + 1;
        for (std::size_t k = 0; k < terms.size(); ++k) {
            std::fill_n(counts.data() + k * window, width, 0u);
            terms[k].take_counts(first, last, counts.data() + k * window);
        }
        lengths.fill(first, last, stored_lengths.data());
        // Plain pointers and sizes in locals: the loop runs for every id, and
        // the compiler cannot keep vector members in registers across it. For
        // up to five terms the count is a constant, so the loops over terms
        // unroll; false when a row has no stored length.
        const std::uint32_t* window_counts = counts.data();
        std::uint32_t* this_row = row_counts.data();
        const double* bounds = term_bound.data();
        const std::uint32_t* window_lengths = stored_lengths.data();
        const std::uint8_t* window_passing = passing.data();
        const bool any_term = query.any;
        const auto scan = [&](auto fixed_terms) {
            constexpr std::size_t FIXED = decltype(fixed_terms)::value;
            const std::size_t term_count = FIXED != 0 ? FIXED : terms.size();
            for (std::size_t at = 0; at < width; ++at) {
                bool any = false;
                bool all = true;
                for (std::size_t k = 0; k < term_count; ++k) {
                    const std::uint32_t c = window_counts[k * window + at];
                    this_row[k] = c;
                    any |= c != 0;
                    all &= c != 0;
                }
                if ((any_term ? !any : !all) || window_passing[at] == 0) continue;
                // A row the term index holds no length for: it does not
                // describe the index as it stands.
                if (window_lengths[at] == 0) return false;
                const std::uint32_t length = window_lengths[at] - 1;
                if (full) {
                    const auto length_class = static_cast<std::size_t>(std::bit_width(length));
                    double bound = 0.0;
                    for (std::size_t k = 0; k < term_count; ++k)
                        bound += bounds[k * TERM_STRIDE +
                                        std::min(this_row[k], BOUNDED_COUNTS) * CLASS_STRIDE + length_class];
                    if (bound < lowest_kept) continue;
                }
                for (std::size_t i = 0; i < phrases; ++i)
                    frequency[i] = static_cast<double>(this_row[phrase_term[i]]);
                const double score = bm25_sum(idf, frequency, static_cast<double>(length), average_length);
                ranking.scored += 1;
                if (!full) {
                    best.push(score);
                } else if (score > lowest_kept) {
                    best.pop();
                    best.push(score);
                } else if (score < lowest_kept) {
                    continue;
                }
                full = best.size() >= keep_size;
                if (full) lowest_kept = best.top();
                const std::int64_t id = first + static_cast<std::int64_t>(at);
                ranking.rows.push_back({id, -1.0 * score});
                if (ranking.rows.size() >= compact_at && full) {
                    // Rows scored before the best `keep` rose past them are
                    // dropped now and then, so that about `keep` rows are held.
                    const double lowest = lowest_kept;
                    std::erase_if(ranking.rows,
                                  [lowest](const TermIndexRank& r) { return -r.rank < lowest; });
                    compact_at = std::max(compact_at, 2 * ranking.rows.size());
                }
            }
            return true;
        };
        bool lengths_found = true;
        switch (terms.size()) {
            case 1:
                lengths_found = scan(std::integral_constant<std::size_t, 1>{});
                break;
            case 2:
                lengths_found = scan(std::integral_constant<std::size_t, 2>{});
                break;
            case 3:
                lengths_found = scan(std::integral_constant<std::size_t, 3>{});
                break;
            case 4:
                lengths_found = scan(std::integral_constant<std::size_t, 4>{});
                break;
            case 5:
                lengths_found = scan(std::integral_constant<std::size_t, 5>{});
                break;
            default:
                lengths_found = scan(std::integral_constant<std::size_t, 0>{});
                break;
        }
        if (!lengths_found) return std::nullopt;
    }
    return ranking;
}

}  // namespace wendlow::search

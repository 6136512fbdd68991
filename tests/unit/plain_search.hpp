/*
 * Runs the session search and its ranking the long way round, to give tests a result to compare
 * with. A query is split into tokens and goes through an exact, a prefix and an any-word stage;
 * messages gather from stage to stage and are grouped into sessions until a stage has enough, and
 * a typo search is the last resort. A separate SQL statement ranks single messages under the same
 * kind of source and folder filters. Results can be turned into one text, so that two lists are
 * compared at once, and a fixed clock keeps the scores from changing with the date.
 */
#pragma once
// The plain forms the search's shortcuts must equal: the single ranking
// statement of a full-text stage and the staged search with every stage's
// plain query, under the search's filters.

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "search/full_text_rows.hpp"
#include "search/session_search.hpp"
#include "sqlite/connection.hpp"

namespace wendlow::testing {

using Tokens = std::vector<std::string>;

// Every timestamp here is old, so no recency boost depends on the moment.
inline std::optional<double> fixed_epoch(const dates::CivilTime& t) {
    // Only the year counts, taken as 366 days, so this is no real epoch. It serves because the
    // clock below is on the same scale.
    return static_cast<double>(t.year) * 366.0 * 86400.0;
}
// The present is put at the year 3000, which makes a message from 2025 975 * 366 days old.
inline const search::RecencyClock OLD_CLOCK{3000.0 * 366.0 * 86400.0, &fixed_epoch};

// The staged search with every stage's plain query: no stage is skipped.
inline std::vector<models::SessionResult> plain_staged_search(sqlite::Database& db, const std::string& query,
                                                              std::int64_t limit,
                                                              const search::MessageFilter& source = {},
                                                              const std::string& cwd = "") {
    using namespace search;
    const Tokens tokens = tokenize_query(query);
    if (tokens.empty()) return {};
    // The limit counts sessions while the queries return messages, and many messages may fall into
    // one session. A limit of 10 reads up to 300 rows; a limit of 3 would give 90 and is raised to
    // 100.
    const std::int64_t row_limit = std::max<std::int64_t>(100, 30 * limit);
    struct Stage {
        const char* name;
        FtsOperator op;
        PrefixTerms prefix;
        double base;
    };
    const Stage stages[] = {{STAGE_EXACT, FtsOperator::And, PrefixTerms::No, EXACT_BASE_SCORE},
                            {STAGE_PREFIX, FtsOperator::And, PrefixTerms::Yes, PREFIX_BASE_SCORE},
                            {STAGE_ANY, FtsOperator::Or, PrefixTerms::No, ANY_BASE_SCORE}};
    std::vector<MessageCandidate> candidates;
    for (const Stage& stage : stages) {
        const auto found =
            search_message_candidates(db, make_fts_query_from_tokens(tokens, stage.op, stage.prefix), tokens,
                                      source, cwd, stage.name, stage.base, row_limit, OLD_CLOCK);
        // Candidates are added to those of the earlier stages, so a looser stage ranks the
        // stricter matches along with its own.
        candidates.insert(candidates.end(), found.begin(), found.end());
        auto sessions = sorted_sessions(candidates, tokens);
        // The any-word stage ends the search with a single session found; the two stricter ones
        // must first satisfy sessions_need_fallback.
        if ((stage.op == FtsOperator::Or && !sessions.empty()) ||
            !sessions_need_fallback(sessions, tokens, limit)) {
            // The size is checked first because resize would otherwise fill a short list with
            // empty results.
            if (static_cast<std::int64_t>(sessions.size()) > limit)
                sessions.resize(static_cast<std::size_t>(limit));
            return sessions;
        }
    }
    // Reached only when the any-word stage left no session. Its candidates are ranked by
    // themselves, and the found words are named after the cut, for the sessions that remain.
    const auto typo = plain_fuzzy_message_candidates(db, tokens, source, cwd, row_limit, OLD_CLOCK);
    auto sessions = sorted_sessions(typo, tokens);
    if (static_cast<std::int64_t>(sessions.size()) > limit) sessions.resize(static_cast<std::size_t>(limit));
    name_found_words(sessions, typo);
    return sessions;
}

// The order of sessions, terms and snippets goes into the text, so two results with equal members
// in another order still differ.
inline std::string describe(const std::vector<models::SessionResult>& sessions) {
    std::string out;
    for (const auto& s : sessions) {
        out += s.result_id + " " + std::to_string(s.score) + " " + s.last_timestamp + " " + s.source_path +
               ":" + std::to_string(s.source_line) + " [";
        for (const auto& term : s.matched_terms) out += term + ",";
        out += "]\n";
        for (const auto& snippet : s.best_snippets) {
            out += "  " + snippet.message_id + " " + snippet.match_type + " " +
                   std::to_string(snippet.score) + " " + snippet.snippet + "\n";
        }
    }
    return out;
}

using Ranked = std::vector<std::tuple<std::int64_t, std::string, double>>;

// The search's filters: a source, a working directory, both, or neither, each
// passing a small share of the rows, a large one, or none.
struct Filter {
    // An empty string in either field switches that filter off.
    std::string source;
    std::string cwd;
};
inline const std::vector<Filter> FILTERS = {{"", ""},         {"claude", ""},      {"nobody", ""},
                                            {"", "/w"},       {"", "/w/error"},    {"", "/nowhere"},
                                            {"claude", "/w"}, {"codex", "/w/the"}, {"nobody", "/w"}};

inline Ranked plain_rows(sqlite::Database& db, const std::string& query, const Filter& filter,
                         std::int64_t limit) {
    // bm25 gives better matches lower values, hence the ascending rank. Timestamp and then id
    // settle ties, so the limit cuts at the same row each time. The escape clause lets a % or _ in
    // a folder name be matched literally.
    sqlite::Statement st(
        db,
        "select messages.id, snippet(messages_fts, 0, '[', ']', '...', 32), "
        "bm25(messages_fts) as rank from messages_fts join messages on messages.id = "
        "messages_fts.rowid where messages_fts match ?1 and (?3 = '' or messages.source = ?3) "
        "and (?4 = '' or messages.cwd = ?4 or messages.cwd like ?5 escape '\\') "
        "order by rank, messages.timestamp desc, messages.id limit ?2");
    st.bind(1, std::string_view(query));
    st.bind(2, limit);
    st.bind(3, std::string_view(filter.source));
    const auto [exact, pattern] = search::cwd_filter_values(filter.cwd);
    // With no folder given, the empty string makes the condition on ?4 true for each row, whatever
    // the pattern is.
    st.bind(4, std::string_view(filter.cwd.empty() ? "" : exact));
    st.bind(5, std::string_view(pattern));
    Ranked rows;
    while (st.step()) rows.emplace_back(st.integer(0), st.text(1), st.real(2));
    return rows;
}

}  // namespace wendlow::testing

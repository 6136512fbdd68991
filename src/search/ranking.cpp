/*
 * Maps a ranking's text name to its enum value and back, and sends a session search to the staged
 * or the relevance search by that value. Nothing is ranked here: the chosen search's result is
 * returned as it comes.
 */
#include "search/ranking.hpp"

#include "search/relevance_search.hpp"
#include "search/session_search.hpp"

namespace wendlow::search {

std::optional<Ranking> ranking_named(std::string_view name) {
    // The whole text is compared, case included, so "Staged" or an empty name gives nullopt.
    if (name == RANK_STAGED) return Ranking::Staged;
    if (name == RANK_RELEVANCE) return Ranking::Relevance;
    return std::nullopt;
}

const char* ranking_name(Ranking ranking) {
    // Every value but Staged is named "relevance", so a further enumerator needs its own case here
    // and in both dispatchers below.
    return ranking == Ranking::Staged ? RANK_STAGED : RANK_RELEVANCE;
}

std::vector<models::SessionResult> ranked_search_sessions(sqlite::Database& db, std::string_view query,
                                                          std::int64_t limit, const MessageFilter& source,
                                                          std::string_view cwd_prefix,
                                                          const RecencyClock& clock, Ranking ranking) {
    if (ranking == Ranking::Relevance)
        return relevance_search_sessions(db, query, limit, source, cwd_prefix, clock);
    return search_sessions(db, query, limit, source, cwd_prefix, clock);
}

std::vector<models::SessionResult> ranked_search_sessions(store::ThreadStore& store, const std::string& query,
                                                          std::int64_t limit, const MessageFilter& source,
                                                          const std::string& cwd_prefix, Ranking ranking) {
    if (ranking == Ranking::Staged) return search_sessions(store, query, limit, source, cwd_prefix);
    // Relevance runs on the store's own connection, with the clock supplied here because this
    // overload takes none.
    return relevance_search_sessions(store.conn(), query, limit, source, cwd_prefix, system_recency_clock());
}

}  // namespace wendlow::search

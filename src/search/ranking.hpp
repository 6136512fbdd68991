#pragma once
// The two rankings of a session search and the one entry that runs either:
// "staged" for keywords (exact, prefix, any-word, typo stages), "relevance"
// for questions (relevance_search.hpp).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/session_result.hpp"
#include "search/message_filter.hpp"
#include "search/scoring.hpp"
#include "sqlite/connection.hpp"
#include "store/thread_store.hpp"

namespace wendlow::search {

enum class Ranking { Staged, Relevance };

inline constexpr const char* RANK_STAGED = "staged";
inline constexpr const char* RANK_RELEVANCE = "relevance";

// The ranking of that name, or nullopt for any other text.
std::optional<Ranking> ranking_named(std::string_view name);
const char* ranking_name(Ranking ranking);

std::vector<models::SessionResult> ranked_search_sessions(sqlite::Database& db, std::string_view query,
                                                          std::int64_t limit, const MessageFilter& source,
                                                          std::string_view cwd_prefix,
                                                          const RecencyClock& clock, Ranking ranking);

// The same with the system clock.
std::vector<models::SessionResult> ranked_search_sessions(store::ThreadStore& store, const std::string& query,
                                                          std::int64_t limit, const MessageFilter& source,
                                                          const std::string& cwd_prefix, Ranking ranking);

}  // namespace wendlow::search

#pragma once
// The sessions to show before anything is typed: the most recent ones.

#include <cstdint>
#include <string_view>
#include <vector>

#include "models/session_result.hpp"
#include "search/message_filter.hpp"
#include "sqlite/connection.hpp"

namespace wendlow::pick {

// The `limit` sessions with the newest messages, newest first, as results
// without a score, snippets or matched terms: source, ids, and the cwd, title,
// time and transcript place of each session's newest message (its title
// unmasked, as the search returns titles). `source` and `cwd_prefix` filter as
// the search does. Throws sqlite::DatabaseError.
std::vector<models::SessionResult> recent_sessions(sqlite::Database& db, std::int64_t limit,
                                                   const search::MessageFilter& source,
                                                   std::string_view cwd_prefix);

}  // namespace wendlow::pick

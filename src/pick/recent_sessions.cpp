// Walks the messages newest first (the timestamp index makes that a walk, not
// a sort) and keeps the first row of every session met until enough sessions
// are found, so the cost follows the number of sessions shown rather than the
// size of the index.

#include "pick/recent_sessions.hpp"

#include <set>
#include <string>
#include <utility>

#include "search/full_text_rows.hpp"
#include "search/session_search.hpp"

namespace wendlow::pick {

std::vector<models::SessionResult> recent_sessions(sqlite::Database& db, std::int64_t limit,
                                                   const search::MessageFilter& source,
                                                   std::string_view cwd_prefix) {
    std::vector<models::SessionResult> sessions;
    if (limit <= 0) return sessions;
    const std::string sql =
        "SELECT source, thread_id, cwd, title, timestamp, path, line FROM messages WHERE 1" +
        search::filter_sql(source, cwd_prefix, 1) + " ORDER BY timestamp DESC, id DESC";
    sqlite::Statement rows(db, sql);
    search::bind_filters(rows, source, cwd_prefix, 1);
    std::set<std::pair<std::string, std::string>> seen;
    while (static_cast<std::int64_t>(sessions.size()) < limit && rows.step()) {
        std::pair<std::string, std::string> key{rows.text(0), rows.text(1)};
        if (!seen.insert(key).second) continue;
        models::SessionResult session;
        session.source = key.first;
        session.session_id = key.second;
        session.thread_id = key.second;
        session.result_id = key.first + ":" + key.second;
        session.cwd = rows.text(2);
        session.title = rows.text(3);
        session.last_timestamp = rows.text(4);
        session.source_path = rows.text(5);
        session.source_line = rows.integer(6);
        sessions.push_back(std::move(session));
    }
    return sessions;
}

}  // namespace wendlow::pick

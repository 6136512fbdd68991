// The store's reads: counts, freshness stamps, sessions. None of them opens a
// transaction.

#include <algorithm>
#include <cctype>
#include <set>

#include "store/session_cwds.hpp"
#include "store/thread_store.hpp"

namespace wendlow::store {

namespace {

// The distinct sources of `messages`, found by stepping through
// idx_messages_source_path one source at a time: a handful of index seeks
// instead of a scan of every row.
constexpr const char* DISTINCT_SOURCES_CTE =
    "WITH RECURSIVE distinct_sources(source) AS ("
    " SELECT (SELECT min(source) FROM messages)"
    " UNION ALL"
    " SELECT (SELECT min(source) FROM messages WHERE source > distinct_sources.source)"
    " FROM distinct_sources WHERE distinct_sources.source IS NOT NULL) ";

// SQLite gives a missing table the same general error code as other SQL errors, so the message
// text is what tells them apart. The text is lowered in a copy first, which makes the match
// independent of letter case. The lambda takes unsigned char because std::tolower is undefined for
// negative values.
bool contains_no_such_table(const std::string& message) {
    std::string lower(message);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower.find("no such table") != std::string::npos;
}

}  // namespace

// Gives one entry per distinct name, in the order first asked for; a name without a stored stamp
// keeps nullopt. Asking for a, b, a when only a has a stamp gives the entries a and b, known
// false, and a's stamp as the oldest.
SourceFreshness ThreadStore::source_freshness(const std::vector<std::string>& sources) {
    SourceFreshness result;
    for (const auto& name : sources) {
        const bool seen = std::any_of(result.per_source.begin(), result.per_source.end(),
                                      [&](const auto& entry) { return entry.first == name; });
        if (!seen) result.per_source.emplace_back(name, std::nullopt);
    }

    std::vector<std::pair<std::string, std::string>> stamps;
    try {
        // Built inside the try because SQLite reports a missing table while preparing a statement,
        // before any row is stepped. Only that error means nothing is known yet; others go on to
        // the caller.
        sqlite::Statement query(conn_, "SELECT source, last_checked_at FROM source_refresh_state");
        while (query.step()) stamps.emplace_back(query.text(0), query.text(1));
    } catch (const sqlite::DatabaseError& error) {
        if (!contains_no_such_table(error.what())) throw;
        return result;  // every name unknown
    }

    for (auto& [name, stamp] : result.per_source) {
        for (const auto& [source, checked_at] : stamps) {
            // No break is needed: source is the primary key of source_refresh_state, so a name
            // matches one stamp at most.
            if (source == name) stamp = checked_at;
        }
    }
    // std::all_of is true for an empty range, so the first test keeps an empty request from
    // counting as known. An empty stamp still has a value and counts as known here, though the
    // loop below skips it, so known can be true while oldest_checked_at stays unset.
    result.known =
        !result.per_source.empty() && std::all_of(result.per_source.begin(), result.per_source.end(),
                                                  [](const auto& entry) { return entry.second.has_value(); });
    for (const auto& [name, stamp] : result.per_source) {
        if (!stamp || stamp->empty()) continue;
        // Stamps are compared as text, so the smallest is the oldest only while they share a
        // format that sorts in time order.
        if (!result.oldest_checked_at || *stamp < *result.oldest_checked_at)
            result.oldest_checked_at = *stamp;
    }
    return result;
}

// The walk ends with a NULL row, produced when no source lies above the last one. With sources a
// and b it yields a, b, NULL, and on an empty table NULL alone; the outer WHERE drops that row, so
// an empty table gives an empty list.
std::vector<std::string> ThreadStore::indexed_sources() {
    sqlite::Statement query(
        conn_, std::string(DISTINCT_SOURCES_CTE) +
                   "SELECT source FROM distinct_sources WHERE source IS NOT NULL ORDER BY source");
    std::vector<std::string> sources;
    while (query.step()) sources.push_back(query.text(0));
    return sources;
}

std::vector<std::string> ThreadStore::session_cwds() { return session_first_cwds(conn_, indexed_sources()); }

std::vector<std::string> ThreadStore::message_cwds() {
    // The namespace is spelled out because the plain name would find this member function first.
    // Only nullopt leads to the session lookup; a list that is present but empty is returned as it
    // stands.
    if (std::optional<std::vector<std::string>> cwds = store::message_cwds(conn_)) return std::move(*cwds);
    return session_cwds();
}

std::vector<SourceCountRow> ThreadStore::stats() { return indexed_source_counts(conn_); }

// An empty source asks about the whole table. EXISTS stops at the first matching row, so this
// stays cheap where message_count would have to count them all.
bool ThreadStore::has_messages(const std::string& source) {
    sqlite::Statement query(conn_, source.empty()
                                       ? "SELECT EXISTS (SELECT 1 FROM messages)"
                                       : "SELECT EXISTS (SELECT 1 FROM messages WHERE source = ?1)");
    // The statement for an empty source has no ?1, and SQLite rejects a bind to a parameter that
    // does not exist.
    if (!source.empty()) query.bind(1, source);
    return query.step() && query.integer(0) != 0;
}

std::int64_t ThreadStore::message_count(const std::string& source) {
    sqlite::Statement query(conn_, source.empty() ? "SELECT count(*) FROM messages"
                                                  : "SELECT count(*) FROM messages WHERE source = ?1");
    if (!source.empty()) query.bind(1, source);
    return query.step() ? query.integer(0) : 0;
}

// Returns a list because the three ids together are not unique in the schema, where only doc_key
// is. Rows sharing them come back in row id order, and no match gives an empty list.
std::vector<std::string> ThreadStore::message_texts(const std::string& source, const std::string& session_id,
                                                    const std::string& message_id) {
    sqlite::Statement query(
        conn_,
        "SELECT text FROM messages WHERE source = ?1 AND thread_id = ?2 AND message_id = ?3 "
        "ORDER BY id");
    query.bind(1, source).bind(2, session_id).bind(3, message_id);
    std::vector<std::string> texts;
    while (query.step()) texts.push_back(query.text(0));
    return texts;
}

// Loads the whole session, texts included, into memory; for_each_session_row hands over the same
// rows in the same order one at a time. Rows with equal timestamps are ordered by id, which keeps
// the result stable between calls.
std::vector<MessageRow> ThreadStore::get_session(const std::string& source, const std::string& session_id) {
    sqlite::Statement query(
        conn_,
        "SELECT id, doc_key, source, thread_id, message_id, path, line, timestamp, role, cwd, title, "
        "text, metadata_json FROM messages WHERE source = ?1 AND thread_id = ?2 "
        "ORDER BY timestamp ASC, id ASC");
    query.bind(1, source).bind(2, session_id);
    std::vector<MessageRow> rows;
    while (query.step()) {
        MessageRow row;
        // Columns are fetched by name here, so their order in the SELECT is free, but each name
        // used must appear in it.
        row.id = query.integer("id");
        row.doc_key = query.text("doc_key");
        row.source = query.text("source");
        row.thread_id = query.text("thread_id");
        row.message_id = query.text("message_id");
        row.path = query.text("path");
        row.line = query.integer("line");
        row.timestamp = query.text("timestamp");
        row.role = query.text("role");
        row.cwd = query.text("cwd");
        row.title = query.text("title");
        row.text = query.text("text");
        row.metadata_json = query.text("metadata_json");
        rows.push_back(std::move(row));
    }
    return rows;
}

// The id must match exactly; sessions_with_prefix handles partial ids. Without a source, the same
// id may come back once per source, latest first. Each max() is taken on its own, so cwd and title
// are the greatest in text order, not those of the latest message: titles "" and "Plan" give
// "Plan".
std::vector<SessionSummaryRow> ThreadStore::find_sessions(const std::string& session_id,
                                                          const std::string& source) {
    // Without a source the lookup still goes through idx_messages_source_thread,
    // once per distinct source, rather than scanning the whole table.
    const std::string sql =
        source.empty()
            ? std::string(DISTINCT_SOURCES_CTE) +
                  "SELECT m.source AS source, m.thread_id AS thread_id, max(m.timestamp) AS last_timestamp, "
                  "max(m.cwd) AS cwd, max(m.title) AS title, count(*) AS messages "
                  "FROM distinct_sources AS d JOIN messages AS m ON m.source = d.source AND m.thread_id = ?1 "
                  "GROUP BY m.source, m.thread_id ORDER BY last_timestamp DESC"
            : "SELECT source, thread_id, max(timestamp) AS last_timestamp, max(cwd) AS cwd, max(title) AS "
              "title, "
              "count(*) AS messages FROM messages WHERE source = ?2 AND thread_id = ?1 "
              "GROUP BY source, thread_id ORDER BY last_timestamp DESC";
    sqlite::Statement query(conn_, sql);
    // The session id is ?1 in both statements and the source is ?2 only in the second, so this
    // bind serves both.
    query.bind(1, session_id);
    if (!source.empty()) query.bind(2, source);
    std::vector<SessionSummaryRow> rows;
    while (query.step()) {
        // The values go in by position and must keep the order SessionSummaryRow expects.
        rows.push_back({query.text("source"), query.text("thread_id"), query.text("last_timestamp"),
                        query.text("cwd"), query.text("title"), query.integer("messages")});
    }
    return rows;
}

}  // namespace wendlow::store

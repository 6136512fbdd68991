// Reading one session: its rows in conversation order, its ids, its outline,
// and the sessions an id prefix names. Every query here is a range of an
// index on (source, thread_id, ...), so its cost follows the session read,
// never the size of the index.

#include <set>

#include "store/thread_store.hpp"

namespace wendlow::store {

namespace {

// The order is a contract with read_row, which fetches by position: a column added, removed or
// moved here needs the same change there.
constexpr const char* ROW_COLUMNS =
    "id, doc_key, source, thread_id, message_id, path, line, timestamp, role, cwd, title, text, "
    "metadata_json";

// The query must select ROW_COLUMNS from its first column on and stand on a row, meaning its last
// step() returned true.
MessageRow read_row(sqlite::Statement& query) {
    MessageRow row;
    row.id = query.integer(0);
    row.doc_key = query.text(1);
    row.source = query.text(2);
    row.thread_id = query.text(3);
    row.message_id = query.text(4);
    row.path = query.text(5);
    row.line = query.integer(6);
    row.timestamp = query.text(7);
    row.role = query.text(8);
    row.cwd = query.text(9);
    row.title = query.text(10);
    row.text = query.text(11);
    row.metadata_json = query.text(12);
    return row;
}

// The smallest text greater than every text that begins with `prefix`, or
// nullopt when there is none (a prefix of only 0xFF bytes cannot occur in
// UTF-8, but an id is outside input).
std::optional<std::string> prefix_upper_bound(std::string prefix) {
    while (!prefix.empty()) {
        const auto last = static_cast<unsigned char>(prefix.back());
        // Raising the last byte gives the bound: "ab" becomes "ac". A 0xFF byte cannot be raised
        // without wrapping to zero, so it is dropped and the byte before it is tried: "a" followed
        // by 0xFF becomes "b". The cast to unsigned keeps bytes above 0x7F from comparing as
        // negative.
        if (last < 0xFF) {
            prefix.back() = static_cast<char>(last + 1);
            return prefix;
        }
        prefix.pop_back();
    }
    return std::nullopt;
}

}  // namespace

// Rows are read as they are visited, and a visitor that returns false ends the reading. The named
// index already holds a session in timestamp and id order, so no sort comes before the first row.
// INDEXED BY makes SQLite refuse the statement if that index cannot be used, instead of falling
// back to a slower plan.
void ThreadStore::for_each_session_row(const std::string& source, const std::string& session_id,
                                       const std::function<bool(MessageRow&&)>& visit, std::int64_t offset,
                                       std::optional<std::int64_t> limit) {
    sqlite::Statement query(conn_, std::string("SELECT ") + ROW_COLUMNS +
                                       " FROM messages INDEXED BY idx_messages_source_thread"
                                       " WHERE source = ?1 AND thread_id = ?2"
                                       " ORDER BY timestamp ASC, id ASC LIMIT ?3 OFFSET ?4");
    // SQLite takes a negative LIMIT as no limit, so -1 stands for an absent one and a single
    // statement serves both cases. A limit of 0 visits nothing; offset 20 with limit 10 visits the
    // 21st to the 30th row.
    query.bind(1, source).bind(2, session_id).bind(3, limit ? *limit : std::int64_t{-1});
    query.bind(4, offset < 0 ? std::int64_t{0} : offset);
    while (query.step()) {
        if (!visit(read_row(query))) return;
    }
}

// The order is that of for_each_session_row, so an id's position in this list is its offset there
// as long as the session's rows do not change in between. The index holds every column used, so
// the message rows themselves need not be read.
std::vector<std::int64_t> ThreadStore::session_row_ids(const std::string& source,
                                                       const std::string& session_id) {
    sqlite::Statement query(conn_,
                            "SELECT id FROM messages INDEXED BY idx_messages_source_thread"
                            " WHERE source = ?1 AND thread_id = ?2 ORDER BY timestamp ASC, id ASC");
    query.bind(1, source).bind(2, session_id);
    std::vector<std::int64_t> ids;
    while (query.step()) ids.push_back(query.integer(0));
    return ids;
}

std::optional<MessageRow> ThreadStore::message_row(std::int64_t id) {
    sqlite::Statement query(conn_, std::string("SELECT ") + ROW_COLUMNS + " FROM messages WHERE id = ?1");
    query.bind(1, id);
    // An id can outlive its row, for instance when it was listed before a deletion; that gives
    // nullopt, not an error.
    if (!query.step()) return std::nullopt;
    return read_row(query);
}

// Builds the outline in one pass over the session without selecting message texts. An unknown
// session gives an outline with zero messages.
SessionOutline ThreadStore::session_outline(const std::string& source, const std::string& session_id) {
    sqlite::Statement query(conn_,
                            "SELECT timestamp, cwd, title, path FROM messages"
                            " INDEXED BY idx_messages_source_thread"
                            " WHERE source = ?1 AND thread_id = ?2 ORDER BY timestamp ASC, id ASC");
    query.bind(1, source).bind(2, session_id);
    SessionOutline outline;
    std::set<std::string, std::less<>> seen_paths;
    while (query.step()) {
        const std::string_view timestamp = query.text_view(0);
        // The test is on the count, not on an empty first_timestamp, so a first row with an empty
        // timestamp still decides it. It must therefore run before the count is raised.
        if (outline.messages == 0) outline.first_timestamp = timestamp;
        outline.last_timestamp = timestamp;
        ++outline.messages;
        // The first non-empty value wins for cwd and title, so later changes within the session do
        // not show.
        if (outline.cwd.empty()) outline.cwd = query.text_view(1);
        if (outline.title.empty()) outline.title = query.text_view(2);
        const std::string_view path = query.text_view(3);
        if (outline.last_path != path) outline.last_path = path;
        // The transparent comparator lets the set be searched with a view, so a string is built
        // only for a new path. Rows from a, b, a give paths a, b in order of first appearance,
        // while last_path ends as a.
        if (seen_paths.find(path) == seen_paths.end()) {
            seen_paths.emplace(path);
            outline.paths.emplace_back(path);
        }
    }
    return outline;
}

// Results are grouped by source, with thread ids ascending inside each, and limit caps the total
// over all sources. An early source can therefore use up the limit before later ones are searched.
std::vector<SessionKey> ThreadStore::sessions_with_prefix(const std::string& prefix,
                                                          const std::string& source, std::size_t limit) {
    std::vector<SessionKey> found;
    if (limit == 0) return found;
    const std::vector<std::string> sources = source.empty() ? indexed_sources() : std::vector{source};
    // Without an upper bound the lower one is enough: an empty prefix matches every id, and any
    // text not below a run of 0xFF bytes begins with that run.
    const std::optional<std::string> upper = prefix_upper_bound(prefix);
    // One step per session: the next thread id above the last one found.
    sqlite::Statement next(conn_, upper ? "SELECT min(thread_id) FROM messages WHERE source = ?1"
                                          " AND thread_id > ?2 AND thread_id < ?3"
                                        : "SELECT min(thread_id) FROM messages WHERE source = ?1"
                                          " AND thread_id > ?2");
    // Differs from next only in >=, so that a thread id equal to the prefix itself is found.
    sqlite::Statement first(conn_, upper ? "SELECT min(thread_id) FROM messages WHERE source = ?1"
                                           " AND thread_id >= ?2 AND thread_id < ?3"
                                         : "SELECT min(thread_id) FROM messages WHERE source = ?1"
                                           " AND thread_id >= ?2");
    for (const std::string& name : sources) {
        sqlite::Statement* step = &first;
        std::string after = prefix;
        // For prefix "ab" and ids ab1, ab2 and b, first finds ab1, next finds ab2, and the
        // following step finds nothing below "ac" and ends this source. Repeated rows of one
        // session are passed over because each step asks for an id strictly above the last.
        while (found.size() < limit) {
            // SQLite refuses new bindings on a statement that has been stepped and not reset, and
            // both statements are used again for later sources.
            step->reset();
            step->bind(1, name).bind(2, after);
            if (upper) step->bind(3, *upper);
            // min() returns a row even when nothing is in range, with NULL in it, so the NULL test
            // is what ends the walk.
            if (!step->step() || step->is_null(0)) break;
            after = step->text(0);
            found.push_back({name, after});
            step = &next;
        }
        if (found.size() >= limit) break;
    }
    return found;
}

}  // namespace wendlow::store

/*
 * Small helpers that each prepare one statement on the index: a table check, a single number, the
 * span of message ids, and named integers kept in a state table.
 */
#include "store/index_tables.hpp"

#include <string>

namespace wendlow::store {

bool table_exists(sqlite::Database& db, const char* name) {
    sqlite::Statement query(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1");
    query.bind(1, name);
    return query.step();
}

// No row gives 0, which callers cannot tell from a stored 0.
std::int64_t single_integer(sqlite::Database& db, const char* sql) {
    sqlite::Statement query(db, sql);
    return query.step() ? query.integer(0) : 0;
}

IdSpan message_id_span(sqlite::Database& db) {
    // Two subqueries: SQLite finds a lone min() or max() at an end of the
    // table, but scans the whole table for the two together.
    sqlite::Statement span(db, "SELECT (SELECT min(id) FROM messages), (SELECT max(id) FROM messages)");
    IdSpan ids;
    // On an empty table min() still yields a row, holding NULL, so ids then keeps its defaults.
    if (span.step() && !span.is_null(0)) {
        ids.low = span.integer(0);
        ids.high = span.integer(1);
    }
    return ids;
}

std::optional<std::int64_t> state_value(sqlite::Database& db, std::string_view state_table, const char* name) {
    // SQL cannot bind a table name, so it is joined into the text and must be a plain identifier.
    sqlite::Statement query(db, "SELECT value FROM " + std::string(state_table) + " WHERE name = ?1");
    query.bind(1, name);
    if (!query.step()) return std::nullopt;
    return query.integer(0);
}

// An earlier value is replaced only if the table keeps `name` unique.
void set_state(sqlite::Database& db, std::string_view state_table, const char* name, std::int64_t value) {
    sqlite::Statement st(db, "INSERT OR REPLACE INTO " + std::string(state_table) + " (name, value) VALUES (?1, ?2)");
    st.bind(1, name).bind(2, value).run();
}

}  // namespace wendlow::store

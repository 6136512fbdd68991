// The term index's tables and triggers, its state, and the choice each update
// makes between an incremental update and a full build.

#include <algorithm>
#include <cstdint>
#include <optional>

#include "store/index_tables.hpp"
#include "store/term_index.hpp"
#include "store/term_index_groups.hpp"
#include "store/term_index_internal.hpp"

namespace wendlow::store {

namespace {

// An update reaches the term index only through the columns it holds: the
// full-text columns, and the source and folder of its row groups. A row that
// only moved in its file (a new doc_key and line) keeps its entries. Indexes
// made before this had a trigger on every update, dropped here.
constexpr const char* SCHEMA_SQL = R"sql(
CREATE TABLE IF NOT EXISTS term_index_terms (
    term TEXT PRIMARY KEY,
    rows INTEGER NOT NULL
) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS term_index_rows (
    term TEXT NOT NULL,
    first_id INTEGER NOT NULL,
    last_id INTEGER NOT NULL,
    rows INTEGER NOT NULL,
    postings BLOB NOT NULL,
    PRIMARY KEY (term, first_id)
);
CREATE INDEX IF NOT EXISTS term_index_rows_last ON term_index_rows (last_id);
CREATE TABLE IF NOT EXISTS term_index_lengths (
    first_id INTEGER PRIMARY KEY,
    lengths BLOB NOT NULL
);
CREATE TABLE IF NOT EXISTS term_index_removed (
    id INTEGER PRIMARY KEY
);
CREATE TABLE IF NOT EXISTS term_index_state (
    name TEXT PRIMARY KEY,
    value INTEGER NOT NULL
);
CREATE TRIGGER IF NOT EXISTS term_index_before_replace BEFORE INSERT ON messages BEGIN
    INSERT OR IGNORE INTO term_index_removed (id) SELECT id FROM messages WHERE doc_key = new.doc_key;
END;
CREATE TRIGGER IF NOT EXISTS term_index_after_delete AFTER DELETE ON messages BEGIN
    INSERT OR IGNORE INTO term_index_removed (id) VALUES (old.id);
END;
CREATE TRIGGER IF NOT EXISTS term_index_after_insert_below AFTER INSERT ON messages
WHEN new.id <= (SELECT value FROM term_index_state WHERE name = 'indexed_max') BEGIN
    INSERT OR IGNORE INTO term_index_removed (id) VALUES (new.id);
END;
DROP TRIGGER IF EXISTS term_index_after_update;
CREATE TRIGGER IF NOT EXISTS term_index_after_indexed_update
AFTER UPDATE OF id, text, title, cwd, source, role ON messages BEGIN
    INSERT OR IGNORE INTO term_index_removed (id) VALUES (old.id);
    INSERT OR IGNORE INTO term_index_removed (id) VALUES (new.id);
END;
)sql";

}  // namespace

namespace term_index_internal {

sqlite::Database& with_schema(sqlite::Database& db) {
    db.exec(SCHEMA_SQL);
    return db;
}

}  // namespace term_index_internal

using term_index_internal::full_build;
using term_index_internal::incremental_update;
using term_index_internal::STATE_TABLE;

namespace {

// Whether the next update must build afresh; else the highest id indexed.
std::optional<std::int64_t> incremental_from(sqlite::Database& db) {
    if (!table_exists(db, "term_index_state")) return std::nullopt;
    const bool complete = state_value(db, STATE_TABLE, "complete").value_or(0) == 1;
    const std::optional<std::int64_t> indexed_max = state_value(db, STATE_TABLE, "indexed_max");
    const std::optional<std::int64_t> built_rows = state_value(db, STATE_TABLE, "built_rows");
    if (!complete || !indexed_max || !built_rows || !row_groups_complete(db)) return std::nullopt;
    // The highest id stands in for the row count: counting a million rows
    // would cost more than the rest of a small update.
    const std::int64_t rows = single_integer(db, "SELECT coalesce(max(id), 0) FROM messages");
    const std::int64_t removed = single_integer(db, "SELECT count(*) FROM term_index_removed");
    const std::int64_t above = [&] {
        sqlite::Statement query(db, "SELECT count(*) FROM messages WHERE id > ?1");
        query.bind(1, *indexed_max);
        return query.step() ? query.integer(0) : 0;
    }();
    // Past half the table a fresh build costs about as much as the merge; once
    // the table has doubled, the terms worth listing are chosen again.
    if (rows == 0 || (removed + above) * 2 > rows || rows > 2 * std::max<std::int64_t>(*built_rows, 1))
        return std::nullopt;
    return indexed_max;
}

}  // namespace

bool term_index_needs_full_build(sqlite::Database& db) { return !incremental_from(db).has_value(); }

void update_term_index(sqlite::Database& db) {
    db.exec(SCHEMA_SQL);
    if (const std::optional<std::int64_t> indexed_max = incremental_from(db)) {
        incremental_update(db, *indexed_max);
    } else {
        full_build(db, std::nullopt);
    }
}

bool term_index_is_current(sqlite::Database& db) {
    if (!table_exists(db, "term_index_state")) return false;
    if (state_value(db, STATE_TABLE, "complete").value_or(0) != 1) return false;
    if (single_integer(db, "SELECT EXISTS (SELECT 1 FROM term_index_removed)") != 0) return false;
    const std::optional<std::int64_t> indexed_max = state_value(db, STATE_TABLE, "indexed_max");
    return indexed_max && *indexed_max == single_integer(db, "SELECT coalesce(max(id), 0) FROM messages");
}

}  // namespace wendlow::store

#include "store/text_rules_state.hpp"

#include <sqlite3.h>

#include "store/index_tables.hpp"

namespace wendlow::store {

namespace {

constexpr const char* SETTINGS_TABLE = "index_settings";
constexpr const char* TEXT_RULES = "text_rules";

}  // namespace

// Made by the first refresh that records a version, like the tables of the
// word and term indexes: an index that no refresh wrote has the schema's
// four tables only.
std::int64_t stored_text_rules_version(sqlite::Database& db) {
    if (!table_exists(db, SETTINGS_TABLE)) return 1;
    return state_value(db, SETTINGS_TABLE, TEXT_RULES).value_or(1);
}

void set_text_rules_version(sqlite::Database& db, std::int64_t version) {
    db.exec("CREATE TABLE IF NOT EXISTS index_settings (name TEXT PRIMARY KEY, value INTEGER NOT NULL)");
    set_state(db, SETTINGS_TABLE, TEXT_RULES, version);
}

std::int64_t mark_every_file_for_reading(sqlite::Database& db) {
    db.exec("UPDATE indexed_files SET size = -1");
    return sqlite3_changes64(db.handle());
}

std::int64_t mark_source_files_for_reading(sqlite::Database& db, std::string_view source) {
    sqlite::Statement statement(db, "UPDATE indexed_files SET size = -1 WHERE source = ?1");
    statement.bind(1, std::string(source));
    statement.step();
    return sqlite3_changes64(db.handle());
}

}  // namespace wendlow::store

#pragma once
// What the indexes kept beside the messages (the word index, the term index)
// share about their own tables: whether one exists, one integer from a query,
// the span of message ids they cover, and the name/value rows of their state
// tables.

#include <cstdint>
#include <optional>
#include <string_view>

#include "sqlite/connection.hpp"

namespace wendlow::store {

bool table_exists(sqlite::Database& db, const char* name);

// The first column of the first row of `sql`, 0 when there is none.
std::int64_t single_integer(sqlite::Database& db, const char* sql);

// The lowest and highest message id; an empty span (high < low) without rows.
struct IdSpan {
    std::int64_t low = 0;
    std::int64_t high = -1;
};
IdSpan message_id_span(sqlite::Database& db);

// `state_table` is one of those indexes' own table names, never outside text.
std::optional<std::int64_t> state_value(sqlite::Database& db, std::string_view state_table, const char* name);
void set_state(sqlite::Database& db, std::string_view state_table, const char* name, std::int64_t value);

}  // namespace wendlow::store

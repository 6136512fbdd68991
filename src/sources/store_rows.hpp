#pragma once
// Stepping through the rows of a query over another program's database, where
// a database error fails that store's file (sqlite::StoreUnreadable), never
// the refresh, and never silently: the rows the index held for it stay.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/json.hpp"
#include "json/value_rules.hpp"
#include "sqlite/connection.hpp"
#include "sqlite/readonly.hpp"

namespace wendlow::sources {

// Steps through a query and hands each row, numbered from 1, to `handle`,
// which answers whether the reading goes on. A query that names a table or
// column the store lacks gives no rows; any other failure to prepare or step
// throws sqlite::StoreUnreadable. The handler runs outside the try blocks so
// that the sink's own exceptions (the index's among them) pass through as
// they are.
template <typename Handle>
void for_each_row(sqlite::Database& conn, const std::string& sql, Handle handle) {
    std::optional<sqlite::Statement> stmt;
    try {
        stmt.emplace(conn, sql);
    } catch (const sqlite::DatabaseError& error) {
        if (sqlite::names_missing_schema(error)) return;
        sqlite::throw_unreadable(error);
    }
    std::int64_t row_number = 0;
    while (true) {
        try {
            if (!stmt->step()) return;
        } catch (const sqlite::DatabaseError& error) {
            sqlite::throw_unreadable(error);
        }
        ++row_number;
        if (!handle(*stmt, row_number)) return;
    }
}

// The text form of a column value; a null column reads as "".
inline std::string column_text(const json::Json& value) {
    return value.is_null() ? std::string() : json::text_form(value);
}

// The row's id (column `column`, else `fallback` when that is null) as an
// error line names it: quoted as JSON, so that no id another program wrote
// can break the line or reach the terminal as a control.
inline std::string row_name(const sqlite::Statement& row, int column, int fallback = -1) {
    json::Json id = sqlite::column_value(row, column);
    if (id.is_null() && fallback >= 0) id = sqlite::column_value(row, fallback);
    return json::to_json_line(json::Json::string(column_text(id)));
}

// `expression` when the table has the column `name`, else "null": a column
// that only newer versions of a store have is read as null from older ones.
inline std::string column_or_null(const std::vector<std::string>& columns, const char* name,
                                  const char* expression) {
    return std::find(columns.begin(), columns.end(), name) != columns.end() ? expression : "null";
}

}  // namespace wendlow::sources

#pragma once
// Stepping through the rows of a query over another program's database, where
// a database error must end that store's records quietly instead of failing
// the refresh.

#include <cstdint>
#include <optional>
#include <string>

#include "sqlite/connection.hpp"

namespace wendlow::sources {

// Steps through a query and hands each row, numbered from 1, to `handle`,
// which answers whether the reading goes on. A query that cannot be prepared
// gives no rows and an error while stepping ends the reading; the handler runs
// outside the try blocks so that the sink's own exceptions pass through.
template <typename Handle>
void for_each_row(sqlite::Database& conn, const std::string& sql, Handle handle) {
    std::optional<sqlite::Statement> stmt;
    try {
        stmt.emplace(conn, sql);
    } catch (const sqlite::DatabaseError&) {
        return;
    }
    std::int64_t row_number = 0;
    while (true) {
        try {
            if (!stmt->step()) return;
        } catch (const sqlite::DatabaseError&) {
            return;
        }
        ++row_number;
        if (!handle(*stmt, row_number)) return;
    }
}

}  // namespace wendlow::sources

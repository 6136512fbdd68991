#pragma once
// The store's hot statements are prepared on first use and kept for the life
// of the connection, each in its own slot of ThreadStore.

#include <optional>

#include "sqlite/connection.hpp"

namespace wendlow::store {

inline sqlite::Statement& cached(std::optional<sqlite::Statement>& slot, sqlite::Database& db,
                                 const char* sql) {
    if (!slot) slot.emplace(db, sql);
    return *slot;
}

}  // namespace wendlow::store

#pragma once
// Which version of the text rules made the stored text of an index, and the
// one way to have every indexed file read again: its record is made to match
// no file, so the next refresh of its source reads it whatever its size and
// modification time, and then records it afresh.

#include <cstdint>
#include <string_view>

#include "sqlite/connection.hpp"

namespace wendlow::store {

// The version recorded in the table `index_settings` (name, value); 1 (the
// first rules) when none is.
// Throws DatabaseError.
std::int64_t stored_text_rules_version(sqlite::Database& db);

// Records `version` (making the table when missing), inside the caller's
// transaction. Throws DatabaseError.
void set_text_rules_version(sqlite::Database& db, std::int64_t version);

// Gives every row of indexed_files a size no file has (-1); returns how many
// rows there were. Inside the caller's transaction. Throws DatabaseError.
std::int64_t mark_every_file_for_reading(sqlite::Database& db);

// The same for the rows of one source only.
std::int64_t mark_source_files_for_reading(sqlite::Database& db, std::string_view source);

}  // namespace wendlow::store

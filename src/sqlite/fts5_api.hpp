#pragma once
// FTS5's extension interface on a connection: for auxiliary functions of our
// own and for its tokenizers.

#include <sqlite3.h>

#include "sqlite/connection.hpp"

namespace wendlow::sqlite {

// The connection's fts5_api. Throws DatabaseError when FTS5 is not built in.
fts5_api* fts5_api_of(Database& db);

}  // namespace wendlow::sqlite
